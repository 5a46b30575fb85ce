// Dashboard measures against the real program in headless Chromium:
//   - script time of one once-a-second redraw (renderStatus on a real status), median and p95;
//   - script time per second of the live page as Chromium counts it (poll, parse and redraw);
//   - page weight: every file the page loads to start (index.html, its modules, app.css; the API
//     and the donate images apart), counted as transferred: a body sent gzip-compressed counts
//     at its compressed size. The files' own sizes are given beside it;
//   - time to first meaningful paint: from navigation to the first status on screen.
//
//   unshare -n sh -c 'ip link set lo up; node bench/web/measure.js'
// Needs build/dormel and the browser tests' node_modules (cd tests/web && npm ci).
'use strict';

const path = require('node:path');
const { BASE, Program, launchBrowser, openPage, waitForFirstStatus } = require(path.join(__dirname, '../../tests/web/harness'));

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

async function redrawTimes(browser) {
  const page = await openPage(browser, { width: 1280, height: 800 });
  await page.goto(BASE + '/');
  await waitForFirstStatus(page);
  const times = await page.evaluate(async () => {
    const st = await dormel.api('/api/status');
    const out = [];
    for (let i = 0; i < 400; i++) {
      const t0 = performance.now();
      dormel.renderStatus(st);
      out.push(performance.now() - t0);
      if (i % 20 === 0) await new Promise((r) => requestAnimationFrame(r));
    }
    return out.slice(50); // warm
  });
  await page.context().close();
  return times;
}

async function scriptPerSecond(browser) {
  const page = await openPage(browser, { width: 1280, height: 800 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(BASE + '/');
  await waitForFirstStatus(page);
  await page.waitForTimeout(2000);
  const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const a = await metric();
  const seconds = 10;
  await page.waitForTimeout(seconds * 1000);
  const b = await metric();
  await page.context().close();
  return {
    scriptMsPerSecond: ((b.ScriptDuration - a.ScriptDuration) * 1000) / seconds,
    layoutMsPerSecond: ((b.LayoutDuration - a.LayoutDuration) * 1000) / seconds,
    styleMsPerSecond: ((b.RecalcStyleDuration - a.RecalcStyleDuration) * 1000) / seconds,
  };
}

async function pageWeight(browser) {
  const page = await openPage(browser, { width: 1280, height: 800 });
  const finished = [];
  page.on('requestfinished', (req) => finished.push(req));
  await page.goto(BASE + '/');
  await waitForFirstStatus(page);
  await page.waitForLoadState('networkidle');
  const files = {};
  let sent = 0;
  let written = 0;
  for (const req of finished) {
    const name = new URL(req.url()).pathname;
    if (name.startsWith('/api/') || name.startsWith('/donate/')) continue;
    const res = await req.response();
    const wire = (await req.sizes()).responseBodySize;
    const size = (await res.body()).length;
    files[name] = { sent: wire, size, encoding: res.headers()['content-encoding'] || 'identity' };
    sent += wire;
    written += size;
  }
  await page.context().close();
  return { files, sent, written };
}

async function firstPaint(browser) {
  const runs = [];
  for (let i = 0; i < 7; i++) {
    const page = await openPage(browser, { width: 1280, height: 800 });
    await page.addInitScript(() => {
      new MutationObserver((_, obs) => {
        const clock = document.getElementById('clock');
        if (clock && clock.textContent !== '--:--:--') {
          window.firstStatusAt = performance.now();
          obs.disconnect();
        }
      }).observe(document, { subtree: true, childList: true, characterData: true });
    });
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    await page.waitForFunction(() => window.firstStatusAt !== undefined);
    runs.push(await page.evaluate(() => ({
      fcp: (performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime,
      status: window.firstStatusAt,
    })));
    await page.context().close();
  }
  // Chromium may report no contentful paint for a page that painted before the entry was read.
  const fcps = runs.map((r) => r.fcp).filter((v) => typeof v === 'number');
  return { fcp: fcps.length ? quantile(fcps, 0.5) : NaN, firstStatus: quantile(runs.map((r) => r.status), 0.5) };
}

async function main() {
  const program = new Program({ fakeTime: '2025-05-30 13:58:30' });
  await program.start();
  const browser = await launchBrowser();
  try {
    const redraw = await redrawTimes(browser);
    console.log(`redraw (renderStatus): median ${quantile(redraw, 0.5).toFixed(3)} ms, p95 ${quantile(redraw, 0.95).toFixed(3)} ms (${redraw.length} runs)`);
    const live = await scriptPerSecond(browser);
    console.log(`live page per second: script ${live.scriptMsPerSecond.toFixed(2)} ms, style ${live.styleMsPerSecond.toFixed(2)} ms, layout ${live.layoutMsPerSecond.toFixed(2)} ms`);
    const weight = await pageWeight(browser);
    for (const [name, f] of Object.entries(weight.files)) console.log(`  ${name}: ${f.sent} bytes sent (${f.encoding}), ${f.size} bytes as written`);
    console.log(`page weight: ${weight.sent} bytes transferred (${(weight.sent / 1024).toFixed(1)} KiB) in ${Object.keys(weight.files).length} files; ${weight.written} bytes as written (${(weight.written / 1024).toFixed(1)} KiB)`);
    const paint = await firstPaint(browser);
    console.log(`first contentful paint ${paint.fcp.toFixed(0)} ms, first status on screen ${paint.firstStatus.toFixed(0)} ms (median of 7)`);
  } finally {
    await browser.close();
    await program.cleanup();
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
