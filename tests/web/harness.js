// Runs the real program and a real headless Chromium for the dashboard tests.
'use strict';

const { chromium } = require('playwright-core');
const { before, after } = require('node:test');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.resolve(__dirname, '../..');
const BIN = process.env.DORMEL_BIN || path.join(ROOT, 'build/dormel');
const BASE = 'http://127.0.0.1:8091';
const TZ = 'Asia/Dubai';

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function portAnswers(port) {
  return new Promise((resolve) => {
    const sock = net.connect(port, '127.0.0.1');
    sock.once('connect', () => { sock.destroy(); resolve(true); });
    sock.once('error', () => resolve(false));
  });
}

function fakeTimeLibrary() {
  for (const dir of fs.readdirSync('/usr/lib')) {
    const lib = path.join('/usr/lib', dir, 'faketime', 'libfaketimeMT.so.1');
    if (fs.existsSync(lib)) return lib;
  }
  throw new Error('libfaketime is not installed (package faketime)');
}

// The program with a data folder, autostart folder and PulseAudio server of its own, and an
// xdg-open that only records its arguments. `fakeTime` ("2025-05-30 10:00:00", local time in
// the program's zone) sets its clock to that time at start; it runs on from there. `tz` is the
// computer's time zone (Asia/Dubai unless named).
class Program {
  constructor({ fakeTime, tz = TZ } = {}) {
    this.fakeTime = fakeTime;
    this.tz = tz;
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'dormel-web-'));
    this.dataDir = path.join(this.dir, 'local', 'Dormel');
    this.output = '';
    this.proc = null;
    this.exited = null;
  }

  async start() {
    if (!fs.existsSync(BIN)) throw new Error(`${BIN} does not exist: build the program first`);
    if (await portAnswers(8091)) throw new Error('127.0.0.1:8091 is already taken by another process');
    const d = this.dir;
    for (const sub of ['local', 'config', 'home', 'bin']) fs.mkdirSync(path.join(d, sub), { recursive: true });
    fs.writeFileSync(path.join(d, 'bin', 'xdg-open'), `#!/bin/sh\necho "$@" >> '${d}/xdg-open.log'\n`, { mode: 0o755 });
    if (!this.pulse) {
      execFileSync('bash', [path.join(ROOT, 'tests/support/pulse-server.sh'), 'start', path.join(d, 'pulse')], { stdio: 'ignore' });
      this.pulse = true;
    }

    const env = {
      PATH: path.join(d, 'bin') + ':' + process.env.PATH,
      HOME: path.join(d, 'home'),
      LOCALAPPDATA: path.join(d, 'local'),
      XDG_CONFIG_HOME: path.join(d, 'config'),
      PULSE_SERVER: 'unix:' + path.join(d, 'pulse', 'native'),
      TZ: this.tz,
      LANG: 'C.UTF-8',
    };
    if (this.fakeTime) {
      // libfaketime in the process itself (the faketime wrapper would stand between the program
      // and its signals): the wall clock starts at the given time and runs on; the monotonic
      // clocks, which the program's sleeps and waits use, stay real.
      env.LD_PRELOAD = fakeTimeLibrary();
      env.FAKETIME = '@' + this.fakeTime;
      env.FAKETIME_DONT_FAKE_MONOTONIC = '1';
    }
    this.proc = spawn(BIN, [], { env, cwd: d, stdio: ['ignore', 'pipe', 'pipe'] });
    this.proc.stdout.on('data', (b) => { this.output += b; });
    this.proc.stderr.on('data', (b) => { this.output += b; });
    this.exited = new Promise((resolve) => this.proc.once('exit', (code, signal) => resolve({ code, signal })));
    let gone = false;
    this.exited.then(() => { gone = true; });

    for (let i = 0; i < 150; i++) {
      if (gone) throw new Error('the program ended at start:\n' + this.output);
      try {
        const res = await fetch(BASE + '/api/status');
        if (res.ok) return this;
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    throw new Error('the program did not answer within 15 s:\n' + this.output);
  }

  async status() {
    const res = await fetch(BASE + '/api/status');
    return res.json();
  }

  // Ends the program the way a session does (SIGTERM) and waits for it.
  async stop() {
    if (!this.proc || this.proc.exitCode !== null || this.proc.signalCode !== null) return this.exited;
    this.proc.kill('SIGTERM');
    const timer = setTimeout(() => this.proc.kill('SIGKILL'), 10000);
    const result = await this.exited;
    clearTimeout(timer);
    return result;
  }

  async cleanup() {
    await this.stop();
    if (this.pulse) {
      execFileSync('bash', [path.join(ROOT, 'tests/support/pulse-server.sh'), 'stop', path.join(this.dir, 'pulse')], { stdio: 'ignore' });
    }
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

// Chromium as installed by Debian. Playwright gives every launch a fresh temporary profile
// (its own --user-data-dir) and removes it on close.
function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
}

// A page in a context of its own, in the program's time zone (`tz`, Asia/Dubai unless named), with
// `locale` as the browser's preferred language. `clock`: 'paused' stops the
// browser's clock and its timers at `at`; 'from' lets the clock run on from `at`. Script errors of
// the page are collected in page.errors.
async function openPage(browser, { width = 1280, height = 800, clock, at, locale = 'en-US', tz = TZ } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, timezoneId: tz, locale });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  if (clock === 'paused') {
    await page.clock.install({ time: at - 60000 }); // no timers yet: the jump fires nothing
    await page.clock.pauseAt(at);
  }
  if (clock === 'from') await page.clock.install({ time: at });
  if (process.env.DORMEL_WEB_DIR) await servePageFrom(page, process.env.DORMEL_WEB_DIR);
  return page;
}

// DORMEL_WEB_DIR names a folder whose index.html, scripts (app.js, or the modules under js/) and
// app.css stand in for the program's own, so that the suite can be run against another version
// of the page (such as an older one). Other requests go to the program.
async function servePageFrom(page, dir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  await page.route(/^http:\/\/127\.0\.0\.1:8091\/(index\.html|app\.css|app\.js|js\/[\w-]+\.js)?$/, (route) => {
    const name = new URL(route.request().url()).pathname.slice(1) || 'index.html';
    const file = path.join(dir, name);
    if (!fs.existsSync(file)) return route.continue();
    return route.fulfill({ status: 200, contentType: types[path.extname(name)] + '; charset=utf-8', body: fs.readFileSync(file) });
  });
}

// Serves `get()` (called anew on every poll) as the body of /api/status.
async function craftStatus(page, get) {
  await page.route('**/api/status', (route) => route.fulfill({
    status: 200, contentType: 'application/json', body: JSON.stringify(get()) + '\n',
  }));
}

// Waits until the page shows the first status (the clock has left its start value).
async function waitForFirstStatus(page) {
  await page.waitForFunction(() => !['--:--:--', ''].includes(document.getElementById('clock').textContent), null, { polling: 50 });
}

const text = (page, sel) => page.locator(sel).textContent();

// The program and a browser for one suite: started before its tests (`setUp` runs once the
// program answers, before the browser starts) and ended after them.
function suiteWithProgram(options, setUp) {
  const suite = { program: null, browser: null };
  before(async () => {
    suite.program = new Program(options);
    await suite.program.start();
    if (setUp) await setUp(suite.program);
    suite.browser = await launchBrowser();
  });
  after(async () => {
    await suite.browser?.close();
    await suite.program?.cleanup();
  });
  return suite;
}

// Pages of the real program whose polls answer `crafted.current`, their clock standing still at
// `at`; `show` serves another record and redraws the page from it.
function craftedPages(suite, at) {
  const crafted = { current: null };
  crafted.pageWith = async (record, { locale, prepare, ...size } = {}) => {
    crafted.current = record;
    const page = await openPage(suite.browser, { ...size, locale, clock: 'paused', at });
    await craftStatus(page, () => crafted.current);
    if (prepare) await prepare(page);
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    return page;
  };
  crafted.show = async (page, record) => {
    crafted.current = record;
    await page.evaluate(() => dormel.poll());
  };
  return crafted;
}

module.exports = {
  ROOT, BASE, TZ, Program, launchBrowser, openPage, craftStatus, waitForFirstStatus, text, sleep,
  suiteWithProgram, craftedPages,
};
