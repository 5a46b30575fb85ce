// Takes screenshots of the dashboard against the real program, in every theme at the three
// reference window sizes, for a person to look at. Run by hand after `npm ci` in tests/web:
//   node bench/web/screenshots.js [output folder]      (default /tmp/dormel-shots)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { BASE, Program, launchBrowser, openPage, waitForFirstStatus, sleep } = require('../../tests/web/harness');

const OUT = path.resolve(process.argv[2] || '/tmp/dormel-shots');
const SIZES = [[1280, 800], [900, 500], [390, 844]];
const THEMES = ['night', 'pearl', 'oasis', 'amber'];

(async () => {
  fs.mkdirSync(OUT, { recursive: true });
  // Shortly before dhuhr, so that the dial shows the next window and a running countdown.
  const at = process.env.AT || '2025-05-14 12:05:00';
  const program = new Program({ fakeTime: at });
  // The browser's clock runs from the same local time (the program's zone is +04:00).
  const browserAt = Date.parse(at.replace(' ', 'T') + '+04:00');
  let browser;
  try {
    await program.start();
    browser = await launchBrowser();
    for (const [width, height] of SIZES) {
      const page = await openPage(browser, { width, height, clock: 'from', at: browserAt });
      await page.goto(BASE + '/');
      await waitForFirstStatus(page);
      for (const theme of THEMES) {
        await page.evaluate((t) => dormel.applyTheme(t), theme);
        await sleep(300);
        const file = path.join(OUT, `${theme}-${width}x${height}.png`);
        await page.screenshot({ path: file, fullPage: true });
        console.log(file);
      }
      await page.context().close();
    }
  } finally {
    if (browser) await browser.close();
    await program.cleanup();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
