// Measures the dashboard against the real program: the browser's own script, layout and style time
// per once-a-second redraw over the run (redraws counted by the clock's changes), the script time
// of renderStatus timed inside the page, and the page's weight as transferred. Run by hand after
// `npm ci` in tests/web:
//   node bench/web/dashboard.js            (60 s of polling; DURATION=20 for a shorter run)
'use strict';

const { BASE, Program, launchBrowser, openPage, waitForFirstStatus, sleep } = require('../../tests/web/harness');

const SECONDS = Number(process.env.DURATION || 60);

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  return `n=${sorted.length} mean=${mean.toFixed(3)} ms median=${at(0.5).toFixed(3)} ms p95=${at(0.95).toFixed(3)} ms max=${sorted.at(-1).toFixed(3)} ms`;
}

(async () => {
  const program = new Program({ fakeTime: '2025-05-14 10:30:00' }); // away from any prayer window
  let browser;
  try {
    await program.start();
    browser = await launchBrowser();
    const page = await openPage(browser, { width: 1280, height: 800 });
    // Bytes on the wire: a body sent compressed counts at its compressed size.
    const weights = {};
    page.on('requestfinished', async (req) => {
      const url = new URL(req.url());
      weights[url.pathname] = (await req.sizes()).responseBodySize;
    });
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);

    // Count the redraws from inside the page: each one moves the clock on.
    await page.evaluate(() => {
      window.redraws = 0;
      new MutationObserver(() => window.redraws++).observe(document.getElementById('clock'), {
        subtree: true, childList: true, characterData: true,
      });
    });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const m0 = await metrics();
    await sleep(SECONDS * 1000);
    const m1 = await metrics();
    const redraws = await page.evaluate(() => window.redraws);

    const per = (name, scale = 1000) => ((m1[name] - m0[name]) * scale / redraws).toFixed(3);
    console.log(`dashboard redraw over ${SECONDS} s of polling at 1280x800 (${redraws} redraws)`);
    console.log(`  browser totals per redraw: script ${per('ScriptDuration')} ms, layout ${per('LayoutDuration')} ms, ` +
      `style ${per('RecalcStyleDuration')} ms, layouts ${per('LayoutCount', 1)}, style recalcs ${per('RecalcStyleCount', 1)}`);
    console.log(`  DOM nodes after the run: ${m1.Nodes}, JS heap used: ${(m1.JSHeapUsedSize / 1024).toFixed(0)} KiB`);

    // The same redraw 300 times in a row, each followed by the style and layout it causes: less
    // noisy than the polled figures on a busy machine.
    const loop = await page.evaluate(() => {
      const script = [];
      const withLayout = [];
      for (let i = 0; i < 300; i++) {
        const t0 = performance.now();
        dormel.renderStatus(dormel.state.lastStatus);
        const t1 = performance.now();
        void document.body.offsetHeight; // style and layout now
        const t2 = performance.now();
        script.push(t1 - t0);
        withLayout.push(t2 - t0);
      }
      return { script, withLayout };
    });
    console.log(`  back-to-back redraws, script only: ${summary(loop.script)}`);
    console.log(`  back-to-back redraws, with style and layout: ${summary(loop.withLayout)}`);

    // The support dialog loads the QR images; open it to weigh them too.
    await page.getByRole('button', { name: '♥ Donate' }).click();
    await page.locator('.coin-card').last().scrollIntoViewIfNeeded();
    await page.waitForFunction(() => [...document.querySelectorAll('.coin-card img')].every((i) => i.complete && i.naturalWidth > 0));
    await sleep(300);
    const files = Object.entries(weights).filter(([p]) => !p.startsWith('/api/'));
    const pageFiles = files.filter(([p]) => !p.startsWith('/donate/'));
    const images = files.filter(([p]) => p.startsWith('/donate/'));
    const total = (list) => list.reduce((a, [, n]) => a + n, 0);
    console.log(`  page weight: ${total(pageFiles)} bytes (${pageFiles.map(([p, n]) => `${p} ${n}`).join(', ')})`);
    console.log(`  QR images: ${total(images)} bytes in ${images.length} files`);
  } finally {
    await browser?.close();
    await program.cleanup();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
