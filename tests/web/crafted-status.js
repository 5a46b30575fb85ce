// Rendering of states that are slow to reach for real: the page is served by the real program,
// but /api/status answers with crafted records and the browser's clock stands still.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { text, suiteWithProgram, craftedPages } = require('./harness');
const { PRAYERS, NOW, at, iso, secs, win, status } = require('./crafted-day');

describe('dashboard rendering of crafted statuses', () => {
  const suite = suiteWithProgram({ fakeTime: '2025-05-14 10:30:00' }); // no real window begins
  // Pages whose clock stands at 14:00 with the timers paused, so that a page redraws only when a
  // test calls for it (show).
  const { pageWith, show } = craftedPages(suite, NOW);

  const attrs = (page, sel, names) => page.locator(sel).evaluateAll((els, names) =>
    els.map((el) => Object.fromEntries(names.map((n) => [n, el.getAttribute(n)]))), names);

  test('prayer dots lie at their time on the ring, labels anchored away from the centre', async () => {
    const page = await pageWith(status());
    const dots = Object.fromEntries((await attrs(page, 'circle.mark-dot', ['data-prayer', 'cx', 'cy', 'r']))
      .map((d) => [d['data-prayer'], d]));
    assert.deepEqual(Object.keys(dots), PRAYERS);
    // 05:00 low on the left, 18:00 exactly on the right.
    assert.deepEqual([Math.round(dots.fajr.cx), Math.round(dots.fajr.cy)], [77, 246]);
    assert.deepEqual([Number(dots.maghrib.cx), Number(dots.maghrib.cy)], [348, 210]);

    const labels = Object.fromEntries((await attrs(page, 'text.mark-label', ['data-prayer', 'text-anchor']))
      .map((l) => [l['data-prayer'], l['text-anchor']]));
    assert.deepEqual(labels, { fajr: 'end', dhuhr: 'middle', asr: 'start', maghrib: 'start', isha: 'start' });
    assert.equal(await text(page, 'text.mark-label[data-prayer=fajr]'), 'FAJR');

    // Asr is next: lit and of normal size; Fajr is neither active nor next.
    const paint = (sel) => page.locator(sel).evaluate((el) => {
      const cs = getComputedStyle(el);
      return { fill: cs.fill, stroke: cs.stroke, r: el.getAttribute('r') };
    });
    const cyan = await page.evaluate(() => getComputedStyle(document.body).getPropertyValue('--cyan').trim());
    assert.equal(cyan, '#4fd8eb');
    assert.deepEqual(await paint('circle.mark-dot[data-prayer=asr]'), { fill: 'rgb(79, 216, 235)', stroke: 'rgb(79, 216, 235)', r: '4.5' });
    assert.deepEqual(await paint('circle.mark-dot[data-prayer=fajr]'), { fill: 'rgb(12, 22, 36)', stroke: 'rgb(150, 163, 181)', r: '4.5' });

    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('arcs take the short way round: large-arc flag only beyond 720 minutes', async () => {
    const flags = await (await pageWith(status())).evaluate(() => [
      [1430, 10], [360, 1080], [360, 1081], [1080, 360], [0, 721], [600, 620],
    ].map(([from, to]) => dormel.arcPath(from, to, 138).split(' ')[7]));
    assert.deepEqual(flags, ['0', '0', '1', '0', '1', '0']);

    // Drawn for real: a window from 23:50 to 00:10 through the bottom, daylight 06:00 to 18:00 over the top.
    const windows = { ...status().windows, isha: [secs(at(1430)), secs(at(1440 + 10))] };
    const page = await pageWith(status({ today: { ...status().today, sunrise: 360, isha: 1435 }, windows }));
    assert.equal(await page.locator('path.daylight').getAttribute('d'), 'M 86.0 210.0 A 124 124 0 0 1 334.0 210.0');
    const night = await page.locator('path.window[data-prayer=isha]').getAttribute('d');
    assert.equal(night, 'M 216.5 357.9 A 148 148 0 0 1 203.5 357.9');
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('each window an arc in its prayer\'s colour outside the ring: the active one glows, past ones fade', async () => {
    const windows = { ...status().windows, asr: [secs(at(838)), secs(at(845))] };
    const today = { ...status().today, asr: 839 };
    const page = await pageWith(status({ today, windows, next: win('maghrib', at(1079), at(1080), at(1083)),
      active: win('asr', at(838), at(839), at(845)) }));
    const arcs = Object.fromEntries((await attrs(page, 'path.window', ['data-prayer', 'stroke-width', 'filter', 'stroke-linecap']))
      .map((a) => [a['data-prayer'], a]));
    assert.deepEqual(arcs.asr, { 'data-prayer': 'asr', 'stroke-width': '7', filter: 'url(#dialGlow)', 'stroke-linecap': 'round' });
    assert.deepEqual(arcs.fajr, { 'data-prayer': 'fajr', 'stroke-width': '5', filter: null, 'stroke-linecap': 'round' });
    const paint = (sel) => page.locator(sel).evaluate((el) => [getComputedStyle(el).stroke, getComputedStyle(el).strokeOpacity]);
    const colours = {};
    for (const p of PRAYERS) colours[p] = (await paint(`path.window[data-prayer=${p}]`))[0];
    assert.equal(new Set(Object.values(colours)).size, 5, JSON.stringify(colours));
    const dots = await page.locator('circle.mark-dot').evaluateAll((els) => els.map((el) => getComputedStyle(el).stroke));
    for (const p of PRAYERS) assert.ok(!dots.includes(colours[p]), `${p}'s arc is not coloured as a dot`);
    assert.deepEqual(await paint('path.window[data-prayer=asr]'), ['rgb(224, 138, 60)', '1']);
    assert.deepEqual(await paint('path.window[data-prayer=fajr]'), ['rgb(111, 156, 240)', '0.3']); // past
    assert.deepEqual(await paint('path.window[data-prayer=maghrib]'), ['rgb(224, 96, 90)', '0.6']);
    // On a track of their own beyond the ring, so that no dot covers a window of a few minutes.
    assert.match(await page.locator('path.window[data-prayer=maghrib]').getAttribute('d'), / A 148 148 /);
    const stroke = (sel) => page.locator(sel).evaluate((el) => getComputedStyle(el).stroke);
    assert.equal(await stroke('line.hand'), 'rgb(201, 164, 92)');
    assert.equal(await page.locator('circle.mark-dot[data-prayer=asr]').getAttribute('r'), '6');
    assert.equal(await page.locator('#dialGlow feGaussianBlur').getAttribute('stdDeviation'), '3');
    assert.equal(await text(page, '#statusPill'), 'AUDIO MUTED — ASR');
    assert.deepEqual(await page.locator('#statusPill').getAttribute('class'), 'pill muted');
    assert.deepEqual(
      [await text(page, '#nextLabel'), await text(page, '#nextPrayer'), await text(page, '#countdown'), await text(page, '#nextTime')],
      ['SOUND BACK', 'Asr', 'in 5 min 00 s', 'window ends 14:05']);
    await page.context().close();
  });

  test('pill and dial centre follow the first rule that holds', async () => {
    const page = await pageWith(status());
    const nextAsr = win('asr', at(939), at(940), at(943));
    const cases = [
      ['next azaan', {}, 'ARMED', 'armed', ['NEXT AZAAN', 'Asr', 'in 1 h 40 min', 'azaan at 15:40']],
      ['overridden window', { overridden: true, active: win('asr', at(838), at(839), at(845)) },
        'USER OVERRIDE', 'warn', ['WINDOW ENDS', 'Asr', 'in 5 min 00 s', 'window ends 14:05']],
      ['test cycle', { active: { prayer: 'test', start: iso(NOW - 2000), azaan: iso(NOW - 2000), end: iso(NOW + 6000) } },
        'AUDIO MUTED — TEST', 'muted', ['SOUND BACK', 'Test', 'in 6 s', 'window ends 14:00']],
      ['unknown prayer name', { active: win('witr', at(838), at(839), at(845)) },
        'AUDIO MUTED — WITR', 'muted', ['SOUND BACK', 'witr', 'in 5 min 00 s', 'window ends 14:05']],
      ['snoozed', { snoozedUntil: iso(NOW + 30 * 60e3 + 10500), next: nextAsr },
        'SNOOZED UNTIL 14:30', 'snoozed', ['NEXT AZAAN', 'Asr', 'in 1 h 40 min', 'azaan at 15:40']],
      ['no data', { today: null, next: null, source: '', sourceNote: '', windows: {} },
        'NO DATA', 'warn', ['NO DATA', '—', '—', '']],
      ['all prayers done', { next: null }, 'ARMED', 'armed', ['ALL PRAYERS DONE', 'Fajr tomorrow', '—', '']],
      ['calculated times', { source: 'calculated', sourceNote: 'astronomical approximation' },
        'ARMED — CALCULATED TIMES', 'armed', ['NEXT AZAAN', 'Asr', 'in 1 h 40 min', 'azaan at 15:40']],
      ['100 hours ahead', { next: win('fajr', at(0), NOW + 100 * 3600e3 + 5000, at(10)) },
        'ARMED', 'armed', ['NEXT AZAAN', 'Fajr', 'in 100 h 0 min', 'azaan at 18:00']],
      ['end already past', { active: win('asr', at(830), at(831), NOW - 60e3) },
        'AUDIO MUTED — ASR', 'muted', ['SOUND BACK', 'Asr', 'in 0 s', 'window ends 13:59']],
    ];
    for (const [name, over, pill, style, centre] of cases) {
      await show(page, status(over));
      assert.equal(await text(page, '#statusPill'), pill, name);
      assert.equal(await page.locator('#statusPill').getAttribute('class'), 'pill ' + style, name);
      const shown = await Promise.all(['#nextLabel', '#nextPrayer', '#countdown', '#nextTime'].map((s) => text(page, s)));
      assert.deepEqual(shown, centre, name);
      assert.equal(await page.locator('#btnCancelSnooze').isVisible(), name === 'snoozed', name);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('a day without timings leaves only rings, ticks, hour labels and the hand', async () => {
    const page = await pageWith(status({ today: null, next: null, source: '', sourceNote: '', windows: {},
      warnings: ['No timings for today. Upload this month\'s official table, or enable the calculated fallback in settings.'] }));
    const counts = await page.evaluate(() => {
      const n = (sel) => document.querySelectorAll('#dial ' + sel).length;
      return { rings: n('circle.ring-outer') + n('circle.ring-inner'), ticks: n('line.tick'), major: n('line.tick.major'),
        hours: [...document.querySelectorAll('#dial text.hour-label')].map((t) => t.textContent).join(' '),
        dots: n('circle.mark-dot'), windows: n('path.window'), daylight: n('path.daylight'), hand: n('line.hand') + n('circle.hand-tip') };
    });
    assert.deepEqual(counts, { rings: 2, ticks: 24, major: 4, hours: '00 06 12 18', dots: 0, windows: 0, daylight: 0, hand: 2 });
    assert.equal(await text(page, '#schedule li:first-child'), 'No timings available for today.');
    assert.equal(await text(page, '#sourceBadge'), 'No source');
    // The hand at 14:00 points from radius 100 to 134, up and to the right, clear of the centre.
    const hand = await attrs(page, 'line.hand', ['x1', 'y1', 'x2', 'y2']);
    assert.deepEqual(hand[0], { x1: '260.0', y1: '123.4', x2: '277.0', y2: '94.0' });
    await page.context().close();
  });

  test('schedule rows show past, active and next windows with their progress', async () => {
    const windows = { ...status().windows, asr: [secs(at(838)), secs(at(842))] };
    delete windows.isha;
    const today = { ...status().today, asr: 839, isha: -1 };
    const page = await pageWith(status({ today, windows, active: win('asr', at(838), at(839), at(842)),
      next: win('maghrib', at(1079), at(1080), at(1083)) }));
    const rows = await page.locator('#schedule li').evaluateAll((lis) => lis.map((li) => [
      li.dataset.prayer, li.dataset.state, li.querySelector('.row-name').textContent, li.querySelector('.row-time').textContent,
      li.querySelector('.row-bar i').style.width, li.querySelector('.row-win').textContent]));
    assert.deepEqual(rows, [
      ['fajr', 'past', 'Fajr', '05:00', '100%', 'window 04:59 → 05:03'],
      ['dhuhr', 'past', 'Jumu\u02BFah', '12:15', '100%', 'window 12:14 → 12:18'],
      ['asr', 'active', 'Asr', '13:59', '50%', 'window 13:58 → 14:02'],
      ['maghrib', 'next', 'Maghrib', '18:00', '0%', 'window 17:59 → 18:03'],
      ['isha', '', 'Isha', '--:--', '0%', ''],
    ]);
    // A past row is dimmed by its colour, not by its opacity, so that its text is measured as drawn.
    const look = (p) => page.locator(`#schedule li[data-prayer=${p}]`).evaluate((li) => [
      getComputedStyle(li).opacity, getComputedStyle(li.querySelector('.row-name')).color,
      getComputedStyle(document.body).getPropertyValue('--dim').trim()]);
    const [opacity, colour, dim] = await look('fajr');
    assert.equal(opacity, '1');
    assert.equal(colour, await page.evaluate((c) => { const el = document.createElement('i'); el.style.color = c; document.body.append(el); const got = getComputedStyle(el).color; el.remove(); return got; }, dim));
    assert.notEqual((await look('maghrib'))[1], colour);
    await page.context().close();
  });

  test('API texts are shown as text, never as markup', async () => {
    const evil = '<img src=x onerror="window.pwned=1"> <b>bold</b> & more';
    const page = await pageWith(status({ warnings: [evil, 'second'], region: '<i>xx</i>', sourceNote: evil }));
    assert.deepEqual(await page.locator('#warnings .warning').allTextContents(), [evil, 'second']);
    assert.equal(await page.locator('#warnings img, #warnings b, .source-line img, #regionName i').count(), 0);
    assert.equal(await text(page, '#regionName'), '<i>xx</i>');
    assert.equal(await text(page, '#sourceNote'), evil);
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    await show(page, status({ warnings: null }));
    assert.equal(await page.locator('#warnings .warning').count(), 0);
    await page.context().close();
  });

  test('sound the program owes is named on the dashboard, in both languages', async () => {
    const device = 'Speakers <Realtek>';
    const page = await pageWith(status({
      mutePending: true, warnings: ['second'],
      owedRestores: [{ device, volume: 0.62, muted: false, waiting: true }, { device: 'USB', volume: 0.3, muted: true, waiting: false }],
    }));
    assert.deepEqual(await page.locator('#warnings .warning').allTextContents(), [
      'The output is not muted yet — Dormel keeps trying.',
      '“Speakers <Realtek>” is not connected. Its sound (62%) is put back when it returns.',
      'The sound of “USB” (30%) is not back yet — Dormel keeps trying.',
      'second']);
    await page.click('#langSwitch');
    assert.deepEqual((await page.locator('#warnings .warning').allTextContents()).slice(0, 3), [
      'لم يُكتم الصوت بعد — يواصل Dormel المحاولة.',
      '«\u2068Speakers <Realtek>\u2069» غير موصول. يُعاد صوته (\u206862\u2069٪) عند عودته.',
      'لم يُعَد صوت «\u2068USB\u2069» (\u206830\u2069٪) بعد — يواصل Dormel المحاولة.']);
    await page.click('#langSwitch');
    await show(page, status());
    assert.equal(await page.locator('#warnings .warning').count(), 0);
    await page.context().close();
  });

  test('header, badges and region name', async () => {
    const page = await pageWith(status());
    assert.equal(await page.title(), 'Asr in 1:40 · Dormel'); // the state in the browser's tab
    assert.equal(await text(page, '#regionName'), 'Dubai, UAE');
    const cases = [
      [{ source: 'official-upload', isFriday: true }, 'Official upload', 'badge official', true],
      [{ source: 'calculated', sourceNote: 'astronomical approximation', isFriday: false }, 'Calculated — unofficial', 'badge calc', false],
      [{ source: '', sourceNote: '', isFriday: false }, 'No source', 'badge plain', false],
    ];
    for (const [over, badge, cls, friday] of cases) {
      await show(page, status(over));
      assert.equal(await text(page, '#sourceBadge'), badge);
      assert.equal(await page.locator('#sourceBadge').getAttribute('class'), cls);
      assert.equal(await page.locator('#fridayBadge').isVisible(), friday);
    }
    assert.equal(await text(page, '#fridayBadge'), 'Jumu\u02BFah — extended Dhuhr window');
    await page.context().close();
  });

  test('the window actions fit the moment, and a refusal is told in the page\'s language', async () => {
    const page = await pageWith(status());
    const asrNow = win('asr', at(838), at(839), at(845));
    const ids = ['btnUnmuteNow', 'btnMuteNow', 'btnSkipNext', 'btnCancelSkip'];
    const cases = [
      // state, record, visible window actions, Test mute enabled
      ['armed', {}, ['btnSkipNext'], true],
      ['muted', { active: asrNow }, ['btnUnmuteNow', 'btnSkipNext'], false],
      ['unmuted by hand', { active: asrNow, overridden: true, unmutedWindow: asrNow }, ['btnMuteNow', 'btnSkipNext'], false],
      ['started late', { unmutedWindow: asrNow }, ['btnMuteNow', 'btnSkipNext'], true],
      ['left on for a call', { heldForCall: asrNow, unmutedWindow: asrNow }, ['btnMuteNow', 'btnSkipNext'], true],
      ['skipping asr', { skipping: win('asr', at(939), at(940), at(943)) }, ['btnCancelSkip'], true],
      ['no timings', { today: null, next: null, windows: {} }, [], true],
    ];
    for (const [name, over, visible, testEnabled] of cases) {
      await show(page, status(over));
      const shown = [];
      for (const id of ids) if (await page.locator('#' + id).isVisible()) shown.push(id);
      assert.deepEqual(shown, visible, name);
      assert.equal(await page.locator('#btnTest').isEnabled(), testEnabled, name);
    }
    await show(page, status({ skipping: win('asr', at(939), at(940), at(943)) }));
    assert.equal(await text(page, '#btnCancelSkip'), 'Cancel skip');
    assert.equal(await text(page, '#statusLine'), 'Not muting Asr (15:39–15:43), as asked.');

    // A window left alone for a call says so in the pill and the sentence, in both languages.
    await show(page, status({ heldForCall: asrNow, unmutedWindow: asrNow }));
    assert.equal(await text(page, '#statusPill'), 'LEFT ON — IN A CALL');
    assert.equal(await page.locator('#statusPill').getAttribute('class'), 'pill warn');
    assert.equal(await text(page, '#statusLine'),
      'The microphone was in use as Asr began, so the sound stays on for your call until 14:05.');
    await page.click('#langSwitch');
    assert.equal(await text(page, '#statusPill'), 'الصوت باقٍ — مكالمة');
    assert.match(await text(page, '#statusLine'), /^كان الميكروفون قيد الاستخدام حين بدأت .*العصر.*، فبقي الصوت لمكالمتك حتى .*14:05.*\.$/);
    await page.click('#langSwitch');

    // On a Friday, Dhuhr is Jumuʿah wherever the page names the window.
    await show(page, status({ next: win('dhuhr', at(734), at(735), at(765)) }));
    assert.equal(await text(page, '#nextPrayer'), 'Jumu\u02BFah');
    assert.equal(await text(page, '.row[data-prayer="dhuhr"] .row-name'), 'Jumu\u02BFah');
    await show(page, status({ next: win('dhuhr', at(734), at(735), at(765)), isFriday: false }));
    assert.equal(await text(page, '#nextPrayer'), 'Dhuhr');

    // The program refuses (the state moved on meanwhile): the page says why, in its language.
    await show(page, status({ active: asrNow }));
    const posted = [];
    await page.route('**/api/unmute-now', (r) => {
      posted.push(r.request().method());
      return r.fulfill({ status: 409, contentType: 'application/json', body: '{"error":"nothing is muted"}\n' });
    });
    await page.click('#btnUnmuteNow');
    await page.waitForFunction(() => (document.getElementById('toast')?.textContent || '').startsWith('Not done'));
    assert.equal(await text(page, '#toast'), 'Not done: nothing is muted.');
    await page.click('#langSwitch');
    await page.click('#btnUnmuteNow');
    await page.waitForFunction(() => (document.getElementById('toast')?.textContent || '').startsWith('لم يتم'));
    assert.equal(await text(page, '#toast'), 'لم يتم: \u2068لا شيء مكتوم.\u2069');
    assert.equal(await text(page, '#btnUnmuteNow'), 'إلغاء الكتم الآن');
    assert.deepEqual(posted, ['POST', 'POST']);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });
});
