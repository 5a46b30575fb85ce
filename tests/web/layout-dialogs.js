// Layout, dialogs, the support channels and the failure paths of the views, against the real
// program with its clock (and the browser's) started on an ordinary Wednesday morning, away from
// any prayer window and from the end of the month.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { BASE, openPage, waitForFirstStatus, text, suiteWithProgram } = require('./harness');

describe('dashboard layout, dialogs and settings failures', () => {
  const suite = suiteWithProgram({ fakeTime: '2025-05-14 10:30:00' });

  async function load(size, prepare) {
    const now = Date.parse((await suite.program.status()).now);
    const page = await openPage(suite.browser, { ...size, clock: 'from', at: now });
    if (prepare) await prepare(page);
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    return page;
  }

  test('the dial and the page fit the window', async () => {
    const cases = [
      // width, height, least share of the dial panel's shorter side that the dial fills, page may
      // scroll vertically, tab bar below the brand, one column
      [1920, 1080, 0.75, false, false, false],
      [1280, 800, 0.7, false, false, false],
      [900, 500, 0.7, false, true, false],
      [390, 844, 0.9, true, true, true],
    ];
    for (const [width, height, dial, scrolls, tabsBelow, oneColumn] of cases) {
      const page = await load({ width, height });
      const m = await page.evaluate(() => {
        const box = (sel) => document.querySelector(sel).getBoundingClientRect();
        const doc = document.documentElement;
        return {
          // The drawing keeps its aspect inside its box: its side is the box's shorter one.
          dial: Math.min(box('#dial').width, box('#dial').height),
          panel: Math.min(box('.dial-panel').width, box('.dial-panel').height),
          vScroll: doc.scrollHeight > innerHeight,
          hScroll: doc.scrollWidth > innerWidth,
          tabsBelow: box('.tabs').top >= box('.brand').bottom,
          oneColumn: box('.sched-panel').top >= box('.dial-panel').bottom,
          buttonsInside: box('#btnTest').bottom <= box('.dial-panel').bottom,
          legendInside: box('.dial-legend').bottom <= box('.dial-panel').bottom,
          // The legend's words under no button.
          legendCovered: [...document.querySelectorAll('.dial-panel .btn')]
            .filter((b) => b.checkVisibility({ visibilityProperty: true }))
            .map((b) => b.getBoundingClientRect())
            .some((r) => {
              const l = box('.dial-legend');
              return r.left < l.right && r.right > l.left && r.top < l.bottom && r.bottom > l.top;
            }),
        };
      });
      const name = `${width}x${height}`;
      assert.ok(m.dial >= dial * m.panel, `${name}: dial ${m.dial} px in a panel of ${m.panel} px`);
      assert.equal(m.vScroll, scrolls, `${name}: vertical page scroll`);
      assert.equal(m.hScroll, false, `${name}: horizontal page scroll`);
      assert.equal(m.tabsBelow, tabsBelow, `${name}: tab bar below the brand`);
      assert.equal(m.oneColumn, oneColumn, `${name}: one column`);
      assert.ok(m.buttonsInside, `${name}: dial buttons inside their panel`);
      assert.ok(m.legendInside, `${name}: the dial's legend inside its panel`);
      assert.equal(m.legendCovered, false, `${name}: a button over the dial's legend`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  });

  test('dialogs open from the footer and close on Escape, backdrop, ✕ and Close', async () => {
    const page = await load();
    const modal = page.locator('#modal');
    const open = async (label) => {
      await page.getByRole('button', { name: label, exact: true }).click();
      assert.ok(await modal.isVisible(), label);
    };
    assert.ok(await modal.isHidden());
    await page.keyboard.press('Escape'); // nothing open: nothing happens
    assert.ok(await modal.isHidden());

    await open('Privacy');
    assert.equal(await text(page, '#modalTitle'), 'Privacy policy');
    await page.locator('#modalBody .doc-sec').first().waitFor(); // the texts are fetched on first use
    assert.equal(await page.locator('#modalBody .doc-sec').count(), 6);
    await page.keyboard.press('Escape');
    assert.ok(await modal.isHidden());

    await open('Terms of use');
    assert.equal(await text(page, '#modalTitle'), 'Terms of use');
    await page.locator('#modalBody .doc-sec h3').first().waitFor();
    const heads = await page.locator('#modalBody .doc-sec h3').allTextContents();
    assert.deepEqual(
      heads.map((h) => h.split('.')[0]),
      ['1', '2', '3', '4', '5', '6', '7', '8', '9'],
    );
    await page.locator('#modal .modal-box').click({ position: { x: 30, y: 30 } }); // inside the box: stays
    assert.ok(await modal.isVisible());
    await page.mouse.click(8, 8); // the dimmed backdrop
    assert.ok(await modal.isHidden());

    await open('♥ Donate');
    assert.equal(await text(page, '#modalTitle'), 'Support Dormel');
    await page.locator('#modalBody').evaluate((b) => {
      b.scrollTop = b.scrollHeight;
    });
    await page.locator('#modalX').click();
    assert.ok(await modal.isHidden());
    await open('♥ Donate');
    assert.equal(await page.locator('#modalBody').evaluate((b) => b.scrollTop), 0);
    await page.getByRole('button', { name: 'Close', exact: true }).click();
    assert.ok(await modal.isHidden());
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('with no way to give set up, Donate says so in one sentence and shows no image', async () => {
    const page = await load();
    await page.getByRole('button', { name: '♥ Donate' }).click();
    await page.locator('#modalBody .support-none').waitFor();
    assert.equal(
      await text(page, '#modalBody .support-none'),
      'No way to donate has been set up in this copy of Dormel yet.',
    );
    assert.equal(
      await page.locator('#modalBody img, #modalBody .coin-card, #modalBody .card-pay, #modalBody .caution').count(),
      0,
    );
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('only the ways to give that are set up are shown, each one usable', async () => {
    const original = fs.readFileSync(path.join(__dirname, '..', '..', 'web', 'js', 'support.js'), 'utf8');
    const address = 'bc1qdormeltest0example0address0000000000';
    const configured = original
      .replace('"cardUrl": ""', '"cardUrl": "https://donate.example/dormel"')
      .replace(/("symbol": "BTC".*?"address": )""/, `$1"${address}"`);
    assert.notEqual(configured, original);
    // The page's own support data, with a card page and one address set, as a copy that has them.
    const page = await load({}, (p) =>
      p.route('**/js/support.js', (route) => route.fulfill({ contentType: 'text/javascript', body: configured })),
    );
    await page.getByRole('button', { name: '♥ Donate' }).click();
    await page.locator('.coin-card').first().waitFor();
    const cards = await page.locator('.coin-card').evaluateAll((els) =>
      els.map((c) => ({
        symbol: c.querySelector('.coin-badge').textContent,
        address: c.querySelector('.coin-addr').textContent,
        copyDisabled: c.querySelector('button').disabled,
        src: c.querySelector('img').getAttribute('src'),
      })),
    );
    assert.deepEqual(cards, [{ symbol: 'BTC', address, copyDisabled: false, src: 'donate/c1.jpeg' }]);
    assert.equal(await page.locator('.card-pay').getAttribute('href'), 'https://donate.example/dormel');
    assert.equal(await page.locator('#modalBody .support-none').count(), 0);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('the toast shows a notice and hides it 2.2 s after the latest call', async () => {
    const page = await openPage(suite.browser, { clock: 'paused', at: Date.parse('2025-05-30T14:00:00+04:00') });
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    const shown = () => page.evaluate(() => document.getElementById('toast').classList.contains('show'));
    await page.evaluate(() => dormel.toast('BTC address copied'));
    assert.equal(await text(page, '#toast'), 'BTC address copied');
    assert.ok(await shown());
    await page.clock.runFor(1500);
    await page.evaluate(() => dormel.toast('ETH address copied'));
    await page.clock.runFor(2000);
    assert.ok(await shown(), 'a new call restarts the time');
    assert.equal(await text(page, '#toast'), 'ETH address copied');
    await page.clock.runFor(300);
    assert.ok(!(await shown()));
    await page.context().close();
  });

  test('the autostart label names what the host platform does', async () => {
    const linux = await load();
    await linux.getByRole('tab', { name: 'Settings' }).click();
    assert.equal(
      await text(linux, '#autostartLabel'),
      'Start Dormel when you log in (adds an entry to your autostart folder — no admin rights needed)',
    );
    await linux.context().close();

    const windows = await load({}, (page) =>
      page.addInitScript(() => {
        Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'Win32' });
        Object.defineProperty(Navigator.prototype, 'userAgentData', { get: () => ({ platform: 'Windows' }) });
      }),
    );
    assert.equal(
      await text(windows, '#autostartLabel'),
      'Start Dormel with Windows (adds a shortcut to your Startup folder — no admin rights needed)',
    );
    await windows.context().close();
  });

  test('a search the program does not answer says so, and the place saved stays', async () => {
    const page = await load({}, (p) => p.route('**/api/places?*', (route) => route.abort()));
    await page.getByRole('tab', { name: 'Settings' }).click();
    await page.waitForFunction(() => document.getElementById('placeSearch').value === 'Dubai, UAE');
    await page.fill('#placeSearch', 'mecca');
    await page.waitForFunction(() => !document.getElementById('placeList').hidden);
    assert.deepEqual(await page.locator('#placeList [role=option]').allTextContents(), [
      'Could not search: Dormel is not running or not reachable.',
    ]);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    assert.equal(await page.inputValue('#placeSearch'), 'Dubai, UAE');
    await page.getByRole('button', { name: 'Save settings' }).click();
    await page.waitForFunction(() => document.getElementById('settingsMsg').textContent !== '');
    assert.equal(await text(page, '#settingsMsg'), 'Saved.');
    // An edit after the answer makes it stale: it goes.
    await page.fill('#setLead', '3');
    assert.equal(await text(page, '#settingsMsg'), '');
    await page.context().close();
  });

  test('a theme the page does not know shows night, with the Night chip selected', async () => {
    // The program reads its settings file at start only.
    await suite.program.stop();
    fs.writeFileSync(path.join(suite.program.dataDir, 'settings.json'), '{\n  "theme": "sepia"\n}');
    await suite.program.start();
    try {
      const page = await load();
      assert.equal(await page.evaluate(() => document.body.hasAttribute('data-theme')), false);
      await page.getByRole('tab', { name: 'Settings' }).click();
      await page.waitForFunction(() => document.querySelector('.chip[aria-pressed="true"]'));
      assert.deepEqual(await page.locator('.chip[aria-pressed="true"]').allTextContents(), ['Night']);
      assert.deepEqual(await page.locator('.chip').allTextContents(), ['Night', 'Pearl', 'Oasis', 'Amber']);
      await page.context().close();
    } finally {
      await suite.program.stop();
      fs.rmSync(path.join(suite.program.dataDir, 'settings.json'));
      await suite.program.start();
    }
  });

  test('views that fail to load say so and the rest of the page goes on', async () => {
    const page = await load({}, async (p) => {
      for (const route of ['months', 'verify', 'log']) {
        await p.route(`**/api/${route}`, (r) => r.fulfill({ status: 500, contentType: 'text/plain', body: 'boom' }));
      }
    });
    const cases = [
      ['Sources', '#monthsList', 'Could not load tables: HTTP 500'],
      ['Verify', '#verifyBody', 'Could not verify: HTTP 500'],
      ['Log', '#logBody', 'Could not load log: HTTP 500'],
    ];
    for (const [tab, sel, msg] of cases) {
      await page.getByRole('tab', { name: tab }).click();
      await page.waitForFunction(([s, m]) => document.querySelector(s).textContent === m, [sel, msg]);
    }
    const before = await text(page, '#clock');
    await page.waitForFunction((was) => document.getElementById('clock').textContent !== was, before, {
      timeout: 5000,
    });
    assert.equal(await text(page, '#statusPill'), 'ARMED — CALCULATED TIMES', 'the status poll goes on');
    await page.context().close();
  });
});
