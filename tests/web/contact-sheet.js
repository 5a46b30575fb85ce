// Screenshots of every view of the dashboard at every size, against the real program, into one
// folder with a contact sheet (sheet.html and sheet.png) for a reviewer to look through.
//
//   unshare -n sh -c 'ip link set lo up; node tests/web/contact-sheet.js [folder] [theme] [language]'
//
// The folder defaults to build/contact-sheet; the theme (night, pearl, oasis, amber) to night; the
// language (en, ar) to en, given as the browser's preferred language.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { ROOT, BASE, Program, launchBrowser, openPage, waitForFirstStatus } = require('./harness');

const SIZES = [[320, 640], [390, 844], [900, 500], [1280, 800], [1920, 1080]];
const VIEWS = [
  ['dashboard', (page) => page.click('#tab-dashboard')],
  ['sources', (page) => page.click('#tab-sources')],
  ['verify', (page) => page.click('#tab-verify')],
  ['log', (page) => page.click('#tab-log')],
  ['settings', (page) => page.click('#tab-settings')],
  ['donate', (page) => page.click('[data-modal="support"]')],
];
const LOCALES = { en: 'en-US', ar: 'ar-AE' };

const hm = (m) => String(Math.floor(m / 60)).padStart(2, '0') + ':' + String(m % 60).padStart(2, '0');

// A May 2025 table a few minutes off the calculation, with one damaged cell for Verify to flag.
function mayTable() {
  const rows = ['Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha'];
  for (let day = 1; day <= 31; day++) {
    const shift = Math.floor(day / 4);
    const isha = day === 15 ? 1250 : 1226 + shift;
    rows.push([`2025-05-${String(day).padStart(2, '0')}`, hm(250 - shift), hm(330 - shift), hm(737), hm(940), hm(1146 + shift), hm(isha)].join(','));
  }
  return rows.join('\n') + '\n';
}

async function seed(theme) {
  const form = new FormData();
  form.append('file', new Blob([mayTable()]), 'dubai-may-2025.csv');
  const up = await fetch(BASE + '/api/upload', { method: 'POST', body: form });
  if (!up.ok) throw new Error('upload: ' + (await up.text()));
  const settings = await (await fetch(BASE + '/api/settings')).json();
  const saved = await fetch(BASE + '/api/settings', {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ ...settings, theme }),
  });
  if (!saved.ok) throw new Error('settings: ' + (await saved.text()));
}

function sheetHtml(shots) {
  const cells = shots.map(({ file, view, width, height }) =>
    `<figure><img src="${file}" width="${Math.round(width / 2)}"><figcaption>${view} ${width}×${height}</figcaption></figure>`);
  return `<!doctype html><meta charset="utf-8"><title>Dormel contact sheet</title>
<style>body{margin:16px;background:#222;color:#ddd;font:13px sans-serif}
.grid{display:flex;flex-wrap:wrap;gap:16px;align-items:flex-start}figure{margin:0}img{display:block;border:1px solid #555}</style>
<div class="grid">${cells.join('\n')}</div>\n`;
}

async function main() {
  const out = path.resolve(process.argv[2] || path.join(ROOT, 'build/contact-sheet'));
  const theme = process.argv[3] || 'night';
  const locale = LOCALES[process.argv[4] || 'en'];
  if (!locale) throw new Error('language: one of ' + Object.keys(LOCALES).join(', '));
  fs.mkdirSync(out, { recursive: true });
  const program = new Program({ fakeTime: '2025-05-30 13:58:30' }); // a Friday, just before asr's window
  await program.start();
  const browser = await launchBrowser();
  const shots = [];
  try {
    await seed(theme);
    const now = Date.parse((await program.status()).now);
    for (const [width, height] of SIZES) {
      for (const [view, open] of VIEWS) {
        const page = await openPage(browser, { width, height, clock: 'from', at: now, locale });
        await page.goto(BASE + '/');
        await waitForFirstStatus(page);
        await open(page);
        await page.waitForTimeout(400);
        const file = `${view}-${width}x${height}.png`;
        await page.screenshot({ path: path.join(out, file) });
        shots.push({ file, view, width, height });
        await page.context().close();
      }
    }
    fs.writeFileSync(path.join(out, 'sheet.html'), sheetHtml(shots));
    const sheet = await browser.newPage({ viewport: { width: 2400, height: 1000 } });
    await sheet.goto('file://' + path.join(out, 'sheet.html'));
    await sheet.screenshot({ path: path.join(out, 'sheet.png'), fullPage: true });
    await sheet.close();
  } finally {
    await browser.close();
    await program.cleanup();
  }
  console.log(`${shots.length} screenshots and sheet.html, sheet.png in ${out}`);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
