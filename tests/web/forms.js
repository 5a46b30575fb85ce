// Where the keyboard lands after the actions that change the view, what the first start says
// about itself (calculated times, the banner's upload, start-up with the session), and the
// settings form's ranges, help, reset and messages: against the real program on an ordinary
// Wednesday morning, in English and Arabic.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { BASE, openPage, waitForFirstStatus, text, suiteWithProgram, craftedPages } = require('./harness');
const { NOW, status } = require('./crafted-day');

const LANGS = [['en', 'en-US'], ['ar', 'ar-SA']];
const json = (body) => ({ status: 200, contentType: 'application/json', body: JSON.stringify(body) + '\n' });

async function api(path, body) {
  const res = await fetch(BASE + path, body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

// What has the keyboard: the element's id, or its tag and the id of the view it is in.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return 'body';
  if (el.id) return el.id;
  const panel = el.closest('.tabpanel');
  return el.tagName.toLowerCase() + (panel ? ' in ' + panel.id : '');
});

const WINDOWS_HOST = () => {
  Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'Win32' });
  Object.defineProperty(Navigator.prototype, 'userAgentData', { get: () => ({ platform: 'Windows' }) });
};

describe('dashboard: focus after actions, the first start, and the settings form', () => {
  const suite = suiteWithProgram({ fakeTime: '2025-05-14 10:30:00' }); // no table, calculated times
  const crafted = craftedPages(suite, NOW);

  // The real program's page, its clock running from the program's; `locale` chooses the language.
  async function load({ locale = 'en-US', prepare, context } = {}) {
    const now = Date.parse((await suite.program.status()).now);
    const page = context ? await context.newPage() : await openPage(suite.browser, { clock: 'from', at: now, locale });
    page.errors ??= [];
    if (context) page.on('pageerror', (e) => page.errors.push(e.message));
    if (prepare) await prepare(page);
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    return page;
  }

  // A button pressed from the keyboard.
  async function press(page, locator) {
    await locator.focus();
    await page.keyboard.press('Enter');
  }

  const settingsOpen = async (page) => {
    await page.locator('#tab-settings').click();
    await page.waitForFunction(() => document.getElementById('setLead').value !== '');
  };

  test('on calculated times the pill and the sentence under it say so; on an official table they do not', async () => {
    const st = await suite.program.status();
    assert.equal(st.source, 'calculated');
    const cases = {
      en: ['ARMED — CALCULATED TIMES', /^Will mute \d\d:\d\d–\d\d:\d\d for Dhuhr \(calculated times\)\.$/, 'ARMED', 'Will mute 15:39–15:43 for Asr.'],
      ar: ['جاهز — مواقيت محسوبة', /^سيُكتم \u2068\d\d:\d\d–\d\d:\d\d\u2069 لصلاة \u2068الظهر\u2069 \(مواقيت محسوبة\)\.$/, 'جاهز',
        'سيُكتم \u206815:39–15:43\u2069 لصلاة \u2068العصر\u2069.'],
    };
    for (const [lang, locale] of LANGS) {
      const [pill, line, officialPill, officialLine] = cases[lang];
      const page = await load({ locale });
      assert.equal(await text(page, '#statusPill'), pill, lang);
      assert.equal(await page.locator('#statusPill').getAttribute('class'), 'pill armed', lang);
      assert.match(await text(page, '#statusLine'), line, lang);
      assert.deepEqual(page.errors, []);
      await page.context().close();

      const official = await crafted.pageWith(status(), { locale });
      assert.equal(await text(official, '#statusPill'), officialPill, lang);
      assert.equal(await text(official, '#statusLine'), officialLine, lang);
      await official.context().close();
    }
  });

  test('the banner that asks for a table has a button that opens Sources on its upload button', async () => {
    for (const [lang, locale] of LANGS) {
      const page = await load({ locale });
      const banner = page.locator('#warnings .warning').filter({ has: page.locator('.warning-action') });
      assert.equal(await banner.count(), 1, lang);
      assert.match(await banner.locator('.warning-text').textContent(), lang === 'en' ? /CALCULATED times/ : /مواقيت محسوبة/);
      const button = banner.locator('.warning-action');
      assert.equal(await button.textContent(), lang === 'en' ? 'Upload a table' : 'ارفع جدولًا');
      await button.focus();
      await page.keyboard.press('Enter');
      assert.ok(await page.locator('#panel-sources').isVisible(), lang);
      assert.equal(await focused(page), 'btnUpload', lang);
      await page.context().close();
    }
    // A warning that asks for nothing of the kind, with an official table in use, has no button.
    const page = await crafted.pageWith(status({
      warnings: ['No official table covers 1 Jun yet — upload next month\'s table before rollover.'],
      warningCodes: [{ code: 'nextMonthMissing', values: ['1', '6'] }],
    }));
    assert.equal(await page.locator('#warnings .warning').count(), 1);
    assert.equal(await page.locator('#warnings .warning-action').count(), 0);
    await page.context().close();
  });

  test('after "Upload a table", "Use calculated times" and "Verify", the keyboard lands in what they open', async () => {
    const noTimings = status({ today: null, next: null, windows: {} });
    const upload = { checksum: 'c', days: 31, month: 5, version: 3, year: 2025 };
    for (const [lang, locale] of LANGS) {
      const names = lang === 'en' ? ['Upload a table', 'Use calculated times', 'Verify'] : ['ارفع جدولًا', 'استخدم المواقيت المحسوبة', 'التحقق'];
      let page = await crafted.pageWith(noTimings, { locale });
      await press(page, page.locator('#schedule').getByRole('button', { name: names[0] }));
      assert.ok(await page.locator('#panel-sources').isVisible());
      assert.equal(await focused(page), 'btnUpload', `${lang}: ${names[0]}`);
      await page.context().close();

      // The program saves the choice; the status that follows has today's times.
      page = await crafted.pageWith(noTimings, {
        locale,
        prepare: (p) => p.route('**/api/settings', async (route) => {
          if (route.request().method() === 'POST') crafted.current = status({ source: 'calculated' });
          await route.continue();
        }),
      });
      await press(page, page.locator('#schedule').getByRole('button', { name: names[1] }));
      await page.waitForFunction(() => document.querySelectorAll('#schedule li.row').length === 5);
      await page.waitForFunction(() => document.activeElement !== document.body && document.activeElement.id !== '');
      assert.equal(await focused(page), 'statusLine', `${lang}: ${names[1]}`);
      assert.match(await text(page, '#statusLine'), lang === 'en' ? /calculated times/ : /مواقيت محسوبة/);
      await page.context().close();

      page = await crafted.pageWith(status(), { locale, prepare: (p) => p.route('**/api/upload', (r) => r.fulfill(json(upload))) });
      await page.locator('#tab-sources').click();
      await page.locator('#uploadFile').setInputFiles({ name: 'dubai-may.csv', mimeType: 'text/csv', buffer: Buffer.from('Date,Fajr\n') });
      await page.waitForFunction(() => document.getElementById('uploadMsg').classList.contains('ok'));
      await press(page, page.locator('#uploadMsg').getByRole('button', { name: names[2] }));
      assert.ok(await page.locator('#panel-verify').isVisible());
      assert.equal(await focused(page), 'h2 in panel-verify', `${lang}: ${names[2]}`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  });

  test('the first start says once that Dormel starts with the session, with the way to the setting', async () => {
    assert.equal((await api('/api/settings')).body.autostart, true);
    const notes = {
      en: ['Dormel will start when you log in. You can change this in Settings.', 'Open Settings', 'Dismiss',
        'Dormel will start with Windows. You can change this in Settings.'],
      ar: ['سيبدأ دورمل عند تسجيل الدخول. يمكنك تغيير ذلك في الإعدادات.', 'افتح الإعدادات', 'إخفاء',
        'سيبدأ دورمل مع ويندوز. يمكنك تغيير ذلك في الإعدادات.'],
    };
    for (const [lang, locale] of LANGS) {
      const [said, open, dismiss, saidOnWindows] = notes[lang];
      // Followed to the setting: Settings opens on the check box, and the note does not come back.
      let page = await load({ locale });
      const note = page.locator('#autostartNote');
      assert.ok(await note.isVisible(), lang);
      assert.equal(await text(page, '#autostartNoteText'), said);
      await press(page, note.getByRole('button', { name: open }));
      assert.ok(await page.locator('#panel-settings').isVisible());
      assert.equal(await focused(page), 'setAutostart', lang);
      assert.ok(await note.isHidden());
      await page.reload();
      await waitForFirstStatus(page);
      assert.ok(await page.locator('#autostartNote').isHidden(), `${lang}: after a reload`);
      await page.context().close();

      // Dismissed: the keyboard stays on the tab bar, and the note does not come back.
      page = await load({ locale });
      await press(page, page.locator('#autostartNote').getByRole('button', { name: dismiss }));
      assert.ok(await page.locator('#autostartNote').isHidden());
      assert.equal(await focused(page), 'tab-dashboard', lang);
      const context = page.context();
      await page.close();
      const again = await load({ context });
      assert.ok(await again.locator('#autostartNote').isHidden(), `${lang}: in a new page of the same browser`);
      await context.close();

      const windows = await load({ locale, prepare: (p) => p.addInitScript(WINDOWS_HOST) });
      assert.equal(await text(windows, '#autostartNoteText'), saidOnWindows);
      await windows.context().close();
    }

    // Without start-up with the session there is nothing to say.
    const page = await load({ prepare: (p) => p.route('**/api/settings', async (route) => {
      const res = await route.fetch();
      route.fulfill({ response: res, json: { ...(await res.json()), autostart: false } });
    }) });
    assert.ok(await page.locator('#autostartNote').isHidden());
    await page.context().close();
  });

  test('each setting shows its range and what it does; the ranges are the program\'s bounds', async () => {
    // field, its range in English and Arabic, the program's refusal just outside it
    const fields = [
      ['setLead', '#rangeLead', '0–15 minutes', '\u20680\u2069–\u206815\u2069 دقيقة', 'leadMinutes', 0, 15],
      ['setFade', '#rangeFade', '0–30 seconds', '\u20680\u2069–\u206830\u2069 ثانية', 'fadeSeconds', 0, 30],
      ['dur-asr', '#rangeDurations', '1–60 minutes each', '\u20681\u2069–\u206860\u2069 دقيقة لكل صلاة', 'durations', 1, 60],
      ['setJumuah', '#rangeJumuah', '1–120 minutes', '\u20681\u2069–\u2068120\u2069 دقيقة', 'jumuahMinutes', 1, 120],
    ];
    const helps = {
      en: [
        ['#helpRegion', 'placeSearch', 'Where you pray: Dormel files your uploaded tables under it and calculates its times.'],
        ['#helpLead', 'setLead', 'How many minutes before the azaan the sound goes off.'],
        ['#helpFade', 'setFade', 'How long the volume takes to fade out before the mute, and back in after it.'],
        ['#helpDurations', null, 'How long the sound stays off after each azaan.'],
        ['#helpJumuah', 'setJumuah', 'How long the sound stays off after the Dhuhr azaan on Fridays, for the sermon and the prayer.'],
        ['#helpFallback', 'setFallback', 'Without an official table for the month, mute at calculated times instead of not at all.'],
        ['#helpAutostart', 'setAutostart', 'Dormel mutes only while it runs; this starts it for you.'],
        ['#helpTheme', null, 'The colours of this page; they change nothing else.'],
      ],
      ar: [
        ['#helpRegion', 'placeSearch', 'مكان صلاتك: يحفظ دورمل جداولك المرفوعة باسمه ويحسب مواقيته.'],
        ['#helpLead', 'setLead', 'كم دقيقة قبل الأذان يُكتم الصوت.'],
        ['#helpFade', 'setFade', 'المدة التي يخفت فيها الصوت تدريجيًا قبل الكتم، ويرتفع فيها بعده.'],
        ['#helpDurations', null, 'كم يبقى الصوت مكتومًا بعد كل أذان.'],
        ['#helpJumuah', 'setJumuah', 'كم يبقى الصوت مكتومًا بعد أذان الظهر يوم الجمعة، للخطبة والصلاة.'],
        ['#helpFallback', 'setFallback', 'إن لم يوجد جدول رسمي للشهر، يُكتم الصوت في المواقيت المحسوبة بدل ألا يُكتم أبدًا.'],
        ['#helpAutostart', 'setAutostart', 'لا يكتم دورمل الصوت إلا وهو يعمل؛ وهذا الخيار يشغّله لك.'],
        ['#helpTheme', null, 'ألوان هذه الصفحة؛ ولا تغيّر شيئًا آخر.'],
      ],
    };
    for (const [lang, locale] of LANGS) {
      const page = await load({ locale });
      await settingsOpen(page);
      for (const [id, range, en, ar] of fields) {
        assert.ok(await page.locator(range).isVisible(), `${lang} ${id}`);
        assert.equal(await text(page, range), lang === 'en' ? en : ar, `${lang} ${id}`);
      }
      for (const [sel, field, words] of helps[lang]) {
        assert.ok(await page.locator(sel).isVisible(), `${lang} ${sel}`);
        assert.equal(await text(page, sel), words, `${lang} ${sel}`);
        // Read out with its field.
        if (field) assert.match(await page.locator('#' + field).getAttribute('aria-describedby'), new RegExp(sel.slice(1)));
      }
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth > innerWidth), false);
      await page.context().close();
    }

    // The page's bounds are the program's: the ends are saved, one beyond is refused.
    const page = await load();
    await settingsOpen(page);
    const base = (await api('/api/settings')).body;
    for (const [id, , , , member, lo, hi] of fields) {
      const bounds = await page.locator('#' + id).evaluate((el) => [Number(el.min), Number(el.max)]);
      assert.deepEqual(bounds, [lo, hi], id);
      const body = (v) => member === 'durations' ? { ...base, durations: { ...base.durations, asr: v } } : { ...base, [member]: v };
      for (const [v, want] of [[lo, 200], [hi, 200], [lo - 1, 400], [hi + 1, 400]]) {
        assert.equal((await api('/api/settings', body(v))).status, want, `${member} ${v}`);
      }
    }
    assert.equal((await api('/api/settings', base)).status, 200);
    await page.context().close();
  });

  test('Reset to defaults asks in the page first, then the form and the program hold the defaults', async () => {
    const defaults = (await api('/api/settings/defaults')).body;
    assert.deepEqual(defaults, {
      rev: 2, regionId: 'ae-dubai', leadMinutes: 1, fadeSeconds: 5, durations: { asr: 3, dhuhr: 3, fajr: 3, isha: 3, maghrib: 3 },
      jumuahMinutes: 30, fallbackCalc: true, theme: 'night', autostart: true, headsUpMinutes: 1, calls: 'leaveAlone',
      placeId: '', place: null, placeConfirmed: true, adjustMinutes: { asr: 0, dhuhr: 0, fajr: 0, isha: 0, maghrib: 0 },
      hijriAdjustDays: 0,
    });
    const mine = {
      regionId: 'qa-doha', leadMinutes: 9, fadeSeconds: 20, durations: { asr: 7, dhuhr: 8, fajr: 9, isha: 10, maghrib: 11 },
      jumuahMinutes: 50, fallbackCalc: false, theme: 'pearl', autostart: false, headsUpMinutes: 4, calls: 'muteAnyway',
      placeId: 'qa-doha', place: null, placeConfirmed: true, adjustMinutes: { asr: 1, dhuhr: 2, fajr: -3, isha: 4, maghrib: 0 },
      hijriAdjustDays: 1,
    };
    const words = {
      en: ['Reset to defaults', 'Reset to defaults?', /^Every setting except the place goes back to its default .* The place stays Doha, Qatar\.$/,
        'Cancel', 'Reset and save', 'Defaults restored and saved.'],
      ar: ['استعادة الافتراضيات', 'استعادة الإعدادات الافتراضية؟', /^تعود كل الإعدادات عدا المكان .* يبقى المكان \u2068الدوحة، قطر\u2069\.$/,
        'إلغاء', 'استعد واحفظ', 'استُعيدت الإعدادات الافتراضية وحُفظت.'],
    };
    const form = (page) => page.evaluate(() => ({
      place: document.getElementById('placeSearch').value,
      lead: document.getElementById('setLead').value,
      fade: document.getElementById('setFade').value,
      durations: [...document.querySelectorAll('#durGrid input')].map((i) => i.value).join(' '),
      adjust: [...document.querySelectorAll('#adjustGrid input')].map((i) => i.value).join(' '),
      hijri: document.getElementById('setHijriAdjust').value,
      jumuah: document.getElementById('setJumuah').value,
      fallback: document.getElementById('setFallback').checked,
      autostart: document.getElementById('setAutostart').checked,
      headsUp: document.getElementById('setHeadsUp').value,
      calls: document.getElementById('setCalls').value,
      theme: document.querySelector('.chip[aria-pressed="true"]').dataset.themeId,
      applied: document.body.getAttribute('data-theme') || 'night',
    }));
    for (const [lang, locale] of LANGS) {
      const [button, title, question, no, yes, done] = words[lang];
      assert.equal((await api('/api/settings', mine)).status, 200);
      const page = await load({ locale });
      const browserDialogs = [];
      page.on('dialog', (d) => { browserDialogs.push(d.message()); d.dismiss(); });
      await settingsOpen(page);
      assert.equal(await page.locator('#setLead').inputValue(), '9');
      assert.equal(await page.locator('#setHeadsUp').inputValue(), '4');
      assert.equal(await page.locator('#setCalls').inputValue(), 'muteAnyway');
      assert.equal(await page.locator('#adj-fajr').inputValue(), '-3');
      assert.equal(await page.locator('#setHijriAdjust').inputValue(), '1');

      // Asked, and left alone: nothing changes, and the keyboard is back on the button.
      const reset = page.getByRole('button', { name: button });
      await reset.click();
      const dialog = page.getByRole('alertdialog');
      assert.ok(await dialog.isVisible(), lang);
      assert.equal(await dialog.locator('h2').textContent(), title);
      assert.match(await text(page, '#confirmText'), question);
      assert.equal(await focused(page), 'confirmNo', `${lang}: Cancel has the keyboard`);
      assert.equal(await text(page, '#confirmNo'), no);
      await page.keyboard.press('Escape');
      assert.ok(await dialog.isHidden());
      assert.equal(await focused(page), 'btnResetDefaults');
      await reset.click();
      await page.getByRole('button', { name: no }).click();
      assert.ok(await dialog.isHidden());
      assert.deepEqual((await api('/api/settings')).body, { rev: 2, ...mine }, `${lang}: nothing saved without a yes`);

      // Accepted: the form shows the defaults, the program holds them, the place stays.
      await reset.click();
      await page.getByRole('button', { name: yes }).click();
      await page.waitForFunction((d) => document.getElementById('settingsMsg').textContent === d, done);
      assert.ok(await dialog.isHidden());
      assert.deepEqual(await form(page), {
        place: lang === 'en' ? 'Doha, Qatar' : 'الدوحة، قطر', lead: '1', fade: '5', durations: '3 3 3 3 3',
        adjust: '0 0 0 0 0', hijri: '0', jumuah: '30', fallback: true, autostart: true,
        headsUp: '1', calls: 'leaveAlone', theme: 'night', applied: 'night',
      }, lang);
      assert.deepEqual((await api('/api/settings')).body, { ...defaults, regionId: 'qa-doha', placeId: 'qa-doha' }, lang);
      assert.deepEqual(browserDialogs, [], 'the page asks in its own dialog, not the browser\'s');
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
    assert.equal((await api('/api/settings', defaults)).status, 200);
  });

  test('an old "Saved." goes as soon as any field is edited', async () => {
    const edits = [
      ['a number typed', (page) => page.locator('#setLead').fill('4')],
      ['a duration typed', (page) => page.locator('#dur-isha').fill('6')],
      ['a box ticked', (page) => page.locator('#setFallback').click()],
      ['a place chosen', async (page) => {
        await page.locator('#placeSearch').fill('kuwait');
        await page.waitForFunction(() => document.getElementById('placeList').dataset.query === 'kuwait');
        await page.keyboard.press('Enter');
        assert.equal(await page.locator('#placeSearch').inputValue(), 'Kuwait City, Kuwait');
      }],
      ['a theme chosen', (page) => page.locator('.chip[data-theme-id=oasis]').click()],
      ['a value the browser refuses', async (page) => {
        await page.locator('#setLead').fill('16');
        await page.getByRole('button', { name: 'Save settings' }).click();
        assert.equal(await page.locator('#setLead').evaluate((el) => el.validity.rangeOverflow), true);
      }],
    ];
    const page = await load();
    await settingsOpen(page);
    for (const [name, edit] of edits) {
      await page.locator('#setLead').fill('2');
      await page.getByRole('button', { name: 'Save settings' }).click();
      await page.waitForFunction(() => document.getElementById('settingsMsg').textContent === 'Saved.');
      await edit(page);
      assert.equal(await text(page, '#settingsMsg'), '', name);
    }
    assert.deepEqual(page.errors, []);
    await page.context().close();
    const defaults = (await api('/api/settings/defaults')).body;
    assert.equal((await api('/api/settings', defaults)).status, 200);
  });
});
