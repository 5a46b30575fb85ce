// The main flows against the real program, its clock started at Friday 30 May 2025, 10:00 in
// Dubai: the poll, the actions, settings and themes, uploads through the file picker, the
// verification, the log and the page's view of a program that has stopped.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { BASE, openPage, waitForFirstStatus, text, sleep, suiteWithProgram } = require('./harness');

const PRAYERS = ['fajr', 'dhuhr', 'asr', 'maghrib', 'isha'];
const hm = (m) => String(Math.floor(m / 60)).padStart(2, '0') + ':' + String(m % 60).padStart(2, '0');

// A May 2025 table as CSV, one row per day, times from `timesOf(day)` in minutes.
function mayCSV(timesOf) {
  const rows = ['Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha'];
  for (let day = 1; day <= 31; day++) {
    const t = timesOf(day);
    rows.push([`2025-05-${String(day).padStart(2, '0')}`, hm(t.fajr), hm(t.fajr + 80), ...PRAYERS.slice(1).map((p) => hm(t[p]))].join(','));
  }
  return Buffer.from(rows.join('\n') + '\n');
}

describe('dashboard against the running program', () => {
  const suite = suiteWithProgram({ fakeTime: '2025-05-30 10:00:00' });
  let page;

  before(async () => {
    const now = Date.parse((await suite.program.status()).now);
    page = await openPage(suite.browser, { clock: 'from', at: now });
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
  });

  const until = (fn, arg, timeout = 15000) => page.waitForFunction(fn, arg, { timeout, polling: 100 });
  // No table is uploaded until the upload test: the times are calculated, and the pill says so.
  const ARMED_CALCULATED = 'ARMED — CALCULATED TIMES';
  const pillIs = (want, timeout) => until((w) => document.getElementById('statusPill').textContent === w, want, timeout);
  const tab = (name) => page.getByRole('tab', { name }).click();

  // A place found by the search and chosen from the keyboard.
  async function choosePlace(q, label) {
    await page.locator('#placeSearch').fill(q);
    await until((want) => document.getElementById('placeList').dataset.query === want, q);
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#placeSearch').inputValue(), label);
  }

  async function upload(name, buffer) {
    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: 'Upload table' }).click();
    await (await chooser).setFiles({ name, mimeType: 'application/octet-stream', buffer });
    await until(() => !document.getElementById('uploadMsg').textContent.startsWith('Parsing '));
    return text(page, '#uploadMsg');
  }

  // The verification table as {day: {prayer: delta}}, with the flagged cells.
  async function verifyTable() {
    await tab('Verify');
    await until(() => document.querySelector('#verifyBody table, #verifyBody .note, #verifyBody .bad'));
    return page.locator('#verifyBody tbody tr').evaluateAll((trs) => trs.map((tr) => ({
      day: Number(tr.querySelector('th').textContent),
      cells: [...tr.querySelectorAll('td')].map((td) => td.textContent),
      flagged: [...tr.querySelectorAll('td')].map((td) => td.classList.contains('flag')),
    })));
  }

  test('the first status: calculated times, Friday, and the end-of-month warning', async () => {
    assert.equal(await text(page, '#regionName'), 'Dubai, UAE');
    assert.equal(await text(page, '#statusPill'), ARMED_CALCULATED);
    assert.deepEqual(await page.locator('#warnings .warning-text').allTextContents(), [
      'Running on CALCULATED times (unofficial). Official awqaf tables include deliberate offsets — upload this month\'s official table.',
      'No official table covers 31 May yet — upload next month\'s table before rollover.',
    ]);
    // The one that asks for this month's table offers the upload.
    assert.deepEqual(await page.locator('#warnings .warning-action').allTextContents(), ['Upload a table']);
    assert.ok(await page.locator('#fridayBadge').isVisible());
    assert.equal(await text(page, '#sourceBadge'), 'Calculated — unofficial');
    assert.equal(await text(page, '#sourceNote'), 'astronomical approximation, UAE Awqaf practice');
    assert.equal(await text(page, '#todayDate'), '30 May 2025 · 3 Dhu al-Hijjah 1446 AH');

    const st = await suite.program.status();
    assert.equal(st.next.prayer, 'dhuhr');
    assert.equal(await text(page, '#nextLabel'), 'NEXT AZAAN');
    assert.equal(await text(page, '#nextPrayer'), 'Jumu\u02BFah'); // a Friday
    assert.equal(await text(page, '#nextTime'), 'azaan at ' + hm(st.today.dhuhr));
    assert.match(await text(page, '#countdown'), /^in [12] h \d+ min$/);
    assert.equal(await page.locator('circle.mark-dot').count(), 5);
    assert.equal(await page.locator('path.window').count(), 5);
    const states = await page.locator('#schedule li').evaluateAll((lis) => lis.map((li) => li.dataset.state));
    assert.deepEqual(states, ['past', 'next', '', '', '']);
    const version = /project\(Dormel VERSION (\S+)/.exec(fs.readFileSync(path.join(__dirname, '../../CMakeLists.txt'), 'utf8'))[1];
    assert.equal(await text(page, '#appVersion'), 'Dormel ' + version + ' · ');
    assert.deepEqual(page.errors, []);
  });

  test('the poll redraws every second', async () => {
    const first = await text(page, '#clock');
    assert.match(first, /^10:0\d:\d\d$/);
    await until((was) => document.getElementById('clock').textContent !== was, first, 3000);
  });

  test('snooze and cancel change the pill at once', async () => {
    await page.getByRole('button', { name: 'Snooze 30 min' }).click();
    await until(() => document.getElementById('statusPill').textContent.startsWith('SNOOZED UNTIL '));
    const st = await suite.program.status();
    const until30 = new Date(st.snoozedUntil);
    const want = 'SNOOZED UNTIL ' + until30.toLocaleTimeString('en-GB', { timeZone: 'Asia/Dubai' }).slice(0, 5);
    assert.equal(await text(page, '#statusPill'), want);
    // Thirty minutes from 10:00 end long before Dhuhr's window: its azaan is not marked snoozed.
    assert.doesNotMatch(await text(page, '#nextTime'), /snoozed/);
    assert.ok(await page.locator('#btnCancelSnooze').isVisible());

    await page.getByRole('button', { name: 'Cancel snooze' }).click();
    await pillIs(ARMED_CALCULATED);
    assert.ok(await page.locator('#btnCancelSnooze').isHidden());
    assert.doesNotMatch(await text(page, '#nextTime'), /snoozed/);
  });

  test('test mute: the pill and the centre follow the eight-second cycle', async () => {
    await page.getByRole('button', { name: 'Test mute' }).click();
    await pillIs('AUDIO MUTED — TEST');
    assert.equal(await text(page, '#nextLabel'), 'SOUND BACK');
    assert.equal(await text(page, '#nextPrayer'), 'Test');
    assert.match(await text(page, '#nextTime'), /^window ends 10:\d\d$/);
    // The real sink is muted once the fade has run its course.
    const pulseEnv = { ...process.env, PULSE_SERVER: 'unix:' + path.join(suite.program.dir, 'pulse', 'native') };
    const sinkMuted = () => /Mute: yes/.test(execFileSync('pactl', ['get-sink-mute', 'dormel_test'], { env: pulseEnv }).toString());
    const deadline = Date.now() + 8000;
    let muted = sinkMuted();
    while (!muted && Date.now() < deadline) {
      await sleep(100);
      muted = sinkMuted();
    }
    assert.ok(muted, 'the sink was muted during the test cycle');
    await pillIs(ARMED_CALCULATED, 30000);
  });

  test('unmute now: the real sink has its sound back at once, and the window stands down', async () => {
    await page.getByRole('button', { name: 'Test mute' }).click();
    await pillIs('AUDIO MUTED — TEST');
    assert.ok(await page.locator('#btnTest').isDisabled(), 'Test mute is off while a window runs');
    const pulseEnv = { ...process.env, PULSE_SERVER: 'unix:' + path.join(suite.program.dir, 'pulse', 'native') };
    const sinkMuted = () => /Mute: yes/.test(execFileSync('pactl', ['get-sink-mute', 'dormel_test'], { env: pulseEnv }).toString());
    const deadline = Date.now() + 8000;
    while (!sinkMuted() && Date.now() < deadline) await sleep(100);
    await page.getByRole('button', { name: 'Unmute now' }).click();
    await pillIs('USER OVERRIDE');
    assert.ok(!sinkMuted(), 'the sink is unmuted as soon as the page shows it');
    assert.ok(await page.locator('#btnMuteNow').isVisible(), 'Mute now is offered in the window that stood down');
    await pillIs(ARMED_CALCULATED, 30000);
    assert.ok(await page.locator('#btnTest').isEnabled());
  });

  test('settings: saving sends every field, and cleared fields their fallbacks', async () => {
    await tab('Settings');
    await until(() => document.getElementById('setLead').value !== '');
    await until(() => document.getElementById('placeSearch').value === 'Dubai, UAE');
    assert.equal(await text(page, '#placeChosen'), 'Dubai, UAE Its times follow UAE Awqaf.');
    const values = await page.evaluate(() => ['setLead', 'setFade', 'dur-fajr', 'dur-isha', 'setJumuah']
      .map((id) => document.getElementById(id).value));
    assert.deepEqual(values, ['1', '5', '3', '3', '30']);
    assert.ok(await page.locator('#setFallback').isChecked());
    assert.ok(await page.locator('#setAutostart').isChecked());

    await page.locator('#setLead').fill('');
    await page.locator('#setFade').fill('7');
    await page.locator('#dur-maghrib').fill('12');
    await page.locator('#dur-isha').fill('');
    await page.locator('#setJumuah').fill('');
    await choosePlace('sharjah', 'Sharjah, UAE');
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/settings') && r.method() === 'POST');
    await page.getByRole('button', { name: 'Save settings' }).click();
    const body = JSON.parse((await sent).postData());
    assert.deepEqual(body, {
      regionId: 'ae-sharjah', placeId: 'ae-sharjah', place: null, placeConfirmed: true, leadMinutes: 0, fadeSeconds: 7,
      durations: { fajr: 3, dhuhr: 3, asr: 3, maghrib: 12, isha: 3 },
      jumuahMinutes: 30, fallbackCalc: true, theme: 'night', autostart: true, headsUpMinutes: 1, calls: 'leaveAlone',
      adjustMinutes: { fajr: 0, dhuhr: 0, asr: 0, maghrib: 0, isha: 0 }, hijriAdjustDays: 0,
    });
    await until(() => document.getElementById('settingsMsg').textContent === 'Saved.');
    await until(() => document.getElementById('settingsMsg').textContent === '', null, 5000);
    await until(() => document.getElementById('regionName').textContent === 'Sharjah, UAE');

    // Out of bounds: the browser keeps the form from being sent.
    await page.locator('#setLead').fill('16');
    let posted = false;
    const watch = (r) => { if (r.url().endsWith('/api/settings') && r.method() === 'POST') posted = true; };
    page.on('request', watch);
    await page.getByRole('button', { name: 'Save settings' }).click();
    await sleep(500);
    page.off('request', watch);
    assert.equal(posted, false);

    const saved = await (await fetch(BASE + '/api/settings')).json();
    assert.equal(saved.leadMinutes, 0);
    assert.equal(saved.regionId, 'ae-sharjah');
    // Back to Dubai for the uploads below.
    await page.locator('#setLead').fill('1');
    await choosePlace('dubai', 'Dubai, UAE');
    await page.getByRole('button', { name: 'Save settings' }).click();
    await until(() => document.getElementById('settingsMsg').textContent === 'Saved.');
  });

  test('themes: a chip previews, a reload brings back the saved theme, a saved theme stays', async () => {
    const look = () => page.evaluate(() => ({
      theme: document.body.getAttribute('data-theme'),
      background: getComputedStyle(document.body).backgroundColor,
      stars: getComputedStyle(document.querySelector('.stars')).display,
      warning: document.querySelector('.warning') && getComputedStyle(document.querySelector('.warning')).color,
      accent: getComputedStyle(document.getElementById('btnTest')).backgroundColor,
    }));
    const night = { theme: null, background: 'rgb(7, 13, 22)', stars: 'block', warning: 'rgb(243, 180, 171)', accent: 'rgb(79, 216, 235)' };
    const pearl = { theme: 'pearl', background: 'rgb(238, 242, 247)', stars: 'none', warning: 'rgb(140, 47, 36)', accent: 'rgb(10, 94, 111)' };

    await tab('Settings');
    await page.locator('.chip', { hasText: 'Pearl' }).click();
    assert.deepEqual(await look(), pearl);
    assert.deepEqual(await page.locator('.chip[aria-pressed="true"]').allTextContents(), ['Pearl']);
    await page.reload();
    await waitForFirstStatus(page);
    assert.deepEqual(await look(), night);

    await tab('Settings');
    await until(() => document.getElementById('setLead').value !== '');
    await page.locator('.chip', { hasText: 'Pearl' }).click();
    await page.getByRole('button', { name: 'Save settings' }).click();
    await until(() => document.getElementById('settingsMsg').textContent === 'Saved.');
    await page.reload();
    await waitForFirstStatus(page);
    assert.deepEqual(await look(), pearl);

    await tab('Settings');
    await until(() => document.getElementById('setLead').value !== '');
    await page.locator('.chip', { hasText: 'Night' }).click();
    assert.deepEqual(await look(), night);
    await page.getByRole('button', { name: 'Save settings' }).click();
    await until(() => document.getElementById('settingsMsg').textContent === 'Saved.');
  });

  test('uploads through the file picker, and the verification flags deltas beyond ±10', async () => {
    await tab('Sources');
    await until(() => document.querySelector('#monthsList li'));
    assert.match(await text(page, '#monthsList'), /^No tables uploaded yet\./);

    assert.equal(await upload('May table.pdf', Buffer.from('%PDF-1.4\n')),
      'Rejected: PDF tables vary too much to parse reliably — export or convert the official PDF to CSV or Excel first, so every value can be verified');
    assert.equal(await page.locator('#uploadFile').evaluate((f) => f.files.length), 0);

    // Version 1: plausible fixed times. The verification then tells the calculated times.
    const fixed = { fajr: 250, dhuhr: 737, asr: 940, maghrib: 1146, isha: 1226 };
    assert.equal(await upload('dubai-may-2025.csv', mayCSV(() => fixed)),
      'Stored 2025-05 v1 (31 days). Verify tab shows deltas.');
    const first = await verifyTable();
    assert.equal(first.length, 31);
    assert.equal(await text(page, '.verify-line'), 'Official v1 minus calculated, in minutes. Values over ±10 are flagged.');
    const calc = {};
    for (const row of first) {
      calc[row.day] = Object.fromEntries(PRAYERS.map((p, i) => [p, fixed[p] - parseInt(row.cells[i], 10)]));
    }

    // Version 2: the calculated times plus chosen deltas.
    const wanted = { 1: [11, -11, 10, -10, 4], 2: [0, 1, -1, 12, -12] };
    const v2 = mayCSV((day) => Object.fromEntries(PRAYERS.map((p, i) => [p, calc[day][p] + (wanted[day]?.[i] ?? 0)])));
    await tab('Sources');
    assert.equal(await upload('dubai-may-2025-v2.csv', v2), 'Stored 2025-05 v2 (31 days). Verify tab shows deltas.');
    await until(() => document.querySelector('#monthsList .month-key')?.textContent === '2025-05 v2');
    const months = await page.locator('#monthsList li').evaluateAll((lis) => lis.map((li) => [
      li.querySelector('.month-key').textContent, li.querySelector('.badge').textContent, li.querySelector('.month-note').textContent]));
    assert.equal(months.length, 2);
    assert.deepEqual(months.map((m) => m.slice(0, 2)), [['2025-05 v2', 'Official'], ['2025-05 v1', 'Official']]);
    assert.match(months[0][2], /^dubai-may-2025-v2\.csv · 31 days · sha [0-9a-f]{16}$/);

    const second = await verifyTable();
    assert.equal(await text(page, '.verify-line'), 'Official v2 minus calculated, in minutes. Values over ±10 are flagged.');
    assert.deepEqual(second[0], { day: 1, cells: ['+11', '-11', '+10', '-10', '+4'], flagged: [true, true, false, false, false] });
    assert.deepEqual(second[1], { day: 2, cells: ['0', '+1', '-1', '+12', '-12'], flagged: [false, false, false, true, true] });
    assert.ok(second.slice(2).every((r) => r.cells.every((c) => c === '0') && r.flagged.every((f) => !f)));

    // Today now runs on the official table, which also covers tomorrow: no warnings are left.
    // (v1 already showed the badge: wait for a poll that names v2.)
    await until(() => document.getElementById('sourceNote').textContent === 'dubai-may-2025-v2.csv');
    assert.equal(await text(page, '#sourceBadge'), 'Official upload');
    assert.equal(await page.locator('#warnings .warning').count(), 0);
  });

  test('the log view lists the events newest first, coloured by kind', async () => {
    await tab('Log');
    await until(() => document.querySelector('#logBody .log-row'));
    const rows = await page.locator('#logBody .log-row').evaluateAll((lis) => lis.map((li) => {
      const kind = li.querySelector('.kind');
      return { kind: kind.textContent, msg: li.querySelector('.log-msg').textContent, color: getComputedStyle(kind).color };
    }));
    assert.equal(rows[0].kind, 'upload');
    assert.match(rows[0].msg, /^official table 2025-05 v2 for ae-dubai \(31 days, dubai-may-2025-v2\.csv, sha [0-9a-f]{16}\)$/);
    assert.equal(rows.at(-1).kind, 'start');
    const kinds = new Set(rows.map((r) => r.kind));
    for (const k of ['error', 'snooze', 'test', 'mute', 'restore', 'settings']) assert.ok(kinds.has(k), k);
    assert.ok(rows.some((r) => r.msg === 'settings updated (region=ae-sharjah, place=ae-sharjah)'));
    assert.ok(rows.some((r) => r.msg === 'test mute cycle started from dashboard'));
    const colour = (k) => rows.find((r) => r.kind === k).color;
    assert.equal(colour('settings'), 'rgb(201, 164, 92)'); // brass
    assert.equal(colour('error'), 'rgb(236, 133, 123)'); // alert
    assert.equal(colour('restore'), 'rgb(110, 231, 160)'); // ok
    assert.equal(colour('mute'), 'rgb(79, 216, 235)'); // accent
    assert.equal(colour('start'), 'rgb(150, 163, 181)'); // dim
  });

  test('when the program stops the pill reads APP OFFLINE and the clock stops', async () => {
    await tab('Dashboard');
    const result = await suite.program.stop();
    assert.equal(result.code, 0);
    await pillIs('APP OFFLINE', 3000);
    const clock = await text(page, '#clock');
    const centre = await text(page, '#nextPrayer');
    await sleep(1500);
    assert.equal(await text(page, '#clock'), clock);
    assert.equal(await text(page, '#nextPrayer'), centre);
    assert.equal(await text(page, '#statusPill'), 'APP OFFLINE');
    assert.deepEqual(page.errors, []);
  });
});
