// The dashboard in Arabic, right to left, beside English: the language switch and its memory,
// every text of the page in Arabic, the mirrored layout, times and numbers kept left to right, and
// a real Arabic face. Crafted statuses on the real program's page, the browser's clock standing
// still at 14:00 on a Friday; Sources, Verify and Log read the real program.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { BASE, waitForFirstStatus, text, suiteWithProgram, craftedPages } = require('./harness');
const crafted = require('./crafted-day');
const { NOW, at, iso, secs, win } = crafted;

const THEMES = ['night', 'pearl', 'oasis', 'amber'];
const VIEWS = ['dashboard', 'sources', 'verify', 'log', 'settings'];

// The program's warnings as it sends them: codes the page words, with their values, beside texts
// the page does not read; and one whose code the page does not know, shown as the program wrote it.
const CODED = [
  { code: 'noTimings', values: [] },
  { code: 'calculated', values: [] },
  { code: 'nextMonthMissing', values: ['1', '6'] },
  { code: 'stateSetAside', values: ['state.json.unreadable-20250530T100000'] },
  { code: 'logUnwritable', values: ['Permission denied'] },
];
const UNKNOWN_WARNING = 'The default output changed while muted';

// The crafted Friday on calculated times, with those warnings.
const status = (over = {}) => crafted.status({
  source: 'calculated', sourceNote: 'astronomical approximation, UAE Awqaf practice', hijri: { year: 1446, month: 12, day: 3 },
  warnings: [...CODED.map((c) => `(the English text of ${c.code})`), UNKNOWN_WARNING],
  warningCodes: [...CODED, { code: 'aCodeThePageDoesNotKnow', values: [] }], ...over,
});

// Muted for a dhuhr window moved to 13:59–14:03, a snooze set beyond it.
function muted() {
  const base = status();
  return status({
    today: { ...base.today, dhuhr: 840 }, windows: { ...base.windows, dhuhr: [secs(at(839)), secs(at(843))] },
    active: win('dhuhr', at(839), at(840), at(843)), snoozedUntil: iso(at(870)), overridden: true,
  });
}

const hm = (m) => String(Math.floor(m / 60)).padStart(2, '0') + ':' + String(m % 60).padStart(2, '0');

// A May 2025 table a few minutes off the calculation, one cell far enough off to be flagged.
function mayTable() {
  const rows = ['Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha'];
  for (let day = 1; day <= 31; day++) {
    const isha = day === 15 ? 1250 : 1226;
    rows.push([`2025-05-${String(day).padStart(2, '0')}`, hm(250), hm(330), hm(737), hm(940), hm(1146), hm(isha)].join(','));
  }
  return rows.join('\n') + '\n';
}

// Text in Latin letters that the page itself shows: text nodes, accessible names and the title.
// Literal names (lang="en"), the program's own messages (data-program) and the values it names
// in its coded texts (data-value: file names, devices) are left out.
function latinTexts() {
  const out = [];
  const skip = (el) => el.closest('script, style, [lang="en"], [data-program], [data-value]');
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (/[A-Za-z]/.test(n.data) && !skip(n.parentElement)) out.push(n.data.trim());
  }
  for (const el of document.querySelectorAll('[aria-label]')) {
    if (/[A-Za-z]/.test(el.getAttribute('aria-label')) && !skip(el)) out.push('aria-label: ' + el.getAttribute('aria-label'));
  }
  if (/[A-Za-z]/.test(document.title)) out.push('title: ' + document.title);
  return out;
}

// The x of each character of `needle` where it first stands in the element's text, left to right
// on the screen as drawn.
function charXs([sel, needle]) {
  const el = document.querySelector(sel);
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const i = n.data.indexOf(needle);
    if (i < 0) continue;
    return [...needle].map((_, k) => {
      const r = document.createRange();
      r.setStart(n, i + k);
      r.setEnd(n, i + k + 1);
      return r.getBoundingClientRect().x;
    });
  }
  return null;
}

const increasing = (xs) => xs.every((x, i) => i === 0 || x > xs[i - 1]);

describe('dashboard in Arabic, right to left', () => {
  const suite = suiteWithProgram({ fakeTime: '2025-05-30 13:58:30' }, async () => {
    const form = new FormData();
    form.append('file', new Blob([mayTable()]), 'dubai-may-2025.csv');
    const up = await fetch(BASE + '/api/upload', { method: 'POST', body: form });
    assert.equal(up.status, 200, await up.text());
  });
  const crafted = craftedPages(suite, NOW);
  const pageWith = (record, { locale = 'ar-AE', ...size } = {}) => crafted.pageWith(record, { ...size, locale });

  async function openView(page, view) {
    await page.click('#tab-' + view);
    if (view !== 'dashboard' && view !== 'settings') {
      const body = { sources: '#monthsList li', verify: '#verifyBody table, #verifyBody .note', log: '#logBody li' }[view];
      await page.waitForSelector(body);
    }
  }

  test('the browser\'s language chooses; the switch changes the page at once and is remembered', async () => {
    const settingsBefore = await (await fetch(BASE + '/api/settings')).text();

    const arabic = await pageWith(status());
    assert.deepEqual(await arabic.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['ar', 'rtl']);
    assert.equal(await text(arabic, '#tab-dashboard'), 'الرئيسية');
    assert.equal(await text(arabic, '#langSwitch'), 'English');
    await arabic.context().close();

    const page = await pageWith(status(), { locale: 'en-US' });
    assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['en', 'ltr']);
    assert.equal(await text(page, '#tab-dashboard'), 'Dashboard');
    assert.equal(await text(page, '#statusPill'), 'ARMED — CALCULATED TIMES');
    assert.equal(await text(page, '#langSwitch'), 'العربية');

    await page.evaluate(() => { window.notReloaded = true; });
    await page.click('#langSwitch');
    assert.equal(await page.evaluate(() => window.notReloaded), true);
    assert.deepEqual(await page.evaluate(() => [document.documentElement.lang, document.documentElement.dir]), ['ar', 'rtl']);
    assert.equal(await text(page, '#tab-dashboard'), 'الرئيسية');
    assert.equal(await text(page, '#statusPill'), 'جاهز — مواقيت محسوبة');
    assert.equal(await text(page, '.row[data-prayer="maghrib"] .row-name'), 'المغرب');
    assert.equal(await text(page, '#nextPrayer'), 'العصر');
    assert.equal(await page.evaluate(() => localStorage.getItem('dormel.lang')), 'ar');

    await page.reload();
    await waitForFirstStatus(page);
    assert.equal(await text(page, '#tab-settings'), 'الإعدادات', 'the choice outlives a reload in an English browser');

    await page.click('#langSwitch');
    assert.equal(await text(page, '#tab-settings'), 'Settings');
    assert.equal(await text(page, '#nextLabel'), 'NEXT AZAAN');
    assert.equal(await page.evaluate(() => localStorage.getItem('dormel.lang')), 'en');
    assert.deepEqual(page.errors, []);
    await page.context().close();

    assert.equal(await (await fetch(BASE + '/api/settings')).text(), settingsBefore, 'the language is not a setting');
  });

  test('no English in the Arabic page, in every view and dialog; known program texts in Arabic', async () => {
    const empty = status({ today: null, windows: null, next: null, source: '', sourceNote: '', warnings: null,
      warningCodes: null });
    for (const record of [status(), muted(), empty]) {
      const page = await pageWith(record, { width: 1280, height: 800 });
      for (const view of VIEWS) {
        await openView(page, view);
        assert.deepEqual(await page.evaluate(latinTexts), [], `${view} view`);
      }
      for (const kind of ['privacy', 'terms', 'support']) {
        await page.click(`[data-modal="${kind}"]`);
        await page.locator('#modalBody > *').first().waitFor();
        assert.deepEqual(await page.evaluate(latinTexts), [], `${kind} dialog`);
        await page.click('#modalClose');
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }

    const page = await pageWith(status());
    const warnings = await page.locator('#warnings .warning').allTextContents();
    assert.equal(warnings.length, 6);
    for (const w of warnings.slice(0, 3)) assert.match(w, /^[^A-Za-z]+$/);
    assert.match(warnings[2], /1\D*يونيو/, 'the coming month by its Arabic name');
    assert.match(warnings[3], /^تعذّرت قراءة state\.json وحُفظ باسم state\.json\.unreadable-20250530T100000 — /);
    assert.match(warnings[4], /^تتعذّر الكتابة في events\.log \(Permission denied\) — /);
    assert.equal(warnings[5], UNKNOWN_WARNING, 'an unknown program text as the program wrote it');
    assert.equal(await text(page, '#sourceNote'), 'تقريب فلكي، وفق ممارسة \u2068الهيئة العامة للشؤون الإسلامية والأوقاف\u2069');
    assert.equal(await text(page, '#todayDate'), '\u206830\u2069 \u2068مايو\u2069 \u20682025\u2069 · \u20683\u2069 \u2068ذو الحجة\u2069 \u20681446\u2069 هـ');
    assert.equal(await page.locator('body').evaluate((b) => /[\u0660-\u0669\u06f0-\u06f9]/.test(b.innerText)), false,
      'Western digits');
    await page.context().close();
  });

  test('tabs, schedule rows and forms mirrored; the dial is not', async () => {
    const layout = async (locale) => {
      const page = await pageWith(status(), { locale, width: 1280, height: 800 });
      const tabs = await page.locator('.tab').evaluateAll((els) => els.map((el) => el.getBoundingClientRect().x));
      const row = await page.locator('.row[data-prayer="asr"]').evaluate((el) => ({
        name: el.querySelector('.row-name').getBoundingClientRect().x,
        time: el.querySelector('.row-time').getBoundingClientRect().x,
      }));
      const marks = await page.locator('#dial .mark-dot').evaluateAll((els) => els.map((el) => el.getAttribute('cx') + ',' + el.getAttribute('cy')));
      const maghrib = await page.locator('#dial .mark-label[data-prayer="maghrib"]').evaluate((el) => {
        const r = el.getBoundingClientRect();
        const m = document.getElementById('dial').getScreenCTM(); // drawing units to pixels
        return { left: (r.left - m.e) / m.a, text: el.textContent };
      });
      await openView(page, 'settings');
      const field = await page.locator('#setLead').evaluate((el) => ({
        label: el.labels[0].getBoundingClientRect().right, input: el.getBoundingClientRect().right,
      }));
      await page.context().close();
      return { tabs, row, marks, maghrib, field };
    };
    const en = await layout('en-US');
    const ar = await layout('ar-AE');

    assert.ok(increasing(en.tabs), 'English tabs run left to right');
    assert.ok(increasing([...ar.tabs].reverse()), 'Arabic tabs run right to left: ' + ar.tabs);
    assert.ok(en.row.name < en.row.time);
    assert.ok(ar.row.name > ar.row.time, 'the prayer name stands on the right');
    assert.ok(Math.abs(ar.field.label - ar.field.input) < 2, 'labels and fields aligned to the right');

    const page = await pageWith(status());
    await page.focus('#tab-dashboard');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await page.getAttribute('#tab-sources', 'aria-selected'), 'true', 'the left arrow goes on to the next tab');
    await page.context().close();

    assert.deepEqual(ar.marks, en.marks, 'each prayer at the same place on the dial');
    assert.equal(ar.maghrib.text, 'المغرب');
    assert.ok(ar.maghrib.left > 210 + 138, `maghrib, at 18:00, labelled outside the ring on the right: ${ar.maghrib.left}`);
  });

  test('times, dates and numbers read left to right inside Arabic text', async () => {
    const page = await pageWith(status({ snoozedUntil: iso(at(870)) }), { width: 390, height: 844 });
    assert.equal(await page.evaluate(() => document.documentElement.dir), 'rtl');
    const probes = [
      ['#clock', '14:00:00'],
      ['#statusPill', '14:30'],
      ['#nextTime', '15:40'],
      ['.row[data-prayer="maghrib"] .row-time', '18:00'],
      ['.row[data-prayer="maghrib"] .row-win', '17:59'],
      ['.row[data-prayer="maghrib"] .row-win', '18:03'],
    ];
    for (const probe of probes) {
      const xs = await page.evaluate(charXs, probe);
      assert.ok(xs && increasing(xs), `${probe[1]} in ${probe[0]}: ${xs}`);
    }
    assert.equal(await text(page, '#countdown'), 'بعد \u20681\u2069 س \u206840\u2069 د');
    // The range in the sentence reads from start to end, left to right.
    crafted.current = status();
    await page.evaluate(() => dormel.poll());
    assert.match(await text(page, '#statusLine'), /15:39–15:43/);
    const range = await page.evaluate(charXs, ['#statusLine', '15:39–15:43']);
    assert.ok(range && range[0] < range[range.length - 1], 'the window\'s start left of its end: ' + range);

    await openView(page, 'verify');
    const flagged = await page.locator('.verify-table td.flag').first().textContent();
    const cell = await page.evaluate(charXs, ['.verify-table td.flag', flagged]);
    assert.ok(increasing(cell), `a delta keeps its sign in front: ${flagged} ${cell}`);
    await openView(page, 'log');
    const at0 = (await page.locator('#logBody .log-at').first().textContent()).slice(0, 10);
    assert.ok(increasing(await page.evaluate(charXs, ['#logBody .log-at', at0])), 'a log date reads left to right');
    await page.context().close();
  });

  test('no sideways scroll at 320 px in either language and any theme, and Arabic in a real Arabic face', async () => {
    for (const [i, theme] of THEMES.entries()) {
      const page = await pageWith(status(), { locale: i % 2 ? 'ar-AE' : 'en-US', width: 320, height: 640 });
      await page.evaluate((id) => dormel.applyTheme(id), theme);
      for (const lang of ['first', 'other']) {
        if (lang === 'other') await page.click('#langSwitch');
        for (const view of VIEWS) {
          await openView(page, view);
          const { scroll, client, outside } = await page.evaluate(() => ({
            scroll: document.scrollingElement.scrollWidth,
            client: document.scrollingElement.clientWidth,
            outside: [...document.querySelectorAll('.tab, .btn, .lang-switch, .pill, .row, .badge')]
              .filter((el) => el.getClientRects().length && el.checkVisibility())
              .filter((el) => { const r = el.getBoundingClientRect(); return r.left < -0.5 || r.right > innerWidth + 0.5; })
              .map((el) => el.id || el.className),
          }));
          const where = `${theme}, ${await page.evaluate(() => document.documentElement.lang)}, ${view}`;
          assert.ok(scroll <= client, `${where}: content ${scroll} px wide`);
          assert.deepEqual(outside, [], where);
        }
      }
      await page.context().close();
    }

    const wide = await pageWith(status());
    for (const [width, height] of [[390, 844], [900, 500], [1280, 800], [1920, 1080]]) {
      await wide.setViewportSize({ width, height });
      for (const view of VIEWS) {
        await openView(wide, view);
        const [scroll, client] = await wide.evaluate(() => [document.scrollingElement.scrollWidth, document.scrollingElement.clientWidth]);
        assert.ok(scroll <= client, `Arabic at ${width}×${height}, ${view}: content ${scroll} px wide`);
      }
    }
    await wide.context().close();

    const page = await pageWith(status());
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument');
    // Texts that the once-a-second redraw leaves alone, so that the node asked about stays.
    for (const sel of ['#tab-settings', '#tab-verify', '[data-t="today"]', '#btnTest']) {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: sel });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      const names = fonts.map((f) => f.familyName).join(', ');
      assert.match(names, /Arabic|Segoe UI|Tahoma/, `${sel} drawn in ${names}`);
      assert.doesNotMatch(names, /DejaVu/, `${sel} falls back to ${names}`);
    }
    await page.context().close();
  });
});
