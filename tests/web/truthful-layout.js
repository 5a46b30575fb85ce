// The dashboard tells the truth about the audio and keeps its shape at every size: crafted
// statuses (and crafted view answers where a state is slow to reach) on the real program's page,
// with the browser's clock standing still at 14:00 on a Friday.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { text, sleep, suiteWithProgram, craftedPages } = require('./harness');
const { NOW, at, iso, secs, win, status } = require('./crafted-day');

const SIZES = [[320, 640], [390, 844], [900, 500], [1280, 800], [1920, 1080]];
const THEMES = ['night', 'pearl', 'oasis', 'amber'];

// An asr window from 13:59 to 14:03, under way at 14:00.
function asrUnderWay(over = {}) {
  const base = status();
  return status({
    today: { ...base.today, asr: 840 }, windows: { ...base.windows, asr: [secs(at(839)), secs(at(843))] },
    next: win('maghrib', at(1079), at(1080), at(1083)), ...over,
  });
}

const json = (body) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(body) + '\n' });

describe('dashboard: truthful states and a steady layout', () => {
  const suite = suiteWithProgram({ fakeTime: '2025-05-14 10:30:00' });
  const crafted = craftedPages(suite, NOW);
  const pageWith = (record, size = {}, prepare) => crafted.pageWith(record, { ...size, prepare });
  const { show } = crafted;

  // One page taken through the sizes by its viewport, redrawn at each.
  async function resize(page, width, height) {
    await page.setViewportSize({ width, height });
    // Real frames pass (the page's own timers stand still) until its resize observer has seen
    // the dial's new width.
    const seen = () => page.evaluate(() => typeof dormel === 'undefined' ||
      Math.abs(dormel.state.dialWidth - document.getElementById('dial').getBoundingClientRect().width) < 0.5);
    for (let waited = 0; !(await seen()) && waited < 5000; waited += 50) await sleep(50);
    await page.evaluate(() => dormel.poll());
  }

  const rowOf = (page, p) => page.locator(`#schedule li[data-prayer=${p}]`).evaluate((li) => ({
    state: li.dataset.state, why: li.querySelector('.row-why') ? li.querySelector('.row-why').textContent : '',
  }));

  test('at 320 px nothing sticks out: no sideways scroll, tabs, times and badges inside', async () => {
    const long = status({ snoozedUntil: iso(NOW + 30 * 60e3), source: 'calculated', sourceNote: 'astronomical approximation' });
    const page = await pageWith(long);
    for (const [width, height] of SIZES) {
      await resize(page, width, height);
      const m = await page.evaluate(() => {
        const doc = document.documentElement;
        const inside = (el, box) => {
          const a = el.getBoundingClientRect();
          const b = box.getBoundingClientRect();
          return a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
        };
        const out = [];
        for (const t of document.querySelectorAll('.tab')) if (!inside(t, document.body) || t.getBoundingClientRect().right > innerWidth) out.push(t.textContent);
        for (const el of document.querySelectorAll('#schedule li > span, .sched-panel .badge')) {
          if (!inside(el, document.querySelector('.sched-panel'))) out.push(el.className + ' ' + el.textContent);
        }
        return { width: doc.scrollWidth, out };
      });
      const name = `${width}x${height}`;
      assert.ok(m.width <= width, `${name}: content ${m.width} px wide`);
      assert.deepEqual(m.out, [], name);
    }
    await page.context().close();
  });

  test('tabs and dial buttons keep their places when the pill and the snooze change', async () => {
    const states = [status(), status({ snoozedUntil: iso(NOW + 30 * 60e3 + 10500) }),
      asrUnderWay({ active: win('asr', at(839), at(840), at(843)) }), status({ today: null, next: null, windows: {} }),
      asrUnderWay({ unmutedWindow: win('asr', at(839), at(840), at(843)) }), status({ skipping: win('asr', at(939), at(940), at(943)) })];
    const page = await pageWith(states[0]);
    for (const [width, height] of SIZES) {
      await show(page, states[0]);
      await resize(page, width, height);
      const where = () => page.evaluate(() => ['.tab:first-child', '.tab:last-child', '#btnSnooze30', '#btnSnooze120', '#btnTest']
        .map((s) => { const r = document.querySelector(s).getBoundingClientRect(); return [Math.round(r.x), Math.round(r.y)]; }));
      const first = await where();
      for (const st of states.slice(1)) {
        await show(page, st);
        assert.deepEqual(await where(), first, `${width}x${height}: ${await text(page, '#statusPill')}`);
      }
    }
    await page.context().close();
  });

  test('the hand never crosses the centre\'s words, and the dial\'s labels are at least 11 px high', async () => {
    const muted = asrUnderWay({ active: win('asr', at(839), at(840), at(843)) });
    for (const [width, height] of SIZES) {
      for (const locale of ['en-US', 'ar-AE']) {
        const page = await pageWith(muted, { width, height, locale });
        // Measured once the page has its fonts and the dial's resize observer has had a frame to
        // report the size they leave it, as a user sees it.
        await page.evaluate(() => document.fonts.ready);
        await new Promise((resolve) => setTimeout(resolve, 300));
        for (let mins = 0; mins < 1440; mins += 20) {
          await page.clock.setFixedTime(at(mins));
          await show(page, mins % 40 ? muted : status());
          const found = await page.evaluate(() => {
            const dial = document.getElementById('dial');
            const m = dial.getScreenCTM();
            const hand = dial.querySelector('line.hand');
            const end = (n) => [Number(hand.getAttribute('x' + n)) * m.a + m.e, Number(hand.getAttribute('y' + n)) * m.d + m.f];
            const [[x1, y1], [x2, y2]] = [end(1), end(2)];
            const range = document.createRange();
            for (const el of document.querySelectorAll('.dial-centre > *')) {
              range.selectNodeContents(el);
              for (const r of range.getClientRects()) {
                for (let i = 0; i <= 60; i++) {
                  const x = x1 + ((x2 - x1) * i) / 60;
                  const y = y1 + ((y2 - y1) * i) / 60;
                  if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return 'the hand crosses #' + el.id;
                }
              }
            }
            for (const label of dial.querySelectorAll('text')) {
              const px = Number(label.getAttribute('font-size')) * m.a;
              if (px < 10.99) return `"${label.textContent}" is ${px.toFixed(1)} px`;
            }
            return null;
          });
          assert.equal(found, null, `${width}x${height} ${locale} at ${Math.floor(mins / 60)}:${String(mins % 60).padStart(2, '0')}`);
        }
        await page.context().close();
      }
    }
  });

  test('the status pill never covers a tab, at any width and in either language', async () => {
    const maghrib = win('maghrib', at(1079), at(1080), at(1083));
    const pills = [status({ active: maghrib }), status({ active: maghrib, overridden: true }),
      status({ snoozedUntil: iso(NOW + 30 * 60e3) }), status({ today: null, next: null, windows: {} }),
      status({ source: 'calculated' })];
    const page = await pageWith(pills[0]);
    for (const lang of ['en', 'ar']) {
      for (let width = 1000; width <= 1440; width += 40) {
        await resize(page, width, 800);
        for (const st of pills) {
          await show(page, st);
          const clash = await page.evaluate(() => {
            const pill = document.getElementById('statusPill').getBoundingClientRect();
            for (const tab of document.querySelectorAll('.tab')) {
              const r = tab.getBoundingClientRect();
              const overlaps = pill.left < r.right && r.left < pill.right && pill.top < r.bottom && r.top < pill.bottom;
              const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
              if (overlaps || !tab.contains(hit)) return tab.id;
            }
            return document.documentElement.scrollWidth > innerWidth ? 'sideways scroll' : null;
          });
          assert.equal(clash, null, `${lang} ${width}px: ${await text(page, '#statusPill')}`);
        }
      }
      await page.click('#langSwitch');
    }
    await page.context().close();
  });

  test('an open dialog holds the keyboard focus', async () => {
    const page = await pageWith(status());
    await page.getByRole('button', { name: 'Privacy' }).click();
    for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
      await page.keyboard.press(key);
      assert.ok(await page.evaluate(() => document.querySelector('.modal-box').contains(document.activeElement)), key);
    }
    await page.context().close();
  });

  test('"Cancel snooze" hands the focus to its neighbour when it hides', async () => {
    const page = await pageWith(status({ snoozedUntil: iso(NOW + 30 * 60e3) }));
    await page.locator('#btnCancelSnooze').focus();
    crafted.current = status();
    await page.keyboard.press('Enter'); // the real program cancels; the poll that follows hides the button
    await page.waitForFunction(() => document.getElementById('btnCancelSnooze').hidden);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'btnSnooze30');
    await page.context().close();
  });

  test('a window is shown active only when the status says so, else the row says why', async () => {
    const page = await pageWith(asrUnderWay());
    const arc = () => page.locator('path.window[data-prayer=asr]').evaluate((p) => [p.getAttribute('stroke-width'), p.getAttribute('filter')]);
    const cases = [
      ['started late', asrUnderWay(), 'open', 'started late — not muted', ['5', null]],
      ['snoozed', asrUnderWay({ snoozedUntil: iso(NOW + 30 * 60e3) }), 'open', 'snoozed — not muted', ['5', null]],
      ['skipped', asrUnderWay({ skipping: win('asr', at(839), at(840), at(843)) }), 'open', 'skipped — not muted', ['5', null]],
      ['muted', asrUnderWay({ active: win('asr', at(839), at(840), at(843)) }), 'active', '', ['7', 'url(#dialGlow)']],
    ];
    for (const [name, st, state, why, stroke] of cases) {
      await show(page, st);
      assert.deepEqual(await rowOf(page, 'asr'), { state, why }, name);
      assert.deepEqual(await arc(), stroke, name);
    }
    await page.context().close();
  });

  test('"(snoozed)" only when the snooze lasts past the next window\'s start; override counts to the end', async () => {
    const page = await pageWith(status());
    const centre = () => Promise.all(['#nextLabel', '#nextPrayer', '#countdown', '#nextTime'].map((s) => text(page, s)));
    const cases = [
      ['snooze ends first', status({ snoozedUntil: iso(at(870)) }), ['NEXT AZAAN', 'Asr', 'in 1 h 40 min', 'azaan at 15:40']],
      ['snooze covers it', status({ snoozedUntil: iso(at(960)) }), ['NEXT AZAAN', 'Asr', 'in 1 h 40 min', 'azaan at 15:40 (snoozed)']],
      ['user override', asrUnderWay({ overridden: true, active: win('asr', at(839), at(840), at(843)) }),
        ['WINDOW ENDS', 'Asr', 'in 3 min 00 s', 'window ends 14:03']],
    ];
    for (const [name, st, want] of cases) {
      await show(page, st);
      assert.deepEqual(await centre(), want, name);
    }
    await page.context().close();
  });

  test('after isha the centre counts down to tomorrow\'s fajr', async () => {
    const plan = { date: '2025-05-31', source: 'official-upload', sourceNote: 'dubai-may.csv',
      times: { fajr: 301, sunrise: 361, dhuhr: 735, asr: 940, maghrib: 1080, isha: 1165 },
      windows: [win('fajr', at(1440 + 300), at(1440 + 301), at(1440 + 304))], isFriday: false };
    const page = await pageWith(status({ next: null }), {}, (p) => p.route('**/api/tomorrow', (r) => r.fulfill(json(plan))));
    await page.waitForFunction(() => document.getElementById('countdown').textContent !== '—', null, { timeout: 5000 });
    assert.deepEqual(await Promise.all(['#nextLabel', '#nextPrayer', '#countdown', '#nextTime'].map((s) => text(page, s))),
      ['ALL PRAYERS DONE', 'Fajr tomorrow', 'in 15 h 1 min', 'azaan at 05:01']);
    assert.equal(await text(page, '#statusLine'), 'Will mute 05:00–05:04 for Fajr tomorrow.');
    await page.context().close();
  });

  test('GET /api/tomorrow answers tomorrow\'s plan, behind the same Host guard', async () => {
    const get = (host) => new Promise((resolve, reject) => {
      const req = http.get({ host: '127.0.0.1', port: 8091, path: '/api/tomorrow', headers: { Host: host } }, (res) => {
        let body = '';
        res.on('data', (b) => { body += b; });
        res.on('end', () => resolve({ status: res.statusCode, body }));
      });
      req.on('error', reject);
    });
    const ok = await get('127.0.0.1:8091');
    assert.equal(ok.status, 200);
    const plan = JSON.parse(ok.body);
    assert.equal(plan.date, '2025-05-15');
    assert.deepEqual(Object.keys(plan), ['date', 'source', 'sourceNote', 'sourceNoteCode', 'sourceNoteValues', 'times', 'windows', 'isFriday']);
    assert.equal((await get('evil.example:8091')).status, 403);
  });

  test('the month list names each table\'s region and the version in use', async () => {
    const rows = [
      { region: 'ae-dubai', year: 2025, month: 5, version: 2, source: 'official-upload', sourceNote: 'dubai-may-fixed.csv', checksum: 'a', uploadedAt: '2025-05-02T09:00:00+04:00', dayCount: 31 },
      { region: 'ae-dubai', year: 2025, month: 5, version: 1, source: 'official-upload', sourceNote: 'dubai-may.csv', checksum: 'b', uploadedAt: '2025-05-01T09:00:00+04:00', dayCount: 31 },
    ];
    const page = await pageWith(status({ region: 'ae-sharjah' }), {}, (p) => p.route('**/api/months', (r) => r.fulfill(json(rows))));
    const list = () => page.locator('#monthsList li').evaluateAll((lis) => lis.map((li) => [li.textContent.includes('Dubai, UAE'), li.textContent.includes('In use')]));
    await page.getByRole('tab', { name: 'Sources' }).click();
    await page.evaluate(() => dormel.loadMonths());
    assert.deepEqual(await list(), [[true, false], [true, false]], 'Sharjah in use: no Dubai table is');
    await show(page, status());
    await page.evaluate(() => dormel.loadMonths());
    assert.deepEqual(await list(), [[true, true], [true, false]], 'Dubai in use: its latest version');
    await page.context().close();
  });

  test('Verify names its month and file; an upload for next month does not send the user there', async () => {
    const rows = [{ region: 'ae-dubai', year: 2025, month: 5, version: 2, source: 'official-upload', sourceNote: 'dubai-may.csv', checksum: 'a', uploadedAt: '2025-05-02T09:00:00+04:00', dayCount: 31 }];
    const verify = { available: true, days: [{ day: 1, deltas: { asr: 1, dhuhr: 2, fajr: 3, isha: 4, maghrib: 5 } }], version: 2 };
    const page = await pageWith(status(), {}, async (p) => {
      await p.route('**/api/months', (r) => r.fulfill(json(rows)));
      await p.route('**/api/verify', (r) => r.fulfill(json(verify)));
      await p.route('**/api/upload', (r) => r.fulfill(json({ checksum: 'c', days: 30, month: 6, version: 1, year: 2025 })));
    });
    await page.getByRole('tab', { name: 'Verify' }).click();
    await page.waitForSelector('#verifyBody table');
    const said = await text(page, '#verifyBody');
    assert.match(said, /May 2025/);
    assert.match(said, /dubai-may\.csv/);

    await page.getByRole('tab', { name: 'Sources' }).click();
    await page.locator('#uploadFile').setInputFiles({ name: 'dubai-june.csv', mimeType: 'text/csv', buffer: Buffer.from('x') });
    await page.waitForFunction(() => document.getElementById('uploadMsg').classList.contains('ok'));
    const msg = await text(page, '#uploadMsg');
    assert.match(msg, /2025-06/);
    assert.match(msg, /Dubai/);
    assert.doesNotMatch(msg, /Verify tab shows deltas/);
    await page.context().close();
  });

  test('unsaved settings survive a visit to another tab', async () => {
    const page = await pageWith(status());
    await page.getByRole('tab', { name: 'Settings' }).click();
    await page.waitForFunction(() => document.getElementById('setLead').value !== '');
    await page.locator('#setLead').fill('7');
    await page.locator('.chip[data-theme-id=pearl]').click();
    await page.getByRole('tab', { name: 'Dashboard' }).click();
    await page.getByRole('tab', { name: 'Settings' }).click();
    await page.evaluate(() => dormel.loadSettings());
    assert.equal(await page.locator('#setLead').inputValue(), '7');
    assert.equal(await page.evaluate(() => document.body.getAttribute('data-theme')), 'pearl');
    await page.context().close();
  });

  test('when the program does not answer, the view is dimmed, nothing can be used, and the page says how to start it', async () => {
    let up = true;
    const page = await pageWith(status(), {}, async (p) => {
      await p.route('**/api/upload', (r) => r.abort());
    });
    await page.route('**/api/status', (r) => (up ? r.fulfill(json(crafted.current)) : r.abort()));
    // An upload the moment the program went away, before the page has noticed: it says why.
    await page.getByRole('tab', { name: 'Sources' }).click();
    await page.locator('#uploadFile').setInputFiles({ name: 'dubai-may.csv', mimeType: 'text/csv', buffer: Buffer.from('x') });
    await page.waitForFunction(() => document.getElementById('uploadMsg').classList.contains('bad'));
    const msg = await text(page, '#uploadMsg');
    assert.doesNotMatch(msg, /^Rejected/);
    assert.match(msg, /not reachable/);
    await page.getByRole('tab', { name: 'Dashboard' }).click();

    up = false;
    await page.evaluate(() => dormel.poll());
    assert.equal(await text(page, '#statusPill'), 'APP OFFLINE');
    assert.equal(await text(page, '#countdown'), '—');
    assert.equal(await text(page, '#statusLine'), 'Dormel is not running or not reachable — nothing will be muted. ' +
      'To start it, open Dormel from your applications menu; this page reconnects by itself.');
    const opacity = await page.locator('.dial-panel').evaluate((el) => Number(getComputedStyle(el).opacity));
    assert.ok(opacity < 1, `dial panel opacity ${opacity}`);
    const look = await page.evaluate(() => ({
      clock: getComputedStyle(document.getElementById('clock')).color,
      dim: getComputedStyle(document.body).getPropertyValue('--dim').trim(),
      usable: [...document.querySelectorAll('.panels button, .panels input, .panels select')]
        .filter((el) => !el.closest('[inert]') && !el.disabled).map((el) => el.id || el.textContent),
    }));
    assert.deepEqual(look.usable, [], 'no control of the views can be used');
    assert.equal(look.clock, 'rgb(' + look.dim.match(/\w\w/g).map((x) => parseInt(x, 16)).join(', ') + ')');
    await page.getByRole('tab', { name: 'Settings' }).click();
    await assert.rejects(page.locator('#setLead').click({ timeout: 500 }));
    // Back: everything works again.
    up = true;
    await page.evaluate(() => dormel.poll());
    assert.equal(await page.locator('.panels').evaluate((el) => el.inert), false);
    await page.locator('#setLead').fill('3', { timeout: 2000 });
    await page.context().close();
  });

  test('the verification table shows all six columns without sideways scrolling', async () => {
    const days = Array.from({ length: 31 }, (_, i) => ({ day: i + 1, deltas: { asr: -12, dhuhr: 10, fajr: 4, isha: -11, maghrib: 0 } }));
    const page = await pageWith(status(), {}, (p) => p.route('**/api/verify', (r) => r.fulfill(json({ available: true, days, version: 1 }))));
    await page.getByRole('tab', { name: 'Verify' }).click();
    await page.waitForSelector('#verifyBody table');
    for (const [width, height] of SIZES) {
      await resize(page, width, height);
      const m = await page.evaluate(() => {
        const wrap = document.querySelector('.table-wrap');
        const isha = [...document.querySelectorAll('.verify-table thead th')].pop().getBoundingClientRect();
        return { scrolls: wrap.scrollWidth > wrap.clientWidth + 0.5, ishaRight: isha.right, panelRight: wrap.getBoundingClientRect().right };
      });
      assert.equal(m.scrolls, false, `${width}x${height}`);
      assert.ok(m.ishaRight <= m.panelRight + 0.5, `${width}x${height}: Isha at ${m.ishaRight}`);
    }
    await page.context().close();
  });

  test('log and month list write date and time as 2025-03-07 10:00:21', async () => {
    const stamp = '2025-03-07T10:00:21+04:00';
    const page = await pageWith(status(), {}, async (p) => {
      await p.route('**/api/log', (r) => r.fulfill(json([{ at: stamp, kind: 'start', msg: 'started' }])));
      await p.route('**/api/months', (r) => r.fulfill(json([{ region: 'ae-dubai', year: 2025, month: 3, version: 1,
        source: 'official-upload', sourceNote: 'm.csv', checksum: 'a', uploadedAt: stamp, dayCount: 31 }])));
    });
    await page.getByRole('tab', { name: 'Log' }).click();
    await page.waitForSelector('.log-row');
    assert.equal(await text(page, '.log-at'), '2025-03-07 10:00:21');
    await page.getByRole('tab', { name: 'Sources' }).click();
    await page.evaluate(() => dormel.loadMonths());
    assert.equal(await text(page, '.month-at'), '2025-03-07 10:00:21');
    await page.context().close();
  });

  test('tabs answer the arrow keys and label their panels', async () => {
    const page = await pageWith(status());
    await page.locator('.tab').first().focus();
    const cases = [['ArrowRight', 'Sources'], ['End', 'Settings'], ['ArrowRight', 'Dashboard'], ['ArrowLeft', 'Settings'], ['Home', 'Dashboard']];
    for (const [key, want] of cases) {
      await page.keyboard.press(key);
      const got = await page.evaluate(() => {
        const tab = document.activeElement;
        const panel = document.getElementById(tab.getAttribute('aria-controls'));
        const label = document.getElementById(panel.getAttribute('aria-labelledby'));
        return [tab.textContent, tab.getAttribute('aria-selected'), panel.hidden, label === tab];
      });
      assert.deepEqual(got, [want, 'true', false, true], key);
    }
    await page.context().close();
  });

  test('a number field reads "1e1" as 10', async () => {
    let sent = null;
    const page = await pageWith(status(), {}, (p) => p.route('**/api/settings', (r) => {
      if (r.request().method() !== 'POST') return r.continue();
      sent = r.request().postDataJSON();
      return r.fulfill(json(sent));
    }));
    await page.getByRole('tab', { name: 'Settings' }).click();
    await page.waitForFunction(() => document.getElementById('setLead').value !== '');
    await page.locator('#setLead').fill('1e1');
    await page.getByRole('button', { name: 'Save settings' }).click();
    await page.waitForFunction(() => document.getElementById('settingsMsg').textContent !== '');
    assert.equal(sent.leadMinutes, 10);
    await page.context().close();
  });

  test('a focused theme chip looks unlike the selected one, in every theme', async () => {
    const page = await pageWith(status());
    await page.getByRole('tab', { name: 'Settings' }).click();
    await page.waitForSelector('.chip[aria-pressed="true"]');
    for (const theme of THEMES) {
      await page.locator(`.chip[data-theme-id=${theme}]`).click();
      await page.keyboard.press('Shift+Tab'); // onto the chip before it (or the check box before the first)
      await page.keyboard.press('Tab'); // back onto the selected chip, by keyboard
      await page.keyboard.press(theme === 'amber' ? 'Shift+Tab' : 'Tab');
      const look = await page.evaluate(() => {
        const focused = document.activeElement;
        const selected = document.querySelector('.chip[aria-pressed="true"]');
        const f = getComputedStyle(focused);
        const s = getComputedStyle(selected);
        return { isChip: focused.classList.contains('chip'), focusLine: f.outlineStyle + ' ' + f.outlineColor, selectedEdge: s.borderTopColor };
      });
      assert.ok(look.isChip, theme);
      assert.ok(!look.focusLine.startsWith('none') && !look.focusLine.endsWith(look.selectedEdge), `${theme}: ${JSON.stringify(look)}`);
    }
    await page.context().close();
  });

  test('accent buttons read at 4.5:1 or better in every theme', async () => {
    const page = await pageWith(status());
    await page.getByRole('tab', { name: 'Settings' }).click();
    await page.waitForSelector('.chip[aria-pressed="true"]');
    for (const theme of THEMES) {
      await page.evaluate((t) => dormel.applyTheme(t), theme);
      const ratio = await page.locator('button.btn.accent[type=submit]').evaluate((el) => {
        const rgb = (c) => c.match(/[\d.]+/g).slice(0, 3).map(Number);
        const lum = (c) => {
          const [r, g, b] = rgb(c).map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
          return 0.2126 * r + 0.7152 * g + 0.0722 * b;
        };
        const cs = getComputedStyle(el);
        const [a, b] = [lum(cs.color), lum(cs.backgroundColor)].sort((x, y) => y - x);
        return (a + 0.05) / (b + 0.05);
      });
      assert.ok(ratio >= 4.5, `${theme}: accent button contrast ${ratio.toFixed(2)}`);
    }
    await page.context().close();
  });

  test('dial labels are at least 9 px high at every size', async () => {
    const page = await pageWith(status());
    for (const [width, height] of [[640, 400], ...SIZES]) {
      await resize(page, width, height);
      const px = await page.locator('text.mark-label').evaluateAll((els) => els.map((el) =>
        el.getScreenCTM().a * Number(el.getAttribute('font-size'))));
      assert.equal(px.length, 5);
      assert.ok(Math.min(...px) >= 9, `${width}x${height}: ${px.map((v) => v.toFixed(1)).join(' ')}`);
    }
    await page.context().close();
  });
  test('the tab title and the sentence under the pill answer "will it mute, is it muted"', async () => {
    const page = await pageWith(status());
    const cases = [
      ['armed', status(), 'Asr in 1:40 · Dormel', 'Will mute 15:39–15:43 for Asr.'],
      ['muted', asrUnderWay({ active: win('asr', at(839), at(840), at(843)) }), '\u25CF Muted — Asr · Dormel', 'Muted — sound back at 14:03.'],
      ['overridden', asrUnderWay({ overridden: true, active: win('asr', at(839), at(840), at(843)) }), 'Unmuted by hand · Dormel',
        'Unmuted by hand — Dormel leaves the sound alone until 14:03.'],
      ['snoozed over asr', status({ snoozedUntil: iso(at(960)) }), 'Asr in 1:40 · Dormel', 'Snoozed until 16:00 — Asr at 15:40 will not be muted.'],
      ['no timings', status({ today: null, next: null, windows: {} }), 'No timings · Dormel', 'No timings for today — nothing will be muted.'],
    ];
    for (const [name, st, title, line] of cases) {
      await show(page, st);
      assert.equal(await page.title(), title, name);
      assert.equal(await text(page, '#statusLine'), line, name);
    }
    await page.route('**/api/status', (r) => r.abort());
    await page.evaluate(() => dormel.poll());
    assert.equal(await page.title(), 'Not running · Dormel');
    assert.equal(await text(page, '#statusLine'), 'Dormel is not running or not reachable — nothing will be muted. ' +
        'To start it, open Dormel from your applications menu; this page reconnects by itself.');
    await page.context().close();
  });

  test('a four-minute window is drawn long enough to show beside its dot', async () => {
    const page = await pageWith(status());
    const lengths = await page.locator('path.window').evaluateAll((ps) => ps.map((p) => p.getTotalLength()));
    const twentyMinutes = (2 * Math.PI * 138 * 20) / 1440;
    assert.equal(lengths.length, 5);
    for (const l of lengths) assert.ok(l >= twentyMinutes - 0.5, `arc ${l.toFixed(1)} units`);
    await page.context().close();
  });

  test('without timings the schedule offers an upload and the calculated times', async () => {
    let saved;
    const posted = new Promise((resolve) => { saved = resolve; });
    const page = await pageWith(status({ today: null, next: null, windows: {} }), {}, (p) => p.route('**/api/settings', (r) => {
      if (r.request().method() !== 'POST') return r.continue();
      saved(r.request().postDataJSON());
      return r.fulfill(json(r.request().postDataJSON()));
    }));
    await page.getByRole('button', { name: 'Use calculated times' }).click();
    const sent = await posted;
    assert.equal(sent.fallbackCalc, true);
    assert.equal(sent.regionId, 'ae-dubai', 'the other settings are kept');
    await page.getByRole('button', { name: 'Upload a table' }).click();
    assert.ok(await page.locator('#panel-sources').isVisible());
    await page.context().close();
  });

  test('Verify sums up its table', async () => {
    const cases = [
      [[{ day: 1, deltas: { asr: 10, dhuhr: -10, fajr: 4, isha: 0, maghrib: 1 } }], 'All within ±10 minutes.'],
      [[{ day: 14, deltas: { asr: 1, dhuhr: 2, fajr: 3, isha: 4, maghrib: 5 } }, { day: 15, deltas: { asr: -12, dhuhr: 0, fajr: 0, isha: 11, maghrib: 0 } }],
        '2 beyond ±10 minutes: Day 15 asr \u221212, day 15 isha +11.'],
    ];
    for (const [days, want] of cases) {
      const page = await pageWith(status(), {}, (p) => p.route('**/api/verify', (r) => r.fulfill(json({ available: true, days, version: 1 }))));
      await page.getByRole('tab', { name: 'Verify' }).click();
      await page.waitForSelector('#verifyBody table');
      assert.equal(await text(page, '.verify-sum'), want);
      await page.context().close();
    }
  });

  test('at 1920×1080 the dial uses the room', async () => {
    const page = await pageWith(status(), { width: 1920, height: 1080 });
    const dial = await page.locator('#dial').evaluate((d) => d.getBoundingClientRect().width);
    assert.ok(dial >= 460, `dial ${dial} px`);
    assert.equal(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight), false);
    await page.context().close();
  });
  test('a file dropped on Sources is uploaded; "Verify" in the message opens that tab', async () => {
    const page = await pageWith(status(), {}, (p) => p.route('**/api/upload', (r) =>
      r.fulfill(json({ checksum: 'c', days: 31, month: 5, version: 3, year: 2025 }))));
    await page.getByRole('tab', { name: 'Sources' }).click();
    const drop = await page.evaluateHandle(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['Date,Fajr\n'], 'dubai-may.csv', { type: 'text/csv' }));
      return dt;
    });
    await page.dispatchEvent('#panel-sources', 'dragover', { dataTransfer: drop });
    await page.dispatchEvent('#panel-sources', 'drop', { dataTransfer: drop });
    await page.waitForFunction(() => document.getElementById('uploadMsg').classList.contains('ok'));
    assert.equal(await text(page, '#uploadMsg'), 'Stored 2025-05 v3 (31 days). Verify tab shows deltas.');
    await page.locator('#uploadMsg').getByRole('button', { name: 'Verify' }).click();
    assert.ok(await page.locator('#panel-verify').isVisible());
    await page.context().close();
  });

  test('the log refreshes itself while open and keeps its kind filter', async () => {
    const ev = (kind, msg) => ({ at: '2025-05-30T13:59:00+04:00', kind, msg });
    let events = [ev('warn', 'first warning'), ev('start', 'started')];
    const page = await pageWith(status(), {}, (p) => p.route('**/api/log', (r) => r.fulfill(json(events))));
    await page.getByRole('tab', { name: 'Log' }).click();
    await page.waitForSelector('.log-row');
    await page.locator('#logKind').selectOption('warn');
    const msgs = () => page.locator('.log-msg').allTextContents();
    assert.deepEqual(await msgs(), ['first warning']);
    events = [ev('warn', 'second warning'), ...events];
    await page.clock.runFor(5000);
    await page.waitForFunction(() => document.querySelectorAll('.log-msg').length === 2);
    assert.deepEqual(await msgs(), ['second warning', 'first warning']);
    await page.locator('#logKind').selectOption('');
    assert.equal((await msgs()).length, 3);
    await page.context().close();
  });
});
