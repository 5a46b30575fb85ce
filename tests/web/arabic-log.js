// The program's own words in Arabic: after uploads, refused files, a mute cycle and the user's
// actions, the Arabic log and Sources show no Latin text but the values the program names (file
// names, devices, times, numbers), while the English page keeps the program's words.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { BASE, openPage, sleep, suiteWithProgram, waitForFirstStatus } = require('./harness');

const hm = (m) => String(Math.floor(m / 60)).padStart(2, '0') + ':' + String(m % 60).padStart(2, '0');

function mayTable() {
  const rows = ['Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha'];
  for (let day = 1; day <= 31; day++) {
    rows.push(
      [`2025-05-${String(day).padStart(2, '0')}`, hm(250), hm(330), hm(737), hm(940), hm(1146), hm(1226)].join(','),
    );
  }
  return rows.join('\n') + '\n';
}

const REFUSED = [
  ['march.csv', 'Date,Fajr,Dhuhr,Asr,Maghrib,Isha\nMonday,5:28,12:33,3:53,6:21,7:35\n'],
  ['times.csv', 'Date,Fajr,Dhuhr,Asr,Isha\n2025-05-01,4:10,12:17,15:40,20:26\n'],
  ['notes.txt', 'not a table'],
  ['march.xlsx', 'Date,Fajr\n'],
];

async function post(path, body) {
  const init = { method: 'POST' };
  if (body instanceof FormData) init.body = body;
  else if (body) Object.assign(init, { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  return fetch(BASE + path, init);
}

async function upload(name, content) {
  const form = new FormData();
  form.append('file', new Blob([content]), name);
  return post('/api/upload', form);
}

const events = async () => (await (await fetch(BASE + '/api/log')).json()) || [];

// Latin letters the page shows, outside literal names (lang="en") and the program's values
// (data-value); unlike the page-wide scan, the program's uncoded messages count too.
function latinOutsideValues(root) {
  const out = [];
  const walker = document.createTreeWalker(document.querySelector(root), NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (/[A-Za-z]/.test(n.data) && !n.parentElement.closest('[lang="en"], [data-value]')) out.push(n.data.trim());
  }
  return out;
}

describe("the program's words in Arabic", () => {
  const suite = suiteWithProgram({ fakeTime: '2025-05-30 10:00:00' }, async () => {
    assert.equal((await upload('dubai-may-2025.csv', mayTable())).status, 200);
    for (const [name, content] of REFUSED) assert.equal((await upload(name, content)).status, 422, name);
    assert.equal((await post('/api/test-mute')).status, 200);
    // The eight-second window, its fades and the restore.
    const deadline = Date.now() + 40000;
    while (!(await events()).some((e) => e.kind === 'restore') && Date.now() < deadline) await sleep(250);
    assert.equal((await post('/api/snooze', { minutes: 30 })).status, 200);
    assert.equal((await post('/api/snooze/cancel')).status, 200);
    assert.equal((await post('/api/skip-next')).status, 200);
    assert.equal((await post('/api/skip-next/cancel')).status, 200);
    const settings = await (await fetch(BASE + '/api/settings')).json();
    assert.equal((await post('/api/settings', settings)).status, 200);
  });

  async function logPage(locale) {
    const page = await openPage(suite.browser, { locale, width: 1280, height: 800 });
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    await page.click('#tab-log');
    await page.waitForSelector('#logBody li');
    return page;
  }

  test('every entry of the log is worded in Arabic around its values', async () => {
    const log = await events();
    const kinds = new Set(log.map((e) => e.kind));
    for (const kind of ['start', 'upload', 'error', 'test', 'mute', 'restore', 'snooze', 'skip', 'settings']) {
      assert.ok(kinds.has(kind), `a "${kind}" event was written`);
    }
    assert.deepEqual(
      log.filter((e) => !e.code).map((e) => e.msg),
      [],
      'every event carries its code',
    );

    const page = await logPage('ar-AE');
    assert.equal(await page.locator('#logBody li').count(), log.length);
    assert.deepEqual(await page.evaluate(latinOutsideValues, '#logBody'), []);
    assert.equal(await page.locator('#logBody [data-program]').count(), 0, 'no entry shown as the program wrote it');
    const rows = await page.locator('#logBody .log-msg').allTextContents();
    assert.ok(
      rows.some((r) => /^رُفض الملف\s*"march\.csv"\s*: الصف 2: التاريخ\s*Monday/.test(r)),
      rows.join('\n'),
    );
    assert.ok(
      rows.some((r) => /^اكتملت نافذة تجربة — أُعيد الصوت إلى/.test(r)),
      rows.join('\n'),
    );
    assert.deepEqual(page.errors, []);
    await page.context().close();

    const english = await logPage('en-US');
    assert.deepEqual(
      await english.locator('#logBody .log-msg').allTextContents(),
      log.map((e) => e.msg),
    );
    await english.context().close();
  });

  test('a refused upload says why in Arabic, beside what to do', async () => {
    const page = await openPage(suite.browser, { locale: 'ar-AE', width: 1280, height: 800 });
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    await page.click('#tab-sources');
    for (const [name, content] of REFUSED) {
      await page.setInputFiles('#uploadFile', { name, mimeType: 'text/plain', buffer: Buffer.from(content) });
      await page.waitForSelector('#uploadMsg.bad');
      assert.deepEqual(await page.evaluate(latinOutsideValues, '#uploadMsg'), [], name);
      assert.equal(await page.locator('#uploadMsg [data-program]').count(), 0, name);
      await page.evaluate(() => {
        document.getElementById('uploadMsg').className = 'msg';
      });
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});

// The program's sample table made plain (its mark taken out) and without one day: that day runs
// on calculated times fitted to the rest.
function plainTableWithout(sample, date) {
  const lines = sample.trim().split(/\r?\n/);
  const cut = (line) => line.split(',').slice(0, 7).join(',');
  return (
    [
      cut(lines[0]),
      ...lines
        .slice(1)
        .filter((l) => !l.startsWith(date))
        .map(cut),
    ].join('\n') + '\n'
  );
}

describe('the note of calculated times fitted to the official table', () => {
  const suite = suiteWithProgram({ fakeTime: '2025-05-30 10:00:00' }, async () => {
    const sample = await (await fetch(BASE + '/api/sample.csv')).text();
    assert.equal((await upload('dubai-may-2025.csv', plainTableWithout(sample, '2025-05-30'))).status, 200);
  });

  test('is worded in Arabic around its figures, and in English as the program wrote it', async () => {
    const status = await (await fetch(BASE + '/api/status')).json();
    assert.equal(status.source, 'calculated');
    assert.equal(status.sourceNoteCode, 'fitted', status.sourceNote);

    const page = await openPage(suite.browser, { locale: 'ar-AE', width: 1280, height: 800 });
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    const arabic = (await page.locator('#sourceNote').textContent()).replace(/[\u2066-\u2069]/g, '');
    assert.deepEqual(await page.evaluate(latinOutsideValues, '#sourceNote'), [], arabic);
    assert.equal(await page.locator('#sourceNote [data-program]').count(), 0, arabic);
    assert.match(
      arabic,
      /الهيئة العامة للشؤون الإسلامية والأوقاف.*مضبوط على الجداول الرسمية للأشهر.*2025-05.*الفجر عند/,
    );

    // A fit refused for each reason the program gives, drawn from the same status.
    const refused = [
      [['wouldMove', 'asr', '31', '1', '1', '2025'], /كان سيُزيح العصر بمقدار 31 دقيقة في 1 يناير 2025/],
      [['tooFewDays', '3'], /3 أيام لا تكفي/],
      [['fewWithin', '87'], /إلا 87٪/],
    ];
    for (const [reason, words] of refused) {
      const note = await page.evaluate(
        ([st, values]) => {
          window.dormel.renderStatus({
            ...st,
            sourceNote: 'x ' + values[2],
            sourceNoteCode: 'notFitted',
            sourceNoteValues: values,
          });
          return document.getElementById('sourceNote').textContent;
        },
        [status, ['UAE Awqaf', '2025-04', ...reason]],
      );
      assert.match(note.replace(/[\u2066-\u2069]/g, ''), words);
      assert.match(note.replace(/[\u2066-\u2069]/g, ''), /\(لم يُضبط على الجداول الرسمية للأشهر 2025-04: /);
      assert.deepEqual(await page.evaluate(latinOutsideValues, '#sourceNote'), [], note);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();

    const english = await openPage(suite.browser, { locale: 'en-US', width: 1280, height: 800 });
    await english.goto(BASE + '/');
    await waitForFirstStatus(english);
    assert.equal(await english.locator('#sourceNote').textContent(), status.sourceNote);
    await english.context().close();
  });
});
