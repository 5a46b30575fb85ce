// Accessibility of every view in every theme and both languages, against the real program with a
// May table uploaded (one day left out, one cell off) and its clock on a Friday just before asr,
// so that two prayers are past: axe-core's findings, the contrast of every visible text measured
// against the pixels behind it, the smallest font size at every window size, and the use of the
// room at the sizes where the schedule and the verification table used to hide their rows.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const { BASE, openPage, waitForFirstStatus, suiteWithProgram } = require('./harness');

const THEMES = ['night', 'pearl', 'oasis', 'amber'];
const LANGUAGES = [
  ['en', 'en-US'],
  ['ar', 'ar-AE'],
];
const SIZES = [
  [320, 640],
  [390, 844],
  [900, 500],
  [1280, 800],
  [1920, 1080],
];
// Each view: how it is opened and what shows once it has its content.
const VIEWS = [
  ['dashboard', '#tab-dashboard', '#schedule li'],
  ['sources', '#tab-sources', '#monthsList li'],
  ['verify', '#tab-verify', '#verifyBody table'],
  ['log', '#tab-log', '#logBody li'],
  ['settings', '#tab-settings', '#themeGrid .chip'],
  ['privacy', '[data-modal="privacy"]', '#modalBody .doc-sec'],
  ['terms', '[data-modal="terms"]', '#modalBody .doc-sec'],
  ['donate', '[data-modal="support"]', '#modalBody .support-none'],
];
const LEAST_CONTRAST = 4.5;
const LEAST_FONT_PX = 11;
const MISSING_DAY = 20;

const hm = (m) => String(Math.floor(m / 60)).padStart(2, '0') + ':' + String(m % 60).padStart(2, '0');

// May 2025 for Dubai, a few minutes off the calculation, without one day and with one isha far off.
function mayTable() {
  const rows = ['Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha'];
  for (let day = 1; day <= 31; day++) {
    if (day === MISSING_DAY) continue;
    const shift = Math.floor(day / 4);
    const isha = day === 15 ? 1250 : 1226 + shift;
    rows.push(
      [
        `2025-05-${String(day).padStart(2, '0')}`,
        hm(250 - shift),
        hm(330 - shift),
        hm(737),
        hm(940),
        hm(1146 + shift),
        hm(isha),
      ].join(','),
    );
  }
  return rows.join('\n') + '\n';
}

async function saveTheme(theme) {
  const settings = await (await fetch(BASE + '/api/settings')).json();
  const res = await fetch(BASE + '/api/settings', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ ...settings, theme }),
  });
  assert.ok(res.ok, 'settings: ' + (await res.text()));
}

// The visible texts of the page (of the open dialog alone while one is open): for each element
// with text of its own, the boxes of that text (cut to what its scrolling ancestors and the window
// show), its colour with the opacity it is drawn with, and its size in pixels on the screen.
function visibleTexts() {
  const parse = (value) => {
    const m =
      /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(value) ||
      /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.]+))?\)$/.exec(value);
    if (!m) return null;
    const scale = value.startsWith('color(') ? 255 : 1;
    return [Number(m[1]) * scale, Number(m[2]) * scale, Number(m[3]) * scale, m[4] === undefined ? 1 : Number(m[4])];
  };
  const modal = document.getElementById('modal');
  const scope = modal.hidden ? document.body : modal;
  const out = [];
  const walker = document.createTreeWalker(scope, NodeFilter.SHOW_ELEMENT);
  for (let el = walker.currentNode; el; el = walker.nextNode()) {
    const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
    if (own.length === 0 || ['SCRIPT', 'STYLE', 'TITLE', 'OPTION', 'SELECT'].includes(el.tagName)) continue;
    if (!el.checkVisibility({ visibilityProperty: true })) continue;
    if (el.closest(':disabled, [inert], [aria-hidden="true"]')) continue;
    const style = getComputedStyle(el);
    const isSvg = el instanceof SVGElement;
    const colour = parse(isSvg ? style.fill : style.color);
    if (!colour) continue;
    let alpha = colour[3] * (isSvg ? Number(style.fillOpacity) : 1);
    for (let a = el; a; a = a.parentElement) alpha *= Number(getComputedStyle(a).opacity);
    if (alpha === 0) continue;
    let clip = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
    // A box of its own (a badge, a button) draws its text inside its padding: a font's line box,
    // taller than the glyphs, may reach over that box's border, which is behind no letter.
    if (!isSvg && style.display !== 'inline') {
      const r = el.getBoundingClientRect();
      const inset = (side) => parseFloat(style[`border${side}Width`]) + parseFloat(style[`padding${side}`]);
      clip = {
        left: Math.max(clip.left, r.left + inset('Left')),
        top: Math.max(clip.top, r.top + inset('Top')),
        right: Math.min(clip.right, r.right - inset('Right')),
        bottom: Math.min(clip.bottom, r.bottom - inset('Bottom')),
      };
    }
    // A scrolling box clips its content at its padding edge: text scrolled under its border is
    // not seen.
    for (let a = el.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
      const r = a.getBoundingClientRect();
      const border = (side) => parseFloat(s[`border${side}Width`]);
      clip = {
        left: Math.max(clip.left, r.left + border('Left')),
        top: Math.max(clip.top, r.top + border('Top')),
        right: Math.min(clip.right, r.right - border('Right')),
        bottom: Math.min(clip.bottom, r.bottom - border('Bottom')),
      };
    }
    const rects = [];
    for (const node of own) {
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const r of range.getClientRects()) {
        const box = {
          left: Math.max(r.left, clip.left),
          top: Math.max(r.top, clip.top),
          right: Math.min(r.right, clip.right),
          bottom: Math.min(r.bottom, clip.bottom),
        };
        if (box.right - box.left >= 1 && box.bottom - box.top >= 1) rects.push(box);
      }
    }
    if (rects.length === 0) continue;
    const size = parseFloat(style.fontSize) * (isSvg ? el.getScreenCTM().a : 1);
    const name = el.id
      ? '#' + el.id
      : el.tagName.toLowerCase() +
        (el.getAttribute('class') ? '.' + el.getAttribute('class').trim().replace(/\s+/g, '.') : '');
    out.push({
      name: name + ' "' + el.textContent.trim().slice(0, 24) + '"',
      colour: [...colour.slice(0, 3), alpha],
      rects,
      size,
    });
  }
  return out;
}

// The lowest contrast of each text against the pixels behind it in `png` (the page with every text
// made transparent): the text's colour laid over each pixel of its boxes by its opacity, WCAG's
// ratio of the two; the ratio that all but the worst 5 % of the pixels reach.
async function contrasts(page, png, texts) {
  return page.evaluate(
    async ({ data, texts }) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + data;
      await img.decode();
      const canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0);
      const px = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      const channel = (c) => {
        const s = c / 255;
        return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
      };
      const luminance = (r, g, b) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
      return texts.map(({ name, colour: [r, g, b, a], rects }) => {
        const ratios = [];
        for (const box of rects) {
          for (let y = Math.floor(box.top); y < Math.min(Math.ceil(box.bottom), canvas.height); y++) {
            for (let x = Math.floor(box.left); x < Math.min(Math.ceil(box.right), canvas.width); x++) {
              const i = (y * canvas.width + x) * 4;
              const bg = [px[i], px[i + 1], px[i + 2]];
              const fg = luminance(a * r + (1 - a) * bg[0], a * g + (1 - a) * bg[1], a * b + (1 - a) * bg[2]);
              const back = luminance(...bg);
              ratios.push((Math.max(fg, back) + 0.05) / (Math.min(fg, back) + 0.05));
            }
          }
        }
        ratios.sort((x, y) => x - y);
        return { name, ratio: ratios[Math.floor(ratios.length * 0.05)] };
      });
    },
    { data: png.toString('base64'), texts },
  );
}

const HIDE_TEXT = `*, *::before, *::after { color: transparent !important; -webkit-text-fill-color: transparent !important;
  text-shadow: none !important; caret-color: transparent !important; }
svg text { fill: transparent !important; stroke: none !important; }`;

// The texts of the page whose contrast is below the least, each with its ratio.
async function lowContrast(page) {
  const texts = await page.evaluate(visibleTexts);
  const hide = await page.addStyleTag({ content: HIDE_TEXT });
  const png = await page.screenshot({ animations: 'disabled' });
  await hide.evaluate((el) => el.remove());
  return (await contrasts(page, png, texts))
    .filter((t) => !(t.ratio >= LEAST_CONTRAST))
    .map((t) => `${t.name} ${t.ratio.toFixed(2)}:1`);
}

async function axeFindings(page) {
  if (!(await page.evaluate(() => typeof window.axe !== 'undefined')))
    await page.addScriptTag({ path: require.resolve('axe-core') });
  const result = await page.evaluate(() =>
    window.axe.run(document, {
      resultTypes: ['violations'],
      rules: { 'label-content-name-mismatch': { enabled: true } },
    }),
  );
  return result.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.length }));
}

describe('accessibility: contrast, sizes, names and room in every view, theme and language', () => {
  const suite = suiteWithProgram({ fakeTime: '2025-05-30 13:58:30' }); // Friday: fajr and dhuhr are past

  before(async () => {
    const form = new FormData();
    form.append('file', new Blob([mayTable()]), 'dubai-may-2025.csv');
    const up = await fetch(BASE + '/api/upload', { method: 'POST', body: form });
    assert.ok(up.ok, 'upload: ' + (await up.text()));
  });

  async function load(locale, size = {}) {
    const now = Date.parse((await suite.program.status()).now);
    const page = await openPage(suite.browser, { ...size, clock: 'from', at: now, locale });
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    return page;
  }

  // The first start's question where the user prays, answered as a user would: the room the
  // views have is measured with the place confirmed.
  async function answerWhere(page) {
    if (!(await page.locator('#placePrompt').isVisible())) return;
    await page.click('#placePromptConfirm');
    await page.locator('#placePrompt').waitFor({ state: 'hidden' });
  }

  async function open(page, [, opener, shown]) {
    if (await page.locator('#modal').isVisible()) await page.keyboard.press('Escape');
    await page.click(opener);
    await page.locator(shown).first().waitFor();
  }

  for (const theme of THEMES) {
    for (const [lang, locale] of LANGUAGES) {
      test(`${theme}, ${lang}: axe finds nothing serious and every text reads at ${LEAST_CONTRAST}:1`, async (t) => {
        await saveTheme(theme);
        const page = await load(locale);
        assert.equal(await page.evaluate(() => document.body.dataset.theme || 'night'), theme);
        const serious = [];
        const low = [];
        for (const view of VIEWS) {
          await open(page, view);
          const found = await axeFindings(page);
          t.diagnostic(`${view[0]}: ${found.map((f) => `${f.id} ${f.impact} ×${f.nodes}`).join(', ') || 'none'}`);
          for (const f of found)
            if (['serious', 'critical'].includes(f.impact))
              serious.push(`${view[0]}: ${f.id} (${f.impact}, ${f.nodes})`);
          for (const l of await lowContrast(page)) low.push(`${view[0]}: ${l}`);
        }
        assert.ok(serious.length === 0 && low.length === 0, ['axe:', ...serious, 'contrast:', ...low].join('\n'));
        assert.deepEqual(page.errors, []);
        await page.context().close();
      });
    }
  }

  for (const [lang, locale] of LANGUAGES) {
    test(`${lang}: no text smaller than ${LEAST_FONT_PX} px at any size`, async () => {
      const page = await load(locale);
      const small = [];
      for (const [width, height] of SIZES) {
        await page.setViewportSize({ width, height });
        // The dial redraws its labels for its new size once its resize observer has seen it.
        await open(page, VIEWS[0]);
        await page.waitForFunction(() => {
          const r = document.getElementById('dial').getBoundingClientRect();
          return Math.abs(dormel.state.dialWidth - Math.min(r.width, r.height)) < 0.5;
        });
        for (const view of VIEWS) {
          await open(page, view);
          for (const { name, size } of await page.evaluate(visibleTexts)) {
            if (size < LEAST_FONT_PX - 0.01) small.push(`${width}x${height} ${view[0]}: ${name} ${size.toFixed(1)} px`);
          }
        }
      }
      assert.deepEqual(small, []);
      await page.context().close();
    });

    // A low window (and a lower one, where the rows cannot fit) shows every prayer of the schedule,
    // or says that the list goes on: a fade at its lower edge until it is scrolled to the end, and
    // the list itself a named stop of the keyboard, so that it can be scrolled without a mouse.
    test(`${lang}: in a low window the schedule shows all five prayers or a cue that it scrolls`, async (t) => {
      for (const [width, height] of [
        [900, 500],
        [900, 380],
      ]) {
        const page = await load(locale, { width, height });
        await answerWhere(page);
        const look = () =>
          page.evaluate(() => {
            const list = document.getElementById('schedule');
            const box = list.getBoundingClientRect();
            const name = document.getElementById(list.getAttribute('aria-labelledby'));
            return {
              rows: [...list.querySelectorAll('li')].map((li) => {
                const r = li.getBoundingClientRect();
                return [
                  li.dataset.prayer,
                  r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5 && r.bottom <= innerHeight,
                ];
              }),
              fade: parseFloat(getComputedStyle(list).getPropertyValue('--more-below')),
              mask: getComputedStyle(list).maskImage,
              focusable: list.tabIndex === 0,
              named: name ? name.textContent.trim() : '',
            };
          });
        // The fade is drawn from the list's scrolling on the frames after the rows came: wait for
        // those frames (or for all rows in view) before looking.
        await page
          .waitForFunction(
            () => {
              const list = document.getElementById('schedule');
              return (
                list.scrollHeight <= list.clientHeight ||
                parseFloat(getComputedStyle(list).getPropertyValue('--more-below')) > 0
              );
            },
            null,
            { timeout: 3000 },
          )
          .catch(() => {});
        const m = await look();
        const name = `${width}x${height}`;
        assert.deepEqual(
          m.rows.map(([p]) => p),
          ['fajr', 'dhuhr', 'asr', 'maghrib', 'isha'],
          name,
        );
        const hidden = m.rows.filter(([, inside]) => !inside).map(([p]) => p);
        t.diagnostic(`${name}: ${hidden.length ? hidden.join(', ') + ' below the fade' : 'all five in view'}`);
        assert.equal(
          m.fade > 0,
          hidden.length > 0,
          `${name}: fade ${m.fade} px with ${hidden.join(', ') || 'nothing'} out of view`,
        );
        if (hidden.length) {
          assert.match(m.mask, /linear-gradient/, name);
          assert.ok(m.focusable && m.named !== '', `${name}: the list can be reached by the keyboard, and is named`);
          await page.focus('#schedule');
          await page.keyboard.press('End');
          // Scrolled to its end (the key may scroll smoothly): isha in view and the fade gone.
          await page
            .waitForFunction(
              () => {
                const list = document.getElementById('schedule');
                const box = list.getBoundingClientRect();
                const isha = list.querySelector('li[data-prayer=isha]').getBoundingClientRect();
                const fade = parseFloat(getComputedStyle(list).getPropertyValue('--more-below'));
                return fade < 1 && isha.bottom <= box.bottom + 0.5 && isha.bottom <= innerHeight;
              },
              null,
              { timeout: 5000 },
            )
            .catch(() => {});
          const end = await look();
          assert.equal(end.rows.at(-1).join(), 'isha,true', `${name}: isha after scrolling to the end`);
          assert.ok(end.fade < 1, `${name}: a fade of ${end.fade} px at the end`);
        }
        await page.context().close();
      }
    });

    test(`${lang}: Verify shows the whole month at 1920x1080 and most of it at 1280x800`, async () => {
      for (const [width, height, least] of [
        [1920, 1080, 31],
        [1280, 800, 24],
      ]) {
        const page = await load(locale, { width, height });
        // The first start's one-time note, read and put away as a user would.
        if (await page.locator('#autostartNote').isVisible()) await page.click('#autostartNoteDismiss');
        await answerWhere(page);
        await open(
          page,
          VIEWS.find(([v]) => v === 'verify'),
        );
        const shown = await page.evaluate(() => {
          const panel = document.getElementById('panel-verify').getBoundingClientRect();
          const bottom = Math.min(panel.bottom, innerHeight);
          return [...document.querySelectorAll('.verify-table tbody tr')]
            .filter((tr) => {
              const r = tr.getBoundingClientRect();
              return r.top >= panel.top && r.bottom <= bottom + 0.5 && r.left >= 0 && r.right <= innerWidth;
            })
            .map((tr) => Number(tr.querySelector('th').textContent));
        });
        assert.ok(shown.length >= least, `${width}x${height}: days ${shown.join(' ')} in view, fewer than ${least}`);
        if (least === 31)
          assert.deepEqual(
            shown.sort((a, b) => a - b),
            Array.from({ length: 31 }, (_, i) => i + 1),
          );
        await page.context().close();
      }
    });
  }
});
