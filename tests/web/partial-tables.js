// Uploads that lack days and files that are refused, against the real program, its clock started
// at Sunday 20 December 2026, 10:00 in Dubai: the sample table's download, the missing day in
// Sources, Verify and the status view, and the line under a refusal that says what to do, in
// English and in Arabic.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { BASE, openPage, waitForFirstStatus, text, suiteWithProgram } = require('./harness');

const MARK = 'Sample: calculated by Dormel — not official';
const PDF = Buffer.from('%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n');
const MISSING_DATE = 'missing column "date" — expected headers: date, fajr, sunrise, dhuhr, asr, maghrib, isha';
// Arabic texts put the values they are given between isolates.
const iso = (v) => '\u2068' + v + '\u2069';

describe('tables that lack days, and refusals that say what to do', () => {
  const suite = suiteWithProgram({ fakeTime: '2026-12-20 10:00:00' });
  let page;
  let arabic;
  let sample;

  const until = (p, fn, arg) => p.waitForFunction(fn, arg, { timeout: 15000, polling: 100 });

  async function openIn(locale) {
    const now = Date.parse((await suite.program.status()).now);
    const p = await openPage(suite.browser, { clock: 'from', at: now, locale });
    await p.goto(BASE + '/');
    await waitForFirstStatus(p);
    return p;
  }

  // Uploads through the file picker and waits for the answer (the line is "ok" or "bad" again).
  async function upload(p, name, buffer) {
    await p.click('#tab-sources');
    await p.evaluate(() => { document.getElementById('uploadMsg').className = 'msg'; });
    const chooser = p.waitForEvent('filechooser');
    await p.click('#btnUpload');
    await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer });
    await until(p, () => document.getElementById('uploadMsg').className !== 'msg');
    return p.locator('#uploadMsg');
  }

  async function verifyRows(p) {
    await p.click('#tab-verify');
    await until(p, () => document.querySelector('#verifyBody table, #verifyBody .note, #verifyBody .bad'));
    return p.locator('#verifyBody tbody tr').evaluateAll((trs) => trs.map((tr) => ({
      day: Number(tr.querySelector('th').textContent),
      missing: tr.classList.contains('missing-day'),
      text: tr.querySelector('td').textContent,
    })));
  }

  before(async () => {
    page = await openIn('en-US');
    arabic = await openIn('ar');
  });

  test('the sample CSV downloads from Sources, marked as a sample', async () => {
    await page.click('#tab-sources');
    const link = page.locator('#sampleLink');
    assert.equal(await link.textContent(), 'Download a sample CSV');
    assert.equal(await arabic.locator('#sampleLink').textContent(), 'تنزيل جدول CSV نموذجي');
    const download = page.waitForEvent('download');
    await link.click();
    const file = await download;
    assert.equal(file.suggestedFilename(), 'dormel-sample-ae-dubai-2026-12.csv');
    sample = fs.readFileSync(await file.path(), 'utf8');
    const lines = sample.trim().split(/\r?\n/);
    assert.equal(lines[0], 'date,fajr,sunrise,dhuhr,asr,maghrib,isha,' + MARK);
    assert.deepEqual(lines.slice(1).map((l) => l.slice(0, 10)),
      Array.from({ length: 31 }, (_, i) => '2026-12-' + String(i + 1).padStart(2, '0')));
  });

  test('a PDF renamed .csv is refused with the line that says what to do, in both languages', async () => {
    const msg = await upload(page, 'timetable.csv', PDF);
    assert.equal(await msg.getAttribute('class'), 'msg bad');
    const hint = 'This file is not a table. Open the official timetable in a spreadsheet program and save it as CSV ' +
      'or Excel (.xlsx); a PDF has to be converted first.';
    assert.equal(await msg.textContent(), 'Rejected: ' + MISSING_DATE + hint);
    assert.equal(await msg.locator('[data-program]').textContent(), MISSING_DATE);
    assert.equal(await msg.locator('.upload-hint').getAttribute('data-hint'), 'notATable');
    assert.equal(await msg.locator('.upload-hint').textContent(), hint);
    const box = await msg.locator('.upload-hint').boundingBox();
    const error = await msg.locator('[data-program]').boundingBox();
    assert.ok(box.y >= error.y + error.height - 1, 'the hint stands on a line of its own, under the error');

    const ar = await upload(arabic, 'timetable.csv', PDF);
    assert.equal(await ar.locator('[data-program]').count(), 0, 'the refusal in Arabic, by its code');
    assert.match(await ar.textContent(), /^رُفض: عمود ناقص: date/);
    assert.equal(await ar.locator('.upload-hint').textContent(),
      'هذا الملف ليس جدولًا. افتح الجدول الرسمي في برنامج جداول بيانات واحفظه بصيغة CSV أو Excel (.xlsx)؛ ' +
      'ويجب تحويل ملف PDF أولًا.');

    // A title row above the headers names the row that holds them.
    const titled = 'Prayer times — December 2026\n' + sample.replace(MARK, 'note');
    const t = await upload(page, 'december.csv', Buffer.from(titled));
    assert.equal(await t.locator('.upload-hint').textContent(),
      'The column headers are in row 2: delete the title rows above them so that the headers are in the first row, ' +
      'then upload again.');
    const tAr = await upload(arabic, 'december.csv', Buffer.from(titled));
    assert.equal(await tAr.locator('.upload-hint').textContent(),
      `عناوين الأعمدة في الصف ${iso('2')}: احذف صفوف العنوان التي فوقها لتكون العناوين في الصف الأول، ثم ارفع الملف مجددًا.`);
  });

  test('a table without 20 December names the day in Sources, Verify and the status view', async () => {
    const without20 = sample.replace(MARK, 'note').split('\r\n').filter((l) => !l.startsWith('2026-12-20,')).join('\n');
    const msg = await upload(page, 'december.csv', Buffer.from(without20));
    assert.equal(await msg.getAttribute('class'), 'msg ok');
    const missing = 'Missing: 20 December — calculated times will be used on those days.';
    assert.match(await msg.textContent(), /^Stored 2026-12 v1 \(30 days\)\. /);
    assert.equal(await msg.locator('.missing-days').textContent(), missing);
    await until(page, () => document.querySelector('#monthsList .month-row'));
    assert.equal(await page.locator('#monthsList .month-row .missing-days').textContent(), missing);

    const rows = await verifyRows(page);
    assert.deepEqual(rows.map((r) => r.day), Array.from({ length: 31 }, (_, i) => i + 1));
    assert.deepEqual(rows.filter((r) => r.missing), [
      { day: 20, missing: true, text: '20 December: missing — calculated times will be used' },
    ]);
    assert.equal(await page.locator('.verify-missing').textContent(), missing);

    const rowsAr = await verifyRows(arabic);
    assert.deepEqual(rowsAr.filter((r) => r.missing), [
      { day: 20, missing: true, text: `${iso('20 ديسمبر')}: ناقص — ستُستخدم المواقيت المحسوبة` },
    ]);
    await arabic.click('#tab-sources');
    await until(arabic, () => document.querySelector('#monthsList .missing-days'));
    assert.equal(await arabic.locator('#monthsList .missing-days').textContent(),
      `أيام ناقصة: ${iso('20 ديسمبر')} — ستُستخدم المواقيت المحسوبة في تلك الأيام.`);

    // Today is the missing day: the status view says why calculated times are in use.
    await page.click('#tab-dashboard');
    await until(page, () => /missing from this month/.test(document.getElementById('warnings').textContent));
    const warnings = await text(page, '#warnings');
    assert.match(warnings, /Today \(20 December\) is missing from this month's official table — running on CALCULATED times \(unofficial\)\. Upload the table again with every day\./);
    assert.doesNotMatch(warnings, /upload this month's official table/);
    await arabic.click('#tab-dashboard');
    await until(arabic, () => /غير موجود في الجدول الرسمي/.test(document.getElementById('warnings').textContent));
    assert.match(await text(arabic, '#warnings'), /اليوم \(20 ديسمبر\) غير موجود في الجدول الرسمي لهذا الشهر/);
  });
});
