// The place and the user's own minutes, against the real program on a computer whose clock is in
// Cairo, on a January morning (Cairo two hours ahead of UTC, Mecca and Riyadh three): the first
// start's question, the search in English and Arabic, choosing and saving a place, the place's
// clock, uploads filed under the place, places entered by hand, and the minutes added to the times.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { BASE, openPage, waitForFirstStatus, text, suiteWithProgram } = require('./harness');

const COMPUTER_TZ = 'Africa/Cairo';
const LANGS = [['en', 'en-US'], ['ar', 'ar-EG']];
const PRAYERS = ['fajr', 'dhuhr', 'asr', 'maghrib', 'isha'];
const iso = (v) => '\u2068' + v + '\u2069'; // a value as the Arabic page isolates it
const ltr = (v) => '\u2066' + v + '\u2069'; // a signed number, its sign kept in front
const hm = (m) => String(Math.floor(m / 60)).padStart(2, '0') + ':' + String(m % 60).padStart(2, '0');

async function api(route, body) {
  const res = await fetch(BASE + route, body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

// What has the keyboard: the element's id, or its tag.
const focused = (page) => page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName.toLowerCase());

describe('places: the question at first start, the search, places by hand and the user\'s own minutes', () => {
  const suite = suiteWithProgram({ fakeTime: '2025-01-15 09:30:00', tz: COMPUTER_TZ });

  // The real program's page in this computer's zone, its clock running from the program's.
  async function load(locale = 'en-US') {
    const now = Date.parse((await suite.program.status()).now);
    const page = await openPage(suite.browser, { clock: 'from', at: now, locale, tz: COMPUTER_TZ });
    await page.goto(BASE + '/');
    await waitForFirstStatus(page);
    return page;
  }

  const until = (page, fn, arg) => page.waitForFunction(fn, arg, { polling: 50, timeout: 10000 });
  const settingsOpen = async (page) => {
    await page.locator('#tab-settings').click();
    await until(page, () => document.getElementById('setLead').value !== '' && document.getElementById('placeChosen').textContent !== '');
  };
  const saveSettings = async (page) => {
    await page.locator('#settingsForm button[type=submit]').click();
    await until(page, () => /\S/.test(document.getElementById('settingsMsg').textContent));
    return text(page, '#settingsMsg');
  };
  // Types into the search box and waits for the matches of that text.
  async function search(page, q) {
    await page.locator('#placeSearch').fill(q);
    await until(page, (want) => {
      const list = document.getElementById('placeList');
      return !list.hidden && list.dataset.query === want;
    }, q);
    return page.locator('#placeList [role=option]').allTextContents();
  }
  const restartFresh = async () => {
    await suite.program.stop();
    fs.rmSync(path.join(suite.program.dataDir, 'settings.json'), { force: true });
    await suite.program.start();
  };

  test('a first start asks where the user prays, proposing the place of the clock\'s zone; confirming ends the question', async () => {
    const words = {
      en: ['Where do you pray?', 'Dormel proposes Cairo, Egypt. Its times follow Egyptian Survey Authority.', 'Confirm this place',
        'Pick another place'],
      ar: ['أين تصلّي؟', `يقترح دورمل ${iso('القاهرة، مصر')}. تتبع مواقيته ${iso('الهيئة المصرية العامة للمساحة')}.`,
        'أكّد هذا المكان', 'اختر مكانًا آخر'],
    };
    const st = await suite.program.status();
    assert.equal(st.placeUnconfirmed, true);
    assert.equal(st.place.id, 'eg-cairo');
    assert.equal(st.zoneDiffers, false);
    for (const [lang, locale] of LANGS) {
      const [title, said, confirm, pick] = words[lang];
      const page = await load(locale);
      const prompt = page.getByRole('region', { name: title });
      assert.ok(await prompt.isVisible(), lang);
      assert.equal(await text(page, '#placePromptText'), said, lang);
      assert.equal(await text(page, '#regionName'), lang === 'en' ? 'Cairo, Egypt' : 'القاهرة، مصر');
      assert.ok(await page.locator('#zoneNote').isHidden(), `${lang}: the computer keeps Cairo's clock`);
      assert.ok(await prompt.getByRole('button', { name: confirm }).isVisible(), lang);
      // The rest of the page stays in use: picking another opens the search, the question stays.
      await prompt.getByRole('button', { name: pick }).click();
      assert.ok(await page.locator('#panel-settings').isVisible(), lang);
      assert.equal(await focused(page), 'placeSearch', lang);
      await until(page, (want) => document.getElementById('placeSearch').value === want, lang === 'en' ? 'Cairo, Egypt' : 'القاهرة، مصر');
      assert.ok(await prompt.isVisible(), `${lang}: picking alone confirms nothing`);
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }

    // Confirmed from the keyboard, in Arabic: the question goes, here and after a reload.
    const page = await load('ar-EG');
    await page.getByRole('button', { name: words.ar[2] }).focus();
    await page.keyboard.press('Enter');
    await until(page, () => document.getElementById('placePrompt').hidden);
    assert.equal(await focused(page), 'tab-dashboard', 'the keyboard goes on to the tab bar');
    const settings = (await api('/api/settings')).body;
    assert.equal(settings.placeConfirmed, true);
    assert.equal((await suite.program.status()).placeUnconfirmed, false);
    await page.reload();
    await waitForFirstStatus(page);
    assert.ok(await page.locator('#placePrompt').isHidden());
    await page.context().close();

    // Another first start: a place picked and saved answers the question as well.
    await restartFresh();
    assert.equal((await suite.program.status()).placeUnconfirmed, true);
    const again = await load();
    await again.getByRole('button', { name: words.en[3] }).click();
    await settingsOpen(again);
    await search(again, 'riyadh');
    await again.keyboard.press('Enter');
    assert.equal(await saveSettings(again), 'Saved.');
    await until(again, () => document.getElementById('placePrompt').hidden);
    assert.equal((await api('/api/settings')).body.placeConfirmed, true);
    assert.equal(await text(again, '#regionName'), 'Riyadh, Saudi Arabia');
    await again.context().close();
  });

  test('the search finds places by a few letters in English and Arabic, whatever the article, hamza or ta marbuta', async () => {
    // language, what is typed, the best match as the page names it
    const cases = [
      ['en', 'mecca', 'Mecca, Saudi Arabia'],
      ['en', 'makkah', 'Mecca, Saudi Arabia'],
      ['en', 'MAKKAH', 'Mecca, Saudi Arabia'],
      ['en', 'cairo', 'Cairo, Egypt'],
      ['en', 'al ain', 'Al Ain City, UAE'],
      ['ar', 'مكة', 'مكة المكرمة، السعودية'],
      ['ar', 'مكه', 'مكة المكرمة، السعودية'],
      ['ar', 'الرياض', 'الرياض، السعودية'],
      ['ar', 'رياض', 'الرياض، السعودية'],
      ['ar', 'أبوظبي', 'أبوظبي، الإمارات'],
      ['ar', 'ابوظبي', 'أبوظبي، الإمارات'],
      ['ar', 'جده', 'جدة، السعودية'],
      ['ar', 'قاهره', 'القاهرة، مصر'],
    ];
    const pages = {};
    for (const [lang, locale] of LANGS) {
      pages[lang] = await load(locale);
      await settingsOpen(pages[lang]);
    }
    for (const [lang, q, best] of cases) {
      const options = await search(pages[lang], q);
      assert.equal(options[0], best, `${lang} "${q}": ${options.join(' | ')}`);
      assert.ok(options.length <= 20, q);
    }
    // Nothing matches: the list says so, and offers nothing to choose.
    const none = await search(pages.en, 'zzqx');
    assert.deepEqual(none, ['No place matches.']);
    assert.equal(await pages.en.locator('#placeList [aria-disabled=true]').count(), 1);
    assert.deepEqual(await search(pages.ar, 'ظظظظ'), ['لا مكان يطابق.']);
    for (const page of Object.values(pages)) {
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
  });

  test('the search is a combobox: arrows move through the matches, Escape closes, Enter chooses', async () => {
    const page = await load();
    await settingsOpen(page);
    const box = page.locator('#placeSearch');
    const before = await box.inputValue();
    const options = await search(page, 'sha');
    assert.ok(options.length >= 3, options.join(' | '));
    assert.equal(await box.getAttribute('role'), 'combobox');
    assert.equal(await box.getAttribute('aria-expanded'), 'true');
    assert.equal(await page.locator('#' + (await box.getAttribute('aria-controls'))).getAttribute('role'), 'listbox');
    const active = () => page.evaluate(() => {
      const id = document.getElementById('placeSearch').getAttribute('aria-activedescendant');
      const selected = [...document.querySelectorAll('#placeList [aria-selected=true]')].map((o) => o.id);
      return { id, selected };
    });
    const last = options.length - 1;
    for (const [key, at] of [['ArrowDown', 0], ['ArrowDown', 1], ['ArrowUp', 0], ['ArrowUp', last], ['ArrowDown', 0]]) {
      await page.keyboard.press(key);
      assert.deepEqual(await active(), { id: 'place-opt-' + at, selected: ['place-opt-' + at] }, `${key} to ${at}`);
    }
    // Escape closes the list and keeps the text; a second Escape puts back the place chosen.
    await page.keyboard.press('Escape');
    assert.equal(await box.getAttribute('aria-expanded'), 'false');
    assert.ok(await page.locator('#placeList').isHidden());
    assert.equal(await box.inputValue(), 'sha');
    await page.keyboard.press('Escape');
    assert.equal(await box.inputValue(), before);
    assert.equal(await text(page, '#settingsMsg'), '', 'a search alone is no edit');

    // Enter on the second match chooses it: it is in the box and under it with its authority.
    const names = await search(page, 'sha');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    const id = await page.locator('#place-opt-1').getAttribute('data-place-id');
    await page.keyboard.press('Enter');
    assert.equal(await box.getAttribute('aria-expanded'), 'false');
    assert.equal(await box.inputValue(), names[1]);
    assert.equal(await focused(page), 'placeSearch');
    const place = (await api('/api/places/' + id)).body;
    const follows = place.authority ? `Its times follow ${place.authority}.` : 'Its times are the plain astronomical calculation.';
    assert.equal(await text(page, '#placeChosen'), `${names[1]} ${follows}`);
    assert.deepEqual(page.errors, []);
    await page.context().close();
  });

  test('a place chosen and saved is named in the header, its clock shown, and uploads are filed under it', async () => {
    const words = {
      en: ['Mecca, Saudi Arabia', 'Mecca, Saudi Arabia Its times follow Umm al-Qura.',
        "This computer's clock is set to another time zone than Mecca's; the times shown are on the clock of Mecca."],
      ar: ['مكة المكرمة، السعودية', `مكة المكرمة، السعودية تتبع مواقيته ${iso('تقويم أم القرى')}.`,
        `ساعة هذا الحاسوب على منطقة زمنية غير منطقة ${iso('مكة المكرمة')}؛ المواقيت المعروضة بتوقيت ${iso('مكة المكرمة')}.`],
    };
    const page = await load();
    await settingsOpen(page);
    await search(page, 'makkah');
    await page.keyboard.press('ArrowDown');
    const id = await page.locator('#place-opt-0').getAttribute('data-place-id');
    await page.keyboard.press('Enter');
    assert.equal(await text(page, '#placeChosen'), words.en[1]);
    const sent = page.waitForRequest((r) => r.url().endsWith('/api/settings') && r.method() === 'POST');
    assert.equal(await saveSettings(page), 'Saved.');
    const body = JSON.parse((await sent).postData());
    assert.equal(body.placeId, id);
    assert.equal(body.place, null);
    const saved = (await api('/api/settings')).body;
    assert.equal(saved.placeId, id);
    assert.match(saved.regionId, /^sa-/, 'the program files it under a Saudi city');
    await until(page, (want) => document.getElementById('regionName').textContent === want, words.en[0]);

    // The computer keeps Cairo's clock: the page says so, and shows the times on Mecca's.
    const st = await suite.program.status();
    assert.equal(st.place.id, id);
    assert.equal(st.zoneDiffers, true);
    await page.locator('#tab-dashboard').click();
    assert.equal(await text(page, '#zoneNote'), words.en[2]);
    const hours = await page.evaluate(() => {
      const hour = (tz) => new Intl.DateTimeFormat('en-GB', { timeZone: tz, hour: '2-digit', hourCycle: 'h23' }).format(Date.now());
      return { shown: document.getElementById('clock').textContent.slice(0, 2), mecca: hour('Asia/Riyadh'), cairo: hour('Africa/Cairo') };
    });
    assert.equal(hours.shown, hours.mecca);
    assert.notEqual(hours.shown, hours.cairo);
    // Each window opens a minute (the lead) before its azaan, on the clock the times are on.
    for (const p of PRAYERS) {
      assert.equal(await text(page, `.row[data-prayer="${p}"] .row-time`), hm(st.today[p]), p);
      assert.match(await text(page, `.row[data-prayer="${p}"] .row-win`), new RegExp('^window ' + hm(st.today[p] - 1) + ' → '), p);
    }

    // A January table uploaded now is Mecca's, and the list names it so.
    const rows = ['Date,Fajr,Sunrise,Dhuhr,Asr,Maghrib,Isha'];
    for (let day = 1; day <= 31; day++) rows.push(`2025-01-${String(day).padStart(2, '0')},05:40,06:58,12:30,15:35,18:00,19:30`);
    await page.locator('#tab-sources').click();
    const chooser = page.waitForEvent('filechooser');
    await page.locator('#btnUpload').click();
    await (await chooser).setFiles({ name: 'mecca-january.csv', mimeType: 'text/csv', buffer: Buffer.from(rows.join('\n') + '\n') });
    await until(page, () => document.getElementById('uploadMsg').classList.contains('ok'));
    const months = (await api('/api/months')).body;
    assert.equal(months[0].region, id);
    await until(page, () => document.querySelector('#monthsList .month-region'));
    assert.equal(await text(page, '#monthsList .month-region'), words.en[0]);
    assert.equal(await page.locator('#monthsList li[data-in-use=true]').count(), 1);

    // The same in Arabic, by the language switch.
    await page.locator('#langSwitch').click();
    await until(page, () => document.documentElement.lang === 'ar' && document.querySelector('#monthsList .month-region'));
    assert.equal(await text(page, '#monthsList .month-region'), words.ar[0]);
    assert.equal(await text(page, '#regionName'), words.ar[0]);
    assert.equal(await text(page, '#zoneNote'), words.ar[2]);
    await settingsOpen(page);
    assert.equal(await page.locator('#placeSearch').inputValue(), words.ar[0]);
    assert.equal(await text(page, '#placeChosen'), words.ar[1]);
    assert.deepEqual(page.errors, []);
    await page.context().close();

    // Chosen in Arabic: the first match of what is typed, saved, and named in the header.
    const arabic = await load('ar-EG');
    await settingsOpen(arabic);
    await search(arabic, 'رياض');
    await arabic.keyboard.press('Enter');
    assert.equal(await text(arabic, '#placeChosen'), `الرياض، السعودية تتبع مواقيته ${iso('تقويم أم القرى')}.`);
    assert.equal(await saveSettings(arabic), 'حُفظ.');
    await until(arabic, () => document.getElementById('regionName').textContent === 'الرياض، السعودية');
    assert.equal((await api('/api/settings')).body.placeId, 'sa-riyadh');
    assert.deepEqual(arabic.errors, []);
    await arabic.context().close();
  });

  test('a place entered by hand inside the nine countries is saved; one outside is refused with the program\'s words', async () => {
    // language, name, latitude, longitude, the header then (null: refused)
    const cases = [
      ['en', 'Masjid Al Ain', '24.2075', '55.7447', 'Masjid Al Ain, UAE', 'UAE Awqaf'],
      ['en', 'Notre-Dame', '48.853', '2.3499', null],
      ['ar', 'مسجد الحي', '31.95', '35.93', 'مسجد الحي، الأردن', 'وزارة الأوقاف الأردنية'],
      ['ar', 'Istanbul', '41.0082', '28.9784', null],
    ];
    for (const [lang, locale] of LANGS) {
      const page = await load(locale);
      await settingsOpen(page);
      const open = page.locator('#placeByHand');
      assert.equal(await open.textContent(), lang === 'en' ? 'Enter a place by hand' : 'أدخل مكانًا يدويًا');
      if (lang === 'en') {
        assert.equal(await open.getAttribute('aria-expanded'), 'false');
        await open.click();
        assert.equal(await focused(page), 'handName');
      } else {
        // The place saved before is by hand: the form opens on it.
        assert.equal(await page.locator('#handName').inputValue(), 'Masjid Al Ain');
        assert.equal(await page.locator('#handLat').inputValue(), '24.2075');
      }
      assert.equal(await open.getAttribute('aria-expanded'), 'true');
      assert.ok(await page.locator('#placeHand').isVisible());
      for (const [l, name, lat, lon, header, authority] of cases.filter((c) => c[0] === lang)) {
        const before = (await api('/api/settings')).body;
        await page.locator('#handName').fill(name);
        await page.locator('#handLat').fill(lat);
        await page.locator('#handLon').fill(lon);
        const sent = page.waitForRequest((r) => r.url().endsWith('/api/settings') && r.method() === 'POST');
        const said = await saveSettings(page);
        const body = JSON.parse((await sent).postData());
        assert.deepEqual(body.place, { name, lat: Number(lat), lon: Number(lon) }, `${l} ${name}`);
        assert.equal(body.placeId, '');
        if (header === null) {
          // The program's own refusal, as it answers the same record.
          const refusal = await api('/api/settings', body);
          assert.equal(refusal.status, 400);
          const shown = lang === 'en' ? 'Not saved: ' + refusal.body.error : 'لم يُحفظ: ' + refusal.body.error;
          assert.equal(said, shown, `${l} ${name}`);
          assert.equal(await page.locator('#settingsMsg').getAttribute('class'), 'msg bad');
          assert.deepEqual((await api('/api/settings')).body, before, `${l} ${name}: nothing saved`);
          continue;
        }
        assert.equal(said, lang === 'en' ? 'Saved.' : 'حُفظ.', `${l} ${name}`);
        assert.deepEqual((await api('/api/settings')).body.place, { name, lat: Number(lat), lon: Number(lon) });
        const st = await suite.program.status();
        assert.equal(st.place.id, 'custom');
        assert.equal(st.place.name, name);
        await until(page, (want) => document.getElementById('regionName').textContent === want, header);
        const follows = lang === 'en' ? `${header} Its times follow ${authority}.` : `${header} تتبع مواقيته ${iso(authority)}.`;
        await until(page, (want) => document.getElementById('placeChosen').textContent === want, follows);
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }
    // A reload shows the place entered by hand as saved.
    const page = await load('ar-EG');
    await settingsOpen(page);
    assert.ok(await page.locator('#placeHand').isVisible());
    assert.equal(await page.locator('#handName').inputValue(), 'مسجد الحي');
    await page.context().close();
  });

  test('the user\'s own minutes are saved, added to today\'s times and shown beside them; their bounds are the program\'s', async () => {
    const words = {
      en: ['-15 to +15 minutes each', "Minutes added to this prayer's time, calculated or uploaded, when your mosque calls a little after the authority.",
        '-2 to +2 days', 'Days added to the Hijri date when the local announcement differs from the calculated calendar.', 'Saved.'],
      ar: [`من ${iso(ltr('-15'))} إلى ${iso(ltr('+15'))} دقيقة لكل صلاة`,
        'دقائق تُضاف إلى وقت هذه الصلاة، محسوبًا كان أو مرفوعًا، حين يؤذّن مسجدك بعد الجهة الرسمية بقليل.',
        `من ${iso(ltr('-2'))} إلى ${iso(ltr('+2'))} أيام`, 'أيام تُضاف إلى التاريخ الهجري حين يختلف الإعلان المحلي عن التقويم المحسوب.', 'حُفظ.'],
    };
    // language, the minutes typed per prayer, the Hijri days
    const cases = [
      ['en', { fajr: 2, dhuhr: 0, asr: 0, maghrib: 0, isha: -3 }, 1],
      ['ar', { fajr: 0, dhuhr: 5, asr: 0, maghrib: -1, isha: 0 }, -2],
    ];
    for (const [lang, adjust, days] of cases) {
      const [range, help, hijriRange, hijriHelp, saved] = words[lang];
      const base = await suite.program.status();
      const unadjusted = Object.fromEntries(PRAYERS.map((p) => [p, base.today[p] - (base.adjustMinutes?.[p] ?? 0)]));
      const page = await load(lang === 'en' ? 'en-US' : 'ar-EG');
      await settingsOpen(page);
      assert.equal(await text(page, '#rangeAdjust'), range);
      assert.equal(await text(page, '#helpAdjust'), help);
      assert.equal(await text(page, '#rangeHijriAdjust'), hijriRange);
      assert.equal(await text(page, '#helpHijriAdjust'), hijriHelp);
      for (const p of PRAYERS) {
        assert.match(await page.locator('#adj-' + p).getAttribute('aria-describedby'), /helpAdjust/);
        await page.locator('#adj-' + p).fill(String(adjust[p]));
      }
      assert.match(await page.locator('#setHijriAdjust').getAttribute('aria-describedby'), /helpHijriAdjust/);
      await page.locator('#setHijriAdjust').fill(String(days));
      assert.equal(await saveSettings(page), saved);
      const s = (await api('/api/settings')).body;
      assert.deepEqual(s.adjustMinutes, adjust);
      assert.equal(s.hijriAdjustDays, days);

      const st = await suite.program.status();
      assert.deepEqual(st.adjustMinutes, adjust);
      await page.locator('#tab-dashboard').click();
      for (const p of PRAYERS) {
        assert.equal(st.today[p], unadjusted[p] + adjust[p], `${lang} ${p}: today's times include the minutes`);
        const time = hm(st.today[p]);
        const sign = adjust[p] > 0 ? '+' + adjust[p] : String(adjust[p]);
        const want = !adjust[p] ? time : lang === 'en' ? `${time} (${sign})` : `${iso(time)} (${iso(ltr(sign))})`;
        await until(page, ([sel, w]) => document.querySelector(sel).textContent === w, [`.row[data-prayer="${p}"] .row-time`, want]);
      }
      assert.deepEqual(page.errors, []);
      await page.context().close();
    }

    // The page's bounds are the program's: the ends are saved, one beyond is refused.
    const page = await load();
    await settingsOpen(page);
    const base = (await api('/api/settings')).body;
    const fields = [
      ['adj-asr', (v) => ({ ...base, adjustMinutes: { ...base.adjustMinutes, asr: v } }), -15, 15],
      ['setHijriAdjust', (v) => ({ ...base, hijriAdjustDays: v }), -2, 2],
    ];
    for (const [id, body, lo, hi] of fields) {
      assert.deepEqual(await page.locator('#' + id).evaluate((el) => [Number(el.min), Number(el.max)]), [lo, hi], id);
      for (const [v, want] of [[lo, 200], [hi, 200], [lo - 1, 400], [hi + 1, 400]]) {
        const res = await api('/api/settings', body(v));
        assert.equal(res.status, want, `${id} ${v}`);
        if (want === 400) assert.equal(typeof res.body.error, 'string');
      }
    }
    assert.equal((await api('/api/settings', base)).status, 200);
    await page.context().close();
  });
});
