// Dormel dashboard: one page, talking to the program only through its JSON API.
// Every text that comes from the API is inserted as text (textContent / text nodes), never as markup.
'use strict';

// ---------------------------------------------------------------------------------------------
// Support channels. scripts/make-donate-images.sh reads the object between the two marker lines
// (it must stay plain JSON) and writes web/donate/<image> as the QR code of each address, or of
// the "not configured" phrase while the address is empty. Channels that share an address share
// an image. cardUrl is the donation page opened by the card-payment button (https only).
// SUPPORT-DATA-BEGIN
const SUPPORT = {
  "cardUrl": "",
  "channels": [
    { "symbol": "BTC", "name": "Bitcoin", "network": "Bitcoin network", "color": "#f7931a", "address": "", "image": "c1.jpeg" },
    { "symbol": "ETH", "name": "Ethereum", "network": "Ethereum (ERC-20)", "color": "#627eea", "address": "", "image": "c2.jpeg" },
    { "symbol": "USDT", "name": "Tether USD", "network": "TRON (TRC-20)", "color": "#26a17b", "address": "", "image": "c3.jpeg" },
    { "symbol": "USDC", "name": "USD Coin", "network": "Ethereum (ERC-20)", "color": "#2775ca", "address": "", "image": "c4.jpeg" },
    { "symbol": "SOL", "name": "Solana", "network": "Solana network", "color": "#9945ff", "address": "", "image": "c5.jpeg" }
  ]
};
// SUPPORT-DATA-END


// ---------------------------------------------------------------------------------------------
// Page-wide values.
const PRAYERS = ['fajr', 'dhuhr', 'asr', 'maghrib', 'isha'];
// The dial's drawing: a 420-unit square, the ring of windows and marks at r, and the other radii.
const DIAL = {
  cx: 210, cy: 210, size: 420, r: 138,
  inner: 124, // the inner ring and the daylight arc
  hourLabel: 114, markLabel: 160, handFrom: 34, handTo: 132,
  tickMajor: 10, tickMinor: 5,
  centreBand: 24, // labels this close to the vertical axis are centred on it
};
const THEMES = ['night', 'pearl', 'oasis', 'amber'];
const FONT_MONO = 'Cascadia Mono, Consolas, monospace';
const FONT_DISPLAY = 'Bahnschrift, Segoe UI, sans-serif';
const SVGNS = 'http://www.w3.org/2000/svg';


const $ = (id) => document.getElementById(id);
const displayName = (p) => (has(state.texts.names, p) ? state.texts.names[p] : String(p));
const has = (obj, key) => obj != null && Object.prototype.hasOwnProperty.call(obj, key);

// Writes only what changed, so that the once-a-second redraw leaves unchanged parts alone.
function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}
function setClass(el, cls) {
  if (el.className !== cls) el.className = cls;
}

// h('div', {class: 'x'}, 'text', child): builds an element; strings become text nodes.
function h(tag, attrs, ...kids) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v == null || v === false) continue;
    if (k === 'class') el.className = v;
    else if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
    else el.setAttribute(k, v === true ? '' : String(v));
  }
  for (const kid of kids.flat()) {
    if (kid != null && kid !== false) el.append(kid);
  }
  return el;
}

// svg('circle', {r: 4}): an SVG element with the given attributes.
function svg(tag, attrs) {
  const el = document.createElementNS(SVGNS, tag);
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, String(v));
  return el;
}

// ---------------------------------------------------------------------------------------------
// What the page says, one table per language, keyed by name. "{0}", "{1}" stand for the values
// given to t(); in the page's fixed and dialog texts, `name` marks a literal name (a file, a
// folder, an address) that stays as written in every language.
const TEXTS = {
  en: {
    langName: 'English', dir: 'ltr',
    title: 'Dormel — Azaan Audio Guard', tagline: 'azaan audio guard', views: 'Views', langSwitch: 'Language',
    tabDashboard: 'Dashboard', tabSources: 'Sources', tabVerify: 'Verify', tabLog: 'Log', tabSettings: 'Settings',
    dial: "Today's mute windows on a 24-hour dial",
    snooze30: 'Snooze 30 min', snooze120: 'Snooze 2 h', cancelSnooze: 'Cancel snooze', testMute: 'Test mute',
    today: 'Today', friday: 'Jumuʿah — extended Dhuhr window',
    names: { fajr: 'Fajr', dhuhr: 'Dhuhr', asr: 'Asr', maghrib: 'Maghrib', isha: 'Isha', test: 'Test' },
    themes: { night: 'Night', pearl: 'Pearl', oasis: 'Oasis', amber: 'Amber' },
    months: ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
      'November', 'December'],
    hijriMonths: ['Muharram', 'Safar', 'Rabi al-Awwal', 'Rabi al-Thani', 'Jumada al-Ula', 'Jumada al-Akhirah', 'Rajab',
      'Shaban', 'Ramadan', 'Shawwal', 'Dhu al-Qadah', 'Dhu al-Hijjah'],
    dateLine: '{0} {1} {2}', hijriLine: '{0} {1} {2} AH', datesLabel: 'Today, Gregorian and Hijri (Umm al-Qura)',
    kinds: {},
    regions: {},
    standingBy: 'STANDING BY', userOverride: 'USER OVERRIDE', audioMuted: 'AUDIO MUTED — {0}',
    snoozedUntil: 'SNOOZED UNTIL {0}', noData: 'NO DATA', armed: 'ARMED', appOffline: 'APP OFFLINE',
    mutePending: 'The output is not muted yet — Dormel keeps trying.',
    restoreWaiting: '“{0}” is not connected. Its sound ({1}%) is put back when it returns.',
    restoreFailing: 'The sound of “{0}” ({1}%) is not back yet — Dormel keeps trying.',
    nextAzaan: 'NEXT AZAAN', windowEndsIn: 'WINDOW ENDS IN', restoringIn: 'RESTORING IN', windowEnds: 'window ends {0}',
    azaanAt: 'azaan at {0}', snoozedMark: ' (snoozed)', allDone: 'ALL PRAYERS DONE', fajrTomorrow: 'Fajr tomorrow',
    srcOfficial: 'Official upload', srcCalculated: 'Calculated — unofficial', srcNone: 'No source',
    noTimings: 'No timings available for today.', uploadTable: 'Upload a table', useCalculated: 'Use calculated times',
    window: 'window {0} → {1}', whySnoozed: 'snoozed — not muted', whyLate: 'started late — not muted',
    tUnmuted: 'Unmuted by hand · Dormel', tMuted: '\u25CF Muted — {0} · Dormel', tNoTimings: 'No timings · Dormel',
    tNext: '{0} in {1} · Dormel', tFajr: 'Fajr in {0} · Dormel', tOffline: 'Not running · Dormel',
    sUnmuted: 'Unmuted by hand — Dormel leaves the sound alone until {0}.', sMuted: 'Muted — sound back at {0}.',
    sNoTimings: 'No timings for today — nothing will be muted.',
    sSnoozed: 'Snoozed until {0} — {1} at {2} will not be muted.', sWill: 'Will mute {0} for {1}.',
    sNothing: 'Nothing more to mute today.', sOffline: 'Dormel is not running or not reachable — nothing will be muted.',
    srcTitle: 'Official timing tables',
    srcHint1: "Upload this month's official awqaf table as CSV or Excel, with the columns",
    srcHint2: '(24-hour times, one calendar month per file). Official PDFs must first be converted to CSV or ' +
      'Excel, so that every value can be verified. Uploading a month again creates a new version; nothing is overwritten.',
    upload: 'Upload table', parsing: 'Parsing {0}…', notSent: 'Not sent: Dormel is not running or not reachable.',
    rejected: 'Rejected: ', stored: 'Stored {0} v{1} ({2} days)', verifyLink: 'Verify', showsDeltas: ' tab shows deltas.',
    storedFor: '{0} for {1}, {2}.', usedFrom: ' It is used from {0} 1; Verify checks it from then.',
    careful: ' Careful: that is neither this month nor next.',
    noTablesLoad: 'Could not load tables: ',
    noTables: 'No tables uploaded yet. The dashboard will run on the calculated fallback (if enabled) until the first official table arrives.',
    official: 'Official', calculated: 'Calculated', inUse: 'In use', superseded: 'Superseded', daysSha: '{0} days · sha {1}',
    verTitle: 'Verification — official vs calculated',
    verHint1: 'Official times differ from the astronomical ones by a few minutes of precaution offsets. A ',
    verHintEm: 'small, stable', verHint2: ' difference is healthy; a sudden jump means a corrupted or column-shifted upload.',
    loading: 'Loading…', noVerify: 'Could not verify: ', day: 'Day', allWithin: 'All within ±10 minutes.',
    beyond: '{0} beyond ±10 minutes: {1}.', andMore: '{0} and {1} more', flagCell: 'day {0} {1} {2}', firstCap: true,
    verifyLine: 'Official v{0} minus calculated, in minutes. Values over ±10 are flagged.',
    logTitle: 'Event log', logShow: 'Show', allKinds: 'All kinds', noLog: 'Could not load log: ', noEvents: 'No events yet.',
    setTitle: 'Settings', region: 'Region', lead: 'Mute lead (min before azaan)', fade: 'Fade duration (seconds)',
    durations: 'Mute duration per prayer (minutes from azaan)', jumuah: 'Friday Jumuʿah duration (min)',
    fallback: 'Use calculated times when no official table (clearly labelled unofficial)',
    autostartWin: 'Start Dormel with Windows (adds a shortcut to your Startup folder — no admin rights needed)',
    autostartLinux: 'Start Dormel when you log in (adds an entry to your autostart folder — no admin rights needed)',
    theme: 'Theme', save: 'Save settings', saved: 'Saved.', notSaved: 'Not saved: ',
    unreachable: 'Dormel is not running or not reachable.',
    unsaved: 'Unsaved changes — save them or reload the page to discard.', noSettings: 'Could not load settings: ',
    credit: 'Designed and made by the Dormel project · © 2026 · Free for personal use · Runs locally on 127.0.0.1 — nothing leaves this machine.',
    version: 'Dormel {0} · ', privacy: 'Privacy', terms: 'Terms of use', donate: '♥ Donate', close: 'Close',
    closeDialog: 'Close dialog',
    program: {},
    privacyTitle: 'Privacy policy', effective: 'Effective {0}', effectiveDate: '15 December 2026',
    termsHead: 'Dormel — terms of use, effective {0}',
    supportTitle: 'Support Dormel',
    supportIntro: 'Dormel is free for everyone. It carries no ads and collects nothing. If it keeps your azaan clear, ' +
      'a small thank-you helps to keep it alive — but there is no pressure, and it works the same either way.',
    cardTitle: 'Card payment', cardOpens: 'Opens the donation page in a new browser tab.', cardButton: 'Donate by card',
    cardUnset: 'The card donation page is not set up yet.', cryptoTitle: 'Crypto-currency',
    caution: 'Check the network (chain) before you send: a transfer on the wrong network can be lost for good.',
    supportOutro: 'Sharing Dormel with a friend, or sending in an official table that does not parse cleanly, helps ' +
      "just as much. And a du'a for its makers is more than enough.",
    copy: 'Copy', copied: '{0} address copied', unsetAddress: '{0} address not configured', ver: 'v{0}',
  },
  ar: {
    langName: 'العربية', dir: 'rtl',
    title: 'دورمل — حارس الصوت عند الأذان', tagline: 'حارس الصوت عند الأذان', views: 'العروض', langSwitch: 'اللغة',
    tabDashboard: 'الرئيسية', tabSources: 'المصادر', tabVerify: 'التحقق', tabLog: 'السجل', tabSettings: 'الإعدادات',
    dial: 'فترات الكتم اليوم على قرص من 24 ساعة',
    snooze30: 'تأجيل 30 دقيقة', snooze120: 'تأجيل ساعتين', cancelSnooze: 'إلغاء التأجيل', testMute: 'تجربة الكتم',
    today: 'اليوم', friday: 'الجمعة — فترة ظهر ممتدة',
    names: { fajr: 'الفجر', dhuhr: 'الظهر', asr: 'العصر', maghrib: 'المغرب', isha: 'العشاء', test: 'تجربة', sunrise: 'الشروق' },
    themes: { night: 'ليل', pearl: 'لؤلؤ', oasis: 'واحة', amber: 'كهرمان' },
    months: ['يناير', 'فبراير', 'مارس', 'أبريل', 'مايو', 'يونيو', 'يوليو', 'أغسطس', 'سبتمبر', 'أكتوبر', 'نوفمبر', 'ديسمبر'],
    hijriMonths: ['محرم', 'صفر', 'ربيع الأول', 'ربيع الآخر', 'جمادى الأولى', 'جمادى الآخرة', 'رجب', 'شعبان', 'رمضان', 'شوال',
      'ذو القعدة', 'ذو الحجة'],
    dateLine: '{0} {1} {2}', hijriLine: '{0} {1} {2} هـ', datesLabel: 'اليوم بالتقويمين الميلادي والهجري (أم القرى)',
    kinds: { start: 'بدء', stop: 'إيقاف', warn: 'تنبيه', error: 'خطأ', mute: 'كتم', restore: 'استعادة', override: 'تجاوز',
      snooze: 'تأجيل', test: 'تجربة', settings: 'إعدادات', upload: 'رفع' },
    regions: {
      'ae-dubai': 'دبي، الإمارات', 'ae-abudhabi': 'أبوظبي، الإمارات', 'ae-sharjah': 'الشارقة، الإمارات',
      'sa-riyadh': 'الرياض، السعودية', 'sa-jeddah': 'جدة، السعودية', 'qa-doha': 'الدوحة، قطر', 'kw-kuwait': 'مدينة الكويت، الكويت',
      'bh-manama': 'المنامة، البحرين', 'om-muscat': 'مسقط، عُمان', 'eg-cairo': 'القاهرة، مصر', 'jo-amman': 'عمّان، الأردن',
      'lb-beirut': 'بيروت، لبنان',
    },
    standingBy: 'في الانتظار', userOverride: 'تجاوز يدوي', audioMuted: 'الصوت مكتوم — {0}',
    snoozedUntil: 'مؤجَّل حتى {0}', noData: 'لا بيانات', armed: 'جاهز', appOffline: 'البرنامج لا يعمل',
    mutePending: 'لم يُكتم الصوت بعد — يواصل Dormel المحاولة.',
    restoreWaiting: '«{0}» غير موصول. يُعاد صوته ({1}٪) عند عودته.',
    restoreFailing: 'لم يُعَد صوت «{0}» ({1}٪) بعد — يواصل Dormel المحاولة.',
    nextAzaan: 'الأذان القادم', windowEndsIn: 'تنتهي الفترة بعد', restoringIn: 'يعود الصوت بعد', windowEnds: 'تنتهي الفترة {0}',
    azaanAt: 'الأذان {0}', snoozedMark: ' (مؤجَّل)', allDone: 'انتهت صلوات اليوم', fajrTomorrow: 'فجر الغد',
    srcOfficial: 'جدول رسمي مرفوع', srcCalculated: 'محسوب — غير رسمي', srcNone: 'لا مصدر',
    noTimings: 'لا مواقيت متاحة لليوم.', uploadTable: 'ارفع جدولًا', useCalculated: 'استخدم المواقيت المحسوبة',
    window: 'الفترة {0} ← {1}', whySnoozed: 'مؤجَّل — لم يُكتم', whyLate: 'بدأ متأخرًا — لم يُكتم',
    tUnmuted: 'أُلغي الكتم يدويًا · دورمل', tMuted: '\u25CF مكتوم — {0} · دورمل', tNoTimings: 'لا مواقيت · دورمل',
    tNext: '{0} بعد {1} · دورمل', tFajr: 'الفجر بعد {0} · دورمل', tOffline: 'لا يعمل · دورمل',
    sUnmuted: 'أُلغي الكتم يدويًا — لن يغيّر دورمل الصوت حتى {0}.', sMuted: 'مكتوم — يعود الصوت {0}.',
    sNoTimings: 'لا مواقيت لليوم — لن يُكتم شيء.',
    sSnoozed: 'مؤجَّل حتى {0} — لن يُكتم {1} عند {2}.', sWill: 'سيُكتم {0} لصلاة {1}.',
    sNothing: 'لا كتم آخر اليوم.', sOffline: 'دورمل لا يعمل أو لا يمكن الوصول إليه — لن يُكتم شيء.',
    srcTitle: 'جداول المواقيت الرسمية',
    srcHint1: 'ارفع جدول الأوقاف الرسمي لهذا الشهر بصيغة `CSV` أو `Excel`، بالأعمدة',
    srcHint2: '(بنظام 24 ساعة، شهر ميلادي واحد في كل ملف). يجب تحويل ملفات `PDF` الرسمية أولًا إلى `CSV` أو `Excel` ليمكن ' +
      'التحقق من كل قيمة. رفع الشهر مرة أخرى ينشئ إصدارًا جديدًا؛ لا يُستبدل شيء.',
    upload: 'ارفع جدولًا', parsing: 'جارٍ قراءة {0}…', notSent: 'لم يُرسل: دورمل لا يعمل أو لا يمكن الوصول إليه.',
    rejected: 'رُفض: ', stored: 'حُفظ {0} الإصدار {1} ({2} يومًا)', verifyLink: 'التحقق', showsDeltas: ' يعرض الفروق.',
    storedFor: '{0} لـ{1}، {2}.', usedFrom: ' يُستخدم من 1 {0}؛ ويتحقق منه «التحقق» من ذلك اليوم.',
    careful: ' انتبه: هذا ليس الشهر الحالي ولا القادم.',
    noTablesLoad: 'تعذّر تحميل الجداول: ',
    noTables: 'لم يُرفع أي جدول بعد. ستعمل اللوحة على المواقيت المحسوبة (إن كانت مفعّلة) حتى يصل أول جدول رسمي.',
    official: 'رسمي', calculated: 'محسوب', inUse: 'قيد الاستخدام', superseded: 'قديم', daysSha: '{0} يومًا · البصمة {1}',
    verTitle: 'التحقق — الرسمي مقابل المحسوب',
    verHint1: 'تختلف المواقيت الرسمية عن الفلكية ببضع دقائق احتياطًا. الفرق ',
    verHintEm: 'الصغير الثابت', verHint2: ' سليم؛ أما القفزة المفاجئة فتعني ملفًا تالفًا أو أعمدة منزاحة.',
    loading: 'جارٍ التحميل…', noVerify: 'تعذّر التحقق: ', day: 'اليوم', allWithin: 'كلها ضمن ±10 دقائق.',
    beyond: '{0} خارج ±10 دقائق: {1}.', andMore: '{0} و{1} غيرها', flagCell: 'اليوم {0} {1} {2}', firstCap: false,
    verifyLine: 'الإصدار الرسمي {0} ناقص المحسوب، بالدقائق. تُعلَّم القيم التي تتجاوز ±10.',
    logTitle: 'سجل الأحداث', logShow: 'عرض', allKinds: 'كل الأنواع', noLog: 'تعذّر تحميل السجل: ', noEvents: 'لا أحداث بعد.',
    setTitle: 'الإعدادات', region: 'المنطقة', lead: 'الكتم قبل الأذان (دقائق)', fade: 'مدة التلاشي (ثوانٍ)',
    durations: 'مدة الكتم لكل صلاة (دقائق من الأذان)', jumuah: 'مدة الجمعة (دقائق)',
    fallback: 'استخدم المواقيت المحسوبة عند غياب الجدول الرسمي (مع وسمها بوضوح بأنها غير رسمية)',
    autostartWin: 'شغّل دورمل مع ويندوز (يضيف اختصارًا إلى مجلد بدء التشغيل — دون صلاحيات المسؤول)',
    autostartLinux: 'شغّل دورمل عند تسجيل الدخول (يضيف مدخلًا إلى مجلد التشغيل التلقائي — دون صلاحيات المسؤول)',
    theme: 'السمة', save: 'احفظ الإعدادات', saved: 'حُفظ.', notSaved: 'لم يُحفظ: ',
    unreachable: 'دورمل لا يعمل أو لا يمكن الوصول إليه.',
    unsaved: 'تغييرات غير محفوظة — احفظها أو أعد تحميل الصفحة لتجاهلها.', noSettings: 'تعذّر تحميل الإعدادات: ',
    credit: 'صمّمه وصنعه مشروع دورمل · © 2026 · مجاني للاستخدام الشخصي · يعمل محليًا على 127.0.0.1 — لا يغادر شيء هذا الجهاز.',
    version: 'دورمل {0} · ', privacy: 'الخصوصية', terms: 'شروط الاستخدام', donate: '♥ تبرّع', close: 'إغلاق',
    closeDialog: 'أغلق النافذة',
    program: {
      noTimings: 'لا مواقيت لليوم. ارفع الجدول الرسمي لهذا الشهر، أو فعّل المواقيت المحسوبة في الإعدادات.',
      calculated: 'يعمل على مواقيت محسوبة (غير رسمية). جداول الأوقاف الرسمية تتضمن فروقًا احتياطية مقصودة — ارفع الجدول الرسمي لهذا الشهر.',
      coming: 'لا يوجد جدول رسمي يغطي {0} {1} بعد — ارفع جدول الشهر القادم قبل بدايته.',
      noVerify: 'لم يُرفع جدول رسمي لهذا الشهر — لا شيء للتحقق منه.',
      approx: 'تقريب فلكي',
      approxPractice: 'تقريب فلكي، وفق ممارسة {0}',
    },
    authorities: {
      'UAE Awqaf': 'الهيئة العامة للشؤون الإسلامية والأوقاف', 'Umm al-Qura': 'تقويم أم القرى',
      'Qatar Calendar House': 'دار التقويم القطري', 'Kuwait Awqaf': 'وزارة الأوقاف الكويتية',
      'Oman Awqaf': 'وزارة الأوقاف والشؤون الدينية العُمانية', 'Egyptian Survey Authority': 'الهيئة المصرية العامة للمساحة',
      'Jordan Awqaf': 'وزارة الأوقاف الأردنية',
    },
    privacyTitle: 'سياسة الخصوصية', effective: 'سارية من {0}', effectiveDate: '15 ديسمبر 2026',
    termsHead: 'دورمل — شروط الاستخدام، سارية من {0}',
    supportTitle: 'ادعم دورمل',
    supportIntro: 'دورمل مجاني للجميع. لا إعلانات فيه ولا يجمع شيئًا. إن كان يحفظ لك صفاء الأذان، فشكر صغير يساعد على ' +
      'استمراره — دون أي ضغط، ويعمل كما هو في الحالتين.',
    cardTitle: 'الدفع بالبطاقة', cardOpens: 'تُفتح صفحة التبرّع في علامة تبويب جديدة.', cardButton: 'تبرّع بالبطاقة',
    cardUnset: 'صفحة التبرّع بالبطاقة غير مُعدّة بعد.', cryptoTitle: 'العملات الرقمية',
    caution: 'تحقّق من الشبكة قبل الإرسال: التحويل على شبكة خاطئة قد يضيع نهائيًا.',
    supportOutro: 'مشاركة دورمل مع صديق، أو إرسال جدول رسمي لا يُقرأ بسلاسة، يساعد بالقدر نفسه. ودعاء لصانعيه أكثر من كافٍ.',
    copy: 'نسخ', copied: 'نُسخ عنوان {0}', unsetAddress: 'عنوان {0} غير مُعدّ', ver: 'الإصدار {0}',
  },
};

// The program's own fixed texts whose wording the page knows, read into a key of `program` and
// its values. Anything else the program says is shown as it wrote it.
const PROGRAM_TEXTS = [
  [/^No timings for today\. Upload this month's official table, or enable the calculated fallback in settings\.$/, 'noTimings'],
  [/^Running on CALCULATED times \(unofficial\)\. Official awqaf tables include deliberate offsets — upload this month's official table\.$/, 'calculated'],
  [/^No official table covers (\d+) (\w+) yet — upload next month's table before rollover\.$/, 'coming'],
  [/^No official table uploaded for this month — nothing to verify against\.$/, 'noVerify'],
  [/^astronomical approximation$/, 'approx'],
  [/^astronomical approximation, (.+) practice$/, 'approxPractice'],
];
const SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const LANG_KEY = 'dormel.lang';

// Everything the page changes as it runs.
const state = {
  lang: 'en',
  texts: TEXTS.en, // the table of `lang`
  theme: 'night',
  regions: [],
  lastStatus: null,
  lastSchedule: '', // what the schedule and the warnings were last drawn from
  lastWarnings: '',
  dialBase: null, // the dial's unchanging layers, built once
  dialWidth: 0, // the dial's drawn width, from a resize observer
  tomorrow: { key: '', plan: null, asked: '' },
  monthRows: [],
  logEvents: [],
  logTimer: 0, // when the log was last fetched
  settingsEdited: false, // edits not yet saved survive a visit to another tab
  legalTexts: null, // the fetch of legal.json, once started
  modalKind: '',
  modalReturnFocus: null,
  toastTimer: 0,
  appVersion: '',
};

// t('stored', a, b): the text of a key in the page's language, with {0}, {1} replaced.
// In a right-to-left page each value is isolated, so that a time or a number keeps its own order.
function t(key, ...args) {
  const text = has(state.texts, key) ? state.texts[key] : TEXTS.en[key];
  const iso = state.texts.dir === 'rtl' ? (v) => '\u2068' + v + '\u2069' : String;
  return args.length ? text.replace(/\{(\d)\}/g, (_, i) => iso(args[i])) : text;
}

// A text of the program in the page's language when its wording is known, else as written.
function programText(s) {
  const text = String(s);
  for (const [re, key] of PROGRAM_TEXTS) {
    const m = re.exec(text);
    if (!m || !has(state.texts.program, key)) continue;
    const authorities = state.texts.authorities || {};
    const args = m.slice(1).map((v) => {
      if (SHORT_MONTHS.includes(v)) return state.texts.months[SHORT_MONTHS.indexOf(v)];
      return has(authorities, v) ? authorities[v] : v;
    });
    return state.texts.program[key].replace(/\{(\d)\}/g, (_, i) => '\u2068' + args[i] + '\u2069');
  }
  return null;
}

// A program text as a node: translated when known, else isolated as the program wrote it.
function programNode(s) {
  const known = programText(s);
  return known != null ? known : h('bdi', { 'data-program': '' }, String(s));
}

// ---------------------------------------------------------------------------------------------
// Requests.

// api(path, options): the body of a successful answer; otherwise fails with the API's error text,
// or "HTTP <status>" when the answer has none.
async function api(path, options) {
  let res;
  try {
    res = await fetch(path, options);
  } catch (err) {
    err.unreachable = true;
    throw err;
  }
  let body;
  try {
    body = await res.json();
  } catch {
    body = {};
  }
  if (res.status < 200 || res.status > 299) {
    const msg = body && typeof body.error === 'string' && body.error ? body.error : 'HTTP ' + res.status;
    throw new Error(msg);
  }
  return body;
}

function postJSON(path, value) {
  return api(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(value),
  });
}

// ---------------------------------------------------------------------------------------------
// Formatting.
const pad2 = (n) => String(n).padStart(2, '0');

function fmtHM(mins) {
  if (typeof mins !== 'number' || !(mins >= 0)) return '--:--';
  return pad2(Math.floor(mins / 60)) + ':' + pad2(Math.floor(mins % 60));
}

function fmtClock(d) {
  return pad2(d.getHours()) + ':' + pad2(d.getMinutes()) + ':' + pad2(d.getSeconds());
}

const fmtHMOf = (d) => fmtClock(d).slice(0, 5);

function fmtCountdown(ms) {
  const total = Math.floor(Math.max(0, ms) / 1000) || 0;
  const hours = Math.floor(total / 3600);
  return pad2(hours) + ':' + pad2(Math.floor((total % 3600) / 60)) + ':' + pad2(total % 60);
}

// ---------------------------------------------------------------------------------------------
// Dial geometry: 00:00 at the bottom, 12:00 at the top, time running clockwise.
function minsOf(d) {
  return d.getHours() * 60 + d.getMinutes() + d.getSeconds() / 60;
}

function pointAt(mins, R) {
  const a = ((mins / 1440) * 360 + 90) * (Math.PI / 180);
  return [DIAL.cx + R * Math.cos(a), DIAL.cy + R * Math.sin(a)];
}

function arcPath(from, to, R) {
  const [x1, y1] = pointAt(from, R);
  const [x2, y2] = pointAt(to, R);
  const large = (to - from + 1440) % 1440 > 720 ? 1 : 0;
  return `M ${x1.toFixed(1)} ${y1.toFixed(1)} A ${R} ${R} 0 ${large} 1 ${x2.toFixed(1)} ${y2.toFixed(1)}`;
}

// A window of a few minutes is a degree of the ring, hidden under its dot: shorter windows are
// drawn MIN_DRAWN minutes long about their middle.
const MIN_DRAWN = 20;
function drawnSpan(from, to) {
  const len = (to - from + 1440) % 1440;
  if (len >= MIN_DRAWN) return [from, to];
  const mid = from + len / 2;
  return [(mid - MIN_DRAWN / 2 + 1440) % 1440, (mid + MIN_DRAWN / 2) % 1440];
}

function anchorFor(x) {
  if (x > DIAL.cx + DIAL.centreBand) return 'start';
  if (x < DIAL.cx - DIAL.centreBand) return 'end';
  return 'middle';
}

// ---------------------------------------------------------------------------------------------
// Status view.

// Layers 1 to 4 of the dial, which never change: built once, copied into every redraw.

function dialBaseLayers() {
  const R = DIAL.r;
  const out = document.createDocumentFragment();

  // 1. Glow for the active window: the blur merged under the unblurred shape.
  const defs = svg('defs');
  const glow = svg('filter', { id: 'dialGlow', x: '-50%', y: '-50%', width: '200%', height: '200%' });
  const merge = svg('feMerge');
  merge.append(svg('feMergeNode', { in: 'blur' }), svg('feMergeNode', { in: 'SourceGraphic' }));
  glow.append(svg('feGaussianBlur', { in: 'SourceGraphic', stdDeviation: 3, result: 'blur' }), merge);
  defs.append(glow);
  out.append(defs);

  // 2-3. Rings.
  out.append(svg('circle', { class: 'ring-outer', cx: DIAL.cx, cy: DIAL.cy, r: R, fill: 'none', 'stroke-width': 1.5 }));
  out.append(svg('circle', { class: 'ring-inner', cx: DIAL.cx, cy: DIAL.cy, r: DIAL.inner, fill: 'none', 'stroke-width': 1 }));

  // 4. Hour ticks and the four hour labels.
  for (let hour = 0; hour < 24; hour++) {
    const major = hour % 6 === 0;
    const [x1, y1] = pointAt(hour * 60, R);
    const [x2, y2] = pointAt(hour * 60, R - (major ? DIAL.tickMajor : DIAL.tickMinor));
    const tick = major
      ? { class: 'tick major', 'stroke-width': 1.5 }
      : { class: 'tick', 'stroke-width': 1 };
    out.append(svg('line', { x1: x1.toFixed(1), y1: y1.toFixed(1), x2: x2.toFixed(1), y2: y2.toFixed(1), ...tick }));
    if (major) {
      const [lx, ly] = pointAt(hour * 60, DIAL.hourLabel);
      const label = svg('text', {
        class: 'hour-label', x: lx.toFixed(1), y: ly.toFixed(1), 'font-size': 10, 'font-family': FONT_MONO,
        'text-anchor': 'middle', 'dominant-baseline': 'central',
      });
      label.textContent = pad2(hour);
      out.append(label);
    }
  }
  return out;
}

// The font size, in drawing units, that shows dial labels at least 9 px high. The dial's drawn
// width comes from a resize observer, so that a redraw forces no layout; a change of width that
// alters the size redraws at once.

function dialLabelSize() {
  return state.dialWidth > 0 ? Math.max(10, Math.ceil((9 * DIAL.size) / state.dialWidth)) : 10;
}

function watchDialSize() {
  new ResizeObserver((entries) => {
    const width = entries[entries.length - 1].contentRect.width;
    if (width <= 0) return;
    const before = dialLabelSize();
    state.dialWidth = width;
    if (dialLabelSize() !== before && state.lastStatus) renderDial(state.lastStatus);
  }).observe($('dial'));
}

function renderDial(st) {
  const now = new Date();
  const nowSec = Math.floor(now.getTime() / 1000);
  const today = st.today || null;
  const activePrayer = st.active ? st.active.prayer : null;
  const nextPrayer = st.next ? st.next.prayer : null;
  const R = DIAL.r;
  if (!state.dialBase) state.dialBase = dialBaseLayers();
  const out = state.dialBase.cloneNode(true);

  // 5. Daylight, from sunrise to maghrib.
  if (today && today.sunrise >= 0 && today.maghrib >= 0) {
    out.append(svg('path', {
      class: 'daylight', d: arcPath(today.sunrise, today.maghrib, DIAL.inner), fill: 'none',
      'stroke-width': 3, 'stroke-linecap': 'round',
    }));
  }

  // 6. Mute windows.
  const windows = st.windows || {};
  for (const p of PRAYERS) {
    if (!has(windows, p)) continue;
    const [start, end] = windows[p];
    const active = p === activePrayer;
    const [from, to] = drawnSpan(minsOf(new Date(start * 1000)), minsOf(new Date(end * 1000)));
    out.append(svg('path', {
      class: active ? 'window active' : 'window', 'data-prayer': p, fill: 'none',
      d: arcPath(from, to, R),
      'stroke-width': active ? 6 : 4, 'stroke-linecap': 'round',
      ...(active ? { filter: 'url(#dialGlow)' } : {}),
    }));
  }

  // 7. Prayer marks, their labels at least 9 px high however small the dial is drawn.
  const labelSize = dialLabelSize();
  if (today) {
    for (const p of PRAYERS) {
      const m = today[p];
      if (typeof m !== 'number' || m < 0) continue;
      const isActive = p === activePrayer;
      const lit = isActive || p === nextPrayer;
      const [x, y] = pointAt(m, R);
      out.append(svg('circle', {
        class: lit ? 'mark-dot lit' : 'mark-dot', 'data-prayer': p, cx: x.toFixed(1), cy: y.toFixed(1),
        r: isActive ? 6 : 4.5, 'stroke-width': 1.5,
      }));
      const [lx, ly] = pointAt(m, DIAL.markLabel);
      const label = svg('text', {
        class: lit ? 'mark-label lit' : 'mark-label', 'data-prayer': p, x: lx.toFixed(1), y: ly.toFixed(1),
        'font-size': labelSize, 'font-family': FONT_DISPLAY, 'letter-spacing': 1,
        'text-anchor': anchorFor(lx), 'dominant-baseline': 'central',
      });
      label.textContent = displayName(p).toUpperCase();
      out.append(label);
    }
  }

  // 8. The now-hand.
  const nowMins = minsOf(now);
  const [hx1, hy1] = pointAt(nowMins, DIAL.handFrom);
  const [hx2, hy2] = pointAt(nowMins, DIAL.handTo);
  out.append(svg('line', {
    class: 'hand', x1: hx1.toFixed(1), y1: hy1.toFixed(1), x2: hx2.toFixed(1), y2: hy2.toFixed(1),
    'stroke-width': 1.5, opacity: 0.9,
  }));
  out.append(svg('circle', { class: 'hand-tip', cx: hx2.toFixed(1), cy: hy2.toFixed(1), r: 3 }));

  $('dial').replaceChildren(out);
}


function renderSchedule(st) {
  const list = $('schedule');
  if (!st.today) {
    if (state.lastSchedule !== 'none') {
      list.replaceChildren(h('li', { class: 'empty' }, t('noTimings')),
        h('li', { class: 'empty-actions' },
          h('button', { type: 'button', class: 'btn accent', onclick: () => selectTab($('tab-sources')) }, t('uploadTable')),
          h('button', { type: 'button', class: 'btn', onclick: useCalculated }, t('useCalculated'))));
    }
    state.lastSchedule = 'none';
    return;
  }
  const nowSec = Math.floor(Date.now() / 1000);
  const windows = st.windows || {};
  const nextPrayer = st.next ? st.next.prayer : null;
  const rows = PRAYERS.map((p) => {
    let state = '';
    let fill = 0;
    let label = null;
    let why = '';
    if (has(windows, p)) {
      const [start, end] = windows[p];
      if (st.active && st.active.prayer === p) {
        state = 'active';
        fill = Math.min(100, Math.max(0, ((nowSec - start) / (end - start)) * 100));
      } else if (nowSec >= end) {
        state = 'past';
        fill = 100;
      } else if (nowSec >= start) {
        // In progress, but the program says nothing is muted: say why.
        state = 'open';
        why = unmutedReason(st, start);
      } else if (p === nextPrayer) {
        state = 'next';
      }
      label = t('window', fmtHMOf(new Date(start * 1000)), fmtHMOf(new Date(end * 1000)));
    }
    return [p, state, fmtHM(st.today[p]), fill.toFixed(1) + '%', label || '', why];
  });
  const key = state.lang + JSON.stringify(rows);
  if (key === state.lastSchedule) return;
  state.lastSchedule = key;
  list.replaceChildren(...rows.map(([p, state, time, width, label, why]) =>
    h('li', { class: ('row ' + state).trim(), 'data-prayer': p, 'data-state': state },
      h('span', { class: 'row-name' }, displayName(p)),
      h('span', { class: 'row-time' }, time),
      h('span', { class: 'row-bar' }, h('i', { style: 'width:' + width })),
      h('span', { class: 'row-win' }, label),
      why ? h('span', { class: 'row-why' }, why) : null)));
}

// Turns the calculated fallback on, keeping every other saved setting.
async function useCalculated() {
  try {
    const s = await api('/api/settings');
    await postJSON('/api/settings', { ...s, fallbackCalc: true });
  } catch (err) {
    toast(t('notSaved') + err.message);
    return;
  }
  poll();
}

// Why a window in progress leaves the sound on.
function unmutedReason(st, startSec) {
  if (st.snoozedUntil && Date.parse(st.snoozedUntil) > startSec * 1000) return t('whySnoozed');
  return t('whyLate');
}

// A snooze covers a window when it lasts beyond the window's start.
const snoozeCovers = (st, win) => !!(st.snoozedUntil && win && Date.parse(st.snoozedUntil) > Date.parse(win.start));


// The sound the program owes: a closing mute not in place yet, outputs whose level is not back.
function audioLines(st) {
  const lines = st.mutePending === true ? [t('mutePending')] : [];
  for (const o of Array.isArray(st.owedRestores) ? st.owedRestores : []) {
    if (!o || typeof o.device !== 'string') continue;
    lines.push(t(o.waiting ? 'restoreWaiting' : 'restoreFailing', o.device, Math.round(Number(o.volume) * 100)));
  }
  return lines;
}

function renderWarnings(st) {
  const items = Array.isArray(st.warnings) ? st.warnings.map(String) : [];
  const own = audioLines(st);
  const key = state.lang + JSON.stringify([items, own]);
  if (key === state.lastWarnings) return;
  state.lastWarnings = key;
  const line = (content) => h('div', { class: 'warning', role: 'alert' }, content);
  $('warnings').replaceChildren(...own.map(line), ...items.map((w) => line(programNode(w))));
}

function setPill(text, style) {
  const pill = $('statusPill');
  setText(pill, text);
  setClass(pill, 'pill ' + style);
}

function regionLabel(id) {
  if (has(state.texts.regions, id)) return state.texts.regions[id];
  const r = state.regions.find((x) => x && x.id === id);
  return r ? r.name + ', ' + r.country : String(id);
}

function setCentre(label, prayer, count, line) {
  setText($('nextLabel'), label);
  setText($('nextPrayer'), prayer);
  setText($('countdown'), count);
  setText($('nextTime'), line);
}

// Today's date on the program's clock, with its Umm al-Qura date when the program gives one.
function renderDates(st) {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(st.now || '');
  if (!m) return;
  const texts = state.texts;
  let line = t('dateLine', Number(m[3]), texts.months[Number(m[2]) - 1], m[1]);
  const hj = st.hijri;
  if (hj && hj.month >= 1 && hj.month <= 12) line += ' · ' + t('hijriLine', hj.day, texts.hijriMonths[hj.month - 1], hj.year);
  setText($('todayDate'), line);
}

function renderStatus(st) {
  const now = Date.now();
  setText($('clock'), fmtClock(new Date(now)));
  setText($('regionName'), regionLabel(st.region));
  renderDates(st);

  if (st.active && st.overridden) setPill(t('userOverride'), 'warn');
  else if (st.active) setPill(t('audioMuted', displayName(st.active.prayer).toUpperCase()), 'muted');
  else if (st.snoozedUntil) setPill(t('snoozedUntil', fmtHMOf(new Date(st.snoozedUntil))), 'snoozed');
  else if (!st.today) setPill(t('noData'), 'warn');
  else setPill(t('armed'), 'armed');

  const tomorrowFajr = st.active || st.next || !st.today ? null : tomorrowWindow(st, 'fajr');
  if (st.active) {
    const end = new Date(st.active.end);
    // Overridden by the user, nothing will be restored: only the window runs out.
    setCentre(t(st.overridden ? 'windowEndsIn' : 'restoringIn'), displayName(st.active.prayer),
      fmtCountdown(end.getTime() - now), t('windowEnds', fmtHMOf(end)));
  } else if (st.next) {
    const azaan = new Date(st.next.azaan);
    setCentre(t('nextAzaan'), displayName(st.next.prayer), fmtCountdown(azaan.getTime() - now),
      t('azaanAt', fmtHMOf(azaan)) + (snoozeCovers(st, st.next) ? t('snoozedMark') : ''));
  } else if (tomorrowFajr) {
    const azaan = new Date(tomorrowFajr.azaan);
    setCentre(t('allDone'), t('fajrTomorrow'), fmtCountdown(azaan.getTime() - now),
      t('azaanAt', fmtHMOf(azaan)) + (snoozeCovers(st, tomorrowFajr) ? t('snoozedMark') : ''));
  } else if (st.today) {
    setCentre(t('allDone'), t('fajrTomorrow'), '--:--:--', '');
  } else {
    setCentre(t('noData'), '—', '--:--:--', '');
  }

  renderWarnings(st);

  const badge = $('sourceBadge');
  if (st.source === 'official-upload') {
    setText(badge, t('srcOfficial'));
    setClass(badge, 'badge official');
  } else if (st.source === 'calculated') {
    setText(badge, t('srcCalculated'));
    setClass(badge, 'badge calc');
  } else {
    setText(badge, t('srcNone'));
    setClass(badge, 'badge plain');
  }
  renderSourceNote(st.sourceNote || '');

  $('fridayBadge').hidden = st.isFriday !== true;
  const cancel = $('btnCancelSnooze');
  if (!st.snoozedUntil && !cancel.hidden && document.activeElement === cancel) $('btnSnooze30').focus();
  cancel.hidden = !st.snoozedUntil;

  setText($('statusLine'), statusSentence(st, tomorrowFajr));
  setTitle(tabTitle(st, tomorrowFajr, now));
  renderDial(st);
  renderSchedule(st);
}

// The note of the day's source: known notes in the page's language, others as the program wrote them.
function renderSourceNote(note) {
  const el = $('sourceNote');
  if (el.dataset.note === state.lang + note) return;
  el.dataset.note = state.lang + note;
  el.replaceChildren(note ? programNode(note) : '');
}

// The state in the browser's tab: "Maghrib in 1:54 · Dormel", with a mark while muted.
function tabTitle(st, tomorrowFajr, now) {
  const inHM = (t) => {
    const mins = Math.max(0, Math.ceil((Date.parse(t) - now) / 60000));
    return Math.floor(mins / 60) + ':' + pad2(mins % 60);
  };
  if (st.active && st.overridden) return t('tUnmuted');
  if (st.active) return t('tMuted', displayName(st.active.prayer));
  if (!st.today) return t('tNoTimings');
  if (st.next) return t('tNext', displayName(st.next.prayer), inHM(st.next.azaan));
  if (tomorrowFajr) return t('tFajr', inHM(tomorrowFajr.azaan));
  return t('title');
}

function setTitle(title) {
  if (document.title !== title) document.title = title;
}

// One plain sentence: will the sound be muted at the azaan, and is it muted now?
function statusSentence(st, tomorrowFajr) {
  const hm = (t) => fmtHMOf(new Date(t));
  const span = (w) => hm(w.start) + '–' + hm(w.end);
  if (st.active && st.overridden) return t('sUnmuted', hm(st.active.end));
  if (st.active) return t('sMuted', hm(st.active.end));
  if (!st.today) return t('sNoTimings');
  const upcoming = st.next || tomorrowFajr;
  const which = st.next ? displayName(st.next.prayer) : t('fajrTomorrow');
  if (upcoming && snoozeCovers(st, upcoming)) return t('sSnoozed', hm(st.snoozedUntil), which, hm(upcoming.azaan));
  if (upcoming) return t('sWill', span(upcoming), which);
  return t('sNothing');
}


async function poll() {
  let st;
  try {
    st = await api('/api/status');
  } catch {
    setPill(t('appOffline'), 'warn');
    setOffline(true);
    return;
  }
  if (st && typeof st === 'object') {
    state.lastStatus = st;
    setOffline(false);
    renderStatus(st);
  }
}

// While the program does not answer, what the page shows is stale: it is dimmed, the
// countdown stops and a notice says why.
function setOffline(off) {
  const app = document.querySelector('.app');
  if (app.classList.contains('offline') === off) return;
  app.classList.toggle('offline', off);
  if (off) {
    setText($('countdown'), '--:--:--');
    setText($('statusLine'), t('sOffline'));
    setTitle(t('tOffline'));
  }
}

// Tomorrow's times and windows (GET /api/tomorrow) are asked for once per day and region.

function tomorrowWindow(st, prayer) {
  const key = String(st.region) + ' ' + String(st.now).slice(0, 10);
  if (state.tomorrow.key !== key) {
    if (state.tomorrow.asked !== key) {
      state.tomorrow.asked = key;
      api('/api/tomorrow').then((plan) => {
        state.tomorrow = { key, plan, asked: key };
        if (state.lastStatus) renderStatus(state.lastStatus);
      }).catch(() => {
        state.tomorrow.asked = '';
      });
    }
    return null;
  }
  // A plan asked for just before midnight may already be for the day after.
  const [y, m, d] = key.split(' ')[1].split('-').map(Number);
  const next = new Date(y, m - 1, d + 1);
  const want = next.getFullYear() + '-' + pad2(next.getMonth() + 1) + '-' + pad2(next.getDate());
  if (!state.tomorrow.plan || state.tomorrow.plan.date !== want) return null;
  const list = Array.isArray(state.tomorrow.plan.windows) ? state.tomorrow.plan.windows : [];
  return list.find((w) => w && w.prayer === prayer) || null;
}

function initActions() {
  const act = async (send) => {
    try {
      await send();
    } catch {
      return; // the next poll shows the actual state
    }
    poll();
  };
  $('btnSnooze30').addEventListener('click', () => act(() => postJSON('/api/snooze', { minutes: 30 })));
  $('btnSnooze120').addEventListener('click', () => act(() => postJSON('/api/snooze', { minutes: 120 })));
  $('btnCancelSnooze').addEventListener('click', () => act(() => api('/api/snooze/cancel', { method: 'POST' })));
  $('btnTest').addEventListener('click', () => act(() => api('/api/test-mute', { method: 'POST' })));
}

// ---------------------------------------------------------------------------------------------
// Tabs.
const LOADERS = { sources: loadMonths, verify: loadVerify, log: loadLog, settings: loadSettings };

function selectTab(tab) {
  for (const t of document.querySelectorAll('.tab')) {
    t.setAttribute('aria-selected', String(t === tab));
    t.tabIndex = t === tab ? 0 : -1;
  }
  for (const panel of document.querySelectorAll('.tabpanel')) panel.hidden = true;
  $('panel-' + tab.dataset.tab).hidden = false;
  const load = LOADERS[tab.dataset.tab];
  if (load) load();
}

// Arrow keys, Home and End move along the tab bar and open the tab they land on.
function tabKey(ev) {
  const tabs = [...document.querySelectorAll('.tab')];
  const i = tabs.indexOf(ev.currentTarget);
  const step = state.texts.dir === 'rtl' ? -1 : 1;
  const to = { ArrowRight: i + step, ArrowLeft: i - step, Home: 0, End: tabs.length - 1 }[ev.key];
  if (to === undefined) return;
  ev.preventDefault();
  const tab = tabs[(to + tabs.length) % tabs.length];
  tab.focus();
  selectTab(tab);
}

function initTabs() {
  for (const tab of document.querySelectorAll('.tab')) {
    tab.tabIndex = tab.getAttribute('aria-selected') === 'true' ? 0 : -1;
    tab.addEventListener('click', () => selectTab(tab));
    tab.addEventListener('keydown', tabKey);
  }
}

// ---------------------------------------------------------------------------------------------
// Sources.
// One unambiguous form for every date and time on the page: 2025-03-07 10:00:21.
function localDateTime(t) {
  const d = new Date(t);
  if (Number.isNaN(d.getTime())) return '—';
  return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()) + ' ' + fmtClock(d);
}

// Year and month of the program's own clock (the status's now), else of the browser's.
function thisMonth() {
  const d = state.lastStatus && state.lastStatus.now ? new Date(state.lastStatus.now) : new Date();
  return { year: d.getFullYear(), month: d.getMonth() + 1 };
}
const monthKey = (year, month) => year + '-' + pad2(month);
const currentRegion = () => (state.lastStatus ? String(state.lastStatus.region) : '');

function initUpload() {
  const field = $('uploadFile');
  $('btnUpload').addEventListener('click', () => field.click());
  field.addEventListener('change', async () => {
    const file = field.files && field.files[0];
    if (!file) return;
    try {
      await uploadFile(file);
    } finally {
      field.value = '';
    }
  });
  // A file dropped anywhere on the Sources panel is uploaded as if picked.
  const panel = $('panel-sources');
  const over = (on) => panel.classList.toggle('dropping', on);
  panel.addEventListener('dragover', (ev) => {
    if (!ev.dataTransfer || ![...ev.dataTransfer.types].includes('Files')) return;
    ev.preventDefault();
    over(true);
  });
  panel.addEventListener('dragleave', (ev) => {
    if (!panel.contains(ev.relatedTarget)) over(false);
  });
  panel.addEventListener('drop', (ev) => {
    const file = ev.dataTransfer && ev.dataTransfer.files && ev.dataTransfer.files[0];
    over(false);
    if (!file) return;
    ev.preventDefault();
    uploadFile(file);
  });
}

async function uploadFile(file) {
  const msg = $('uploadMsg');
  msg.className = 'msg';
  msg.textContent = t('parsing', file.name);
  const form = new FormData();
  form.append('file', file);
  try {
    const r = await api('/api/upload', { method: 'POST', body: form });
    msg.className = 'msg ok';
    msg.replaceChildren(...uploadedText(r));
    loadMonths();
  } catch (err) {
    msg.className = 'msg bad';
    if (err.unreachable) msg.textContent = t('notSent');
    else msg.replaceChildren(t('rejected'), programNode(err.message));
  }
}

// Names the region and month stored; Verify checks this month only, so it is named only then.
function uploadedText(r) {
  const now = thisMonth();
  const stored = t('stored', r.year + '-' + pad2(r.month), r.version, r.days);
  if (r.year === now.year && r.month === now.month) {
    // "Verify" opens the tab.
    const verify = h('button', { type: 'button', class: 'link inline', onclick: () => selectTab($('tab-verify')) }, t('verifyLink'));
    return [stored + '. ', verify, t('showsDeltas')];
  }
  const named = t('storedFor', stored, regionLabel(currentRegion()), state.texts.months[r.month - 1] + ' ' + r.year);
  const next = now.month === 12 ? { year: now.year + 1, month: 1 } : { year: now.year, month: now.month + 1 };
  if (r.year === next.year && r.month === next.month) return [named + t('usedFrom', state.texts.months[r.month - 1])];
  return [named + t('careful')];
}


// A list fetched from the program: its rows, or null once the list says why it has none.
async function fetchList(list, path, failKey, emptyKey) {
  let rows;
  try {
    rows = await api(path);
  } catch (err) {
    list.replaceChildren(h('li', { class: 'empty bad' }, t(failKey), programNode(err.message)));
    return null;
  }
  if (Array.isArray(rows) && rows.length > 0) return rows;
  list.replaceChildren(h('li', { class: 'empty' }, t(emptyKey)));
  return null;
}

async function loadMonths() {
  const list = $('monthsList');
  const rows = await fetchList(list, '/api/months', 'noTablesLoad', 'noTables');
  if (!rows) return;
  state.monthRows = rows;
  const now = thisMonth();
  const latest = new Set();
  list.replaceChildren(...rows.map((r) => {
    const official = r.source === 'official-upload';
    // Newest upload first: the first row of a region and month is the version in force for it.
    const key = r.region + ' ' + monthKey(r.year, r.month);
    const isLatest = !latest.has(key);
    latest.add(key);
    const inUse = isLatest && official && r.region === currentRegion() && r.year === now.year && r.month === now.month;
    return h('li', { class: 'month-row', 'data-region': r.region, 'data-in-use': inUse ? 'true' : null },
      h('span', { class: 'mono month-key' }, monthKey(r.year, r.month) + ' ' + t('ver', r.version)),
      h('span', { class: 'month-badges' },
        h('span', { class: official ? 'badge official' : 'badge calc' }, t(official ? 'official' : 'calculated')),
        inUse ? h('span', { class: 'badge inuse' }, t('inUse')) : null,
        isLatest ? null : h('span', { class: 'badge plain' }, t('superseded')),
        h('span', { class: 'month-region' }, regionLabel(r.region))),
      h('span', { class: 'month-note' }, r.sourceNote ? programNode(r.sourceNote) : '', ' · ',
        t('daysSha', r.dayCount, ''), h('bdi', { class: 'mono', lang: 'en' }, r.checksum || '—')),
      h('span', { class: 'mono dim month-at' }, localDateTime(r.uploadedAt)));
  }));
}

// ---------------------------------------------------------------------------------------------
// Verify.
function fmtDelta(d) {
  return d > 0 ? '+' + d : String(d);
}

// Which table the verification reads: this month's latest official version of the region in use.
async function verifiedTable(version) {
  const now = thisMonth();
  const region = currentRegion();
  try {
    const rows = await api('/api/months');
    if (Array.isArray(rows)) state.monthRows = rows;
  } catch {
    // the name of the file is then left out
  }
  const row = state.monthRows.find((r) => r.region === region && r.year === now.year && r.month === now.month &&
    r.version === version);
  return [regionLabel(region) + ' · ' + state.texts.months[now.month - 1] + ' ' + now.year + ' (',
    h('bdi', null, monthKey(now.year, now.month)), ') · ', t('ver', version),
    ...(row && row.sourceNote ? [' · ', programNode(row.sourceNote)] : [])];
}

// "All within ±10 minutes", or the flagged cells: "Day 15 asr −12, day 16 isha +11".
function verifySummary(days) {
  const flagged = [];
  for (const d of days) {
    for (const p of PRAYERS) {
      const delta = d.deltas ? d.deltas[p] : undefined;
      if (Math.abs(delta) > 10) flagged.push(t('flagCell', d.day, state.lang === 'en' ? p : displayName(p), fmtDelta(delta).replace('-', '\u2212')));
    }
  }
  if (flagged.length === 0) return '';
  let shown = flagged.slice(0, 6).join(state.lang === 'ar' ? '، ' : ', ');
  if (flagged.length > 6) shown = t('andMore', shown, flagged.length - 6);
  return t('beyond', flagged.length, state.texts.firstCap ? shown.charAt(0).toUpperCase() + shown.slice(1) : shown);
}

async function loadVerify() {
  const body = $('verifyBody');
  body.replaceChildren(h('p', { class: 'dim' }, t('loading')));
  let v;
  try {
    v = await api('/api/verify');
  } catch (err) {
    body.replaceChildren(h('p', { class: 'bad' }, t('noVerify'), programNode(err.message)));
    return;
  }
  if (!v || !v.available) {
    body.replaceChildren(h('p', { class: 'note' }, v && v.note ? programNode(v.note) : ''));
    return;
  }
  const head = h('tr', null, [t('day'), ...PRAYERS.map(displayName)].map((name) => h('th', { scope: 'col' }, name)));
  const rows = (v.days || []).map((d) => h('tr', null,
    h('th', { scope: 'row' }, String(d.day)),
    PRAYERS.map((p) => {
      const delta = d.deltas ? d.deltas[p] : undefined;
      return h('td', { class: Math.abs(delta) > 10 ? 'flag' : null }, typeof delta === 'number' ? fmtDelta(delta) : '—');
    })));
  const summary = verifySummary(v.days || []);
  body.replaceChildren(
    h('p', { class: 'verify-what' }, ...(await verifiedTable(v.version))),
    h('p', { class: summary ? 'verify-sum flagged' : 'verify-sum' }, summary || t('allWithin')),
    h('p', { class: 'verify-line' }, t('verifyLine', v.version)),
    h('div', { class: 'table-wrap' }, h('table', { class: 'verify-table' }, h('thead', null, head), h('tbody', null, rows))));
}

// ---------------------------------------------------------------------------------------------
// Log.
const KIND_CLASS = {
  mute: 'k-accent', test: 'k-accent', restore: 'k-ok', warn: 'k-alert', error: 'k-alert',
  upload: 'k-brass', settings: 'k-brass', snooze: 'k-dim', override: 'k-dim', start: 'k-dim', stop: 'k-dim',
};

// The log refreshes itself while its tab is open, and shows one kind or all.
const LOG_REFRESH_MS = 5000;

function initLog() {
  $('logKind').addEventListener('change', renderLog);
  setInterval(() => {
    if (!$('panel-log').hidden && Date.now() - state.logTimer >= LOG_REFRESH_MS - 100) loadLog();
  }, LOG_REFRESH_MS);
}

function renderLog() {
  const list = $('logBody');
  const kind = $('logKind').value;
  const kinds = [...new Set(state.logEvents.map((e) => String(e.kind)))].sort();
  const select = $('logKind');
  const want = ['', ...kinds].join(' ');
  if ([...select.options].map((o) => o.value).join(' ') !== want) {
    select.replaceChildren(h('option', { value: '' }, t('allKinds')), ...kinds.map((k) => h('option', { value: k }, kindName(k))));
    select.value = kinds.includes(kind) ? kind : '';
  }
  const shown = state.logEvents.filter((e) => !select.value || String(e.kind) === select.value);
  list.replaceChildren(...shown.map((e) => h('li', { class: 'log-row' },
    h('span', { class: 'mono dim log-at' }, localDateTime(e.at)),
    h('span', { class: 'kind ' + (has(KIND_CLASS, e.kind) ? KIND_CLASS[e.kind] : '') }, kindName(e.kind)),
    h('span', { class: 'log-msg' }, programNode(e.msg)))));
}

function kindName(kind) {
  return has(state.texts.kinds, kind) ? state.texts.kinds[kind] : h('bdi', { 'data-program': '' }, String(kind));
}

async function loadLog() {
  state.logTimer = Date.now();
  const events = await fetchList($('logBody'), '/api/log', 'noLog', 'noEvents');
  if (!events) return;
  state.logEvents = events;
  renderLog();
}

// ---------------------------------------------------------------------------------------------
// Settings and themes.
function applyTheme(id) {
  state.theme = THEMES.includes(id) ? id : 'night';
  if (state.theme === 'night') document.body.removeAttribute('data-theme');
  else document.body.setAttribute('data-theme', state.theme);
}

function renderThemeGrid() {
  $('themeGrid').replaceChildren(...THEMES.map((id) => h('button', {
    type: 'button', class: 'chip', 'data-theme-id': id, 'aria-pressed': String(id === state.theme),
    onclick: () => {
      applyTheme(id);
      state.settingsEdited = true;
      renderThemeGrid();
      document.querySelector('.chip[data-theme-id="' + id + '"]').focus();
    },
  }, h('span', { class: 'chip-dot', 'data-theme': id }), state.texts.themes[id])));
}

function isWindowsHost() {
  const p = (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || '';
  return /^win/i.test(p);
}

function renderDurGrid() {
  $('durGrid').replaceChildren(...PRAYERS.map((p) => h('label', { class: 'dur' },
    h('span', { 'data-t-name': p }, displayName(p)),
    h('input', { type: 'number', id: 'dur-' + p, 'data-prayer': p, min: 1, max: 60, step: 1, inputmode: 'numeric' }))));
}

function fillRegions(selected) {
  const opts = state.regions.map((r) => h('option', { value: r.id }, has(state.texts.regions, r.id) ? state.texts.regions[r.id] : r.name + ' — ' + r.country));
  if (state.regions.length && selected && !state.regions.some((r) => r.id === selected)) {
    // A saved id that the catalogue lacks stays selected, so that saving cannot quietly move the
    // user to another region: the program refuses it and says why.
    opts.push(h('option', { value: selected }, selected));
  }
  const sel = $('setRegion');
  sel.replaceChildren(...opts);
  sel.value = selected;
}


async function loadSettings() {
  const msg = $('settingsMsg');
  if (state.settingsEdited) {
    msg.className = 'msg';
    msg.textContent = t('unsaved');
    return;
  }
  let s;
  try {
    s = await api('/api/settings');
  } catch (err) {
    msg.className = 'msg bad';
    msg.replaceChildren(t('noSettings'), programNode(err.message));
    return;
  }
  msg.textContent = '';
  fillRegions(s.regionId);
  $('setLead').value = s.leadMinutes;
  $('setFade').value = s.fadeSeconds;
  for (const p of PRAYERS) $('dur-' + p).value = has(s.durations, p) ? s.durations[p] : 3;
  $('setJumuah').value = s.jumuahMinutes;
  $('setFallback').checked = !!s.fallbackCalc;
  $('setAutostart').checked = !!s.autostart;
  applyTheme(s.theme || 'night');
  renderThemeGrid();
}

// The leading whole decimal number of a field's text, or the fallback when there is none.
function readInt(id, fallback) {
  const field = $(id);
  // The browser reads a number field's text as a number ("1e1" is 10); its whole part is sent.
  if (Number.isFinite(field.valueAsNumber)) return Math.trunc(field.valueAsNumber);
  const n = parseInt(field.value, 10);
  return Number.isNaN(n) ? fallback : n;
}

function initSettings() {
  renderDurGrid();
  renderThemeGrid();
  let clearTimer = 0;
  $('settingsForm').addEventListener('input', () => {
    state.settingsEdited = true;
  });
  $('settingsForm').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const msg = $('settingsMsg');
    const durations = {};
    for (const p of PRAYERS) durations[p] = readInt('dur-' + p, 0) || 3;
    const body = {
      regionId: $('setRegion').value,
      leadMinutes: readInt('setLead', 0),
      fadeSeconds: readInt('setFade', 0),
      durations,
      jumuahMinutes: readInt('setJumuah', 0) || 30,
      fallbackCalc: $('setFallback').checked,
      theme: state.theme,
      autostart: $('setAutostart').checked,
    };
    clearTimeout(clearTimer);
    try {
      await postJSON('/api/settings', body);
    } catch (err) {
      msg.className = 'msg bad';
      msg.replaceChildren(t('notSaved'), err.unreachable ? t('unreachable') : programNode(err.message));
      return;
    }
    state.settingsEdited = false;
    msg.className = 'msg ok';
    msg.textContent = t('saved');
    clearTimer = setTimeout(() => {
      msg.textContent = '';
    }, 2500);
  });
}

// ---------------------------------------------------------------------------------------------
// Dialogs.
// A dialog text: `name` parts stay as written, isolated, in every language.
function literalText(text) {
  return text.split('`').map((part, i) => (i % 2 ? h('bdi', { lang: 'en', dir: 'ltr' }, part) : part));
}
const section = (title, ...body) => h('section', { class: 'doc-sec' }, h('h3', null, title), ...body);
const para = (text) => h('p', null, ...literalText(text));

// The privacy and terms texts of every language are one file, fetched when a dialog first needs it.
async function legal() {
  if (!state.legalTexts) {
    state.legalTexts = fetch('legal.json').then((res) => {
      if (!res.ok) throw new Error('HTTP ' + res.status);
      return res.json();
    });
    state.legalTexts.catch(() => { state.legalTexts = null; });
  }
  const all = await state.legalTexts;
  return has(all, state.lang) ? all[state.lang] : all.en;
}

async function privacyBody() {
  return [
    h('p', { class: 'doc-date' }, t('effective', t('effectiveDate'))),
    ...(await legal()).privacy.map(([title, text]) => section(title, para(text))),
  ];
}

async function termsBody() {
  return [
    h('p', { class: 'doc-date' }, t('termsHead', t('effectiveDate'))),
    ...(await legal()).terms.map(([title, text], i) => section((i + 1) + '. ' + title, para(text))),
  ];
}

function supportCard(ch) {
  const configured = !!ch.address;
  const copy = h('button', { type: 'button', class: 'btn small', disabled: !configured }, t('copy'));
  copy.addEventListener('click', async () => {
    if (!configured || !navigator.clipboard || !navigator.clipboard.writeText) return;
    try {
      await navigator.clipboard.writeText(ch.address);
    } catch {
      return;
    }
    toast(t('copied', ch.symbol));
  });
  return h('div', { class: 'coin-card' + (configured ? '' : ' unset'), 'data-symbol': ch.symbol },
    h('div', { class: 'coin-head', lang: 'en', dir: 'ltr' },
      h('span', { class: 'coin-badge', style: 'background:' + ch.color }, ch.symbol),
      h('span', { class: 'coin-name' }, h('b', null, ch.name), h('small', null, ch.network))),
    h('img', { class: 'qr', src: 'donate/' + ch.image, alt: ch.symbol + ' QR', loading: 'lazy', width: 132, height: 132 }),
    configured ? h('code', { class: 'coin-addr', lang: 'en' }, ch.address)
      : h('code', { class: 'coin-addr' }, ...literalText(t('unsetAddress', '`' + ch.symbol + '`'))),
    copy);
}

function supportBody() {
  const url = /^https:\/\//i.test(SUPPORT.cardUrl) ? SUPPORT.cardUrl : '';
  const card = url
    ? h('a', { class: 'btn card-pay', href: url, target: '_blank', rel: 'noopener noreferrer' }, t('cardButton'))
    : h('button', { type: 'button', class: 'btn card-pay', disabled: true }, t('cardButton'));
  return [
    para(t('supportIntro')),
    section(t('cardTitle'),
      para(t('cardOpens')),
      h('div', { class: 'card-row' }, card, url ? null : h('span', { class: 'dim' }, t('cardUnset')))),
    section(t('cryptoTitle'),
      h('p', { class: 'caution' }, t('caution')),
      h('div', { class: 'coin-grid' }, SUPPORT.channels.map(supportCard))),
    para(t('supportOutro')),
  ];
}

const MODALS = {
  privacy: ['privacyTitle', privacyBody],
  terms: ['terms', termsBody],
  support: ['supportTitle', supportBody],
};

function fillModal(kind) {
  const [title, build] = MODALS[kind];
  $('modalTitle').textContent = t(title);
  if (state.modalKind !== kind) $('modalBody').replaceChildren();
  state.modalKind = kind;
  const shown = state.lang;
  Promise.resolve().then(build).catch(() => [h('p', { class: 'msg bad' }, t('unreachable'))]).then((kids) => {
    if (state.modalKind === kind && state.lang === shown) $('modalBody').replaceChildren(...kids);
  });
}

function openModal(kind) {
  if (!has(MODALS, kind)) return;
  fillModal(kind);
  state.modalReturnFocus = document.activeElement;
  $('modal').hidden = false;
  $('modalBody').scrollTop = 0;
  $('modalClose').focus();
}

function closeModal() {
  if ($('modal').hidden) return;
  $('modal').hidden = true;
  if (state.modalReturnFocus && state.modalReturnFocus.focus) state.modalReturnFocus.focus();
  state.modalReturnFocus = null;
}

// While the dialog is open, Tab and Shift+Tab go round inside it.
function trapFocus(ev) {
  if ($('modal').hidden) return;
  const box = document.querySelector('.modal-box');
  const stops = [...box.querySelectorAll('button, a[href], input, select, textarea, [tabindex]')]
    .filter((el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0);
  if (stops.length === 0) return;
  const first = stops[0];
  const last = stops[stops.length - 1];
  const inside = box.contains(document.activeElement);
  if (ev.shiftKey && (!inside || document.activeElement === first)) {
    ev.preventDefault();
    last.focus();
  } else if (!ev.shiftKey && (!inside || document.activeElement === last)) {
    ev.preventDefault();
    first.focus();
  }
}

function initDialogs() {
  for (const b of document.querySelectorAll('[data-modal]')) {
    b.addEventListener('click', () => openModal(b.dataset.modal));
  }
  $('modalX').addEventListener('click', closeModal);
  $('modalClose').addEventListener('click', closeModal);
  $('modal').addEventListener('click', (ev) => {
    if (ev.target === ev.currentTarget) closeModal();
  });
  document.addEventListener('keydown', (ev) => {
    if (ev.key === 'Escape') closeModal();
    if (ev.key === 'Tab') trapFocus(ev);
  });
}

// ---------------------------------------------------------------------------------------------
// Toast.

function toast(text) {
  let el = $('toast');
  if (!el) {
    el = h('div', { id: 'toast', class: 'toast', role: 'status' });
    document.body.append(el);
  }
  el.textContent = text;
  el.classList.add('show');
  clearTimeout(state.toastTimer);
  state.toastTimer = setTimeout(() => el.classList.remove('show'), 2200);
}

// ---------------------------------------------------------------------------------------------
// Start-up.

// The footer names the running program's version; without an answer it names none.
async function loadVersion() {
  try {
    const v = await api('/api/version');
    if (v && typeof v.version === 'string') {
      state.appVersion = v.version;
      $('appVersion').textContent = t('version', state.appVersion);
    }
  } catch {
    // no version shown
  }
}

// ---------------------------------------------------------------------------------------------
// Language: the one remembered in this browser, else Arabic when the browser prefers it.
function savedLanguage() {
  try {
    const saved = localStorage.getItem(LANG_KEY);
    if (saved && has(TEXTS, saved)) return saved;
  } catch {
    // storage refused: the browser's preference decides
  }
  return /^ar\b/i.test(navigator.language || '') ? 'ar' : 'en';
}

// The page's own fixed texts: data-t names the key of an element's text, data-t-label of its
// accessible name.
function applyStaticTexts() {
  for (const el of document.querySelectorAll('[data-t]')) el.replaceChildren(...literalText(t(el.dataset.t)));
  for (const el of document.querySelectorAll('[data-t-label]')) el.setAttribute('aria-label', t(el.dataset.tLabel));
  for (const el of document.querySelectorAll('[data-t-name]')) el.textContent = displayName(el.dataset.tName);
  $('autostartLabel').textContent = t(isWindowsHost() ? 'autostartWin' : 'autostartLinux');
  $('appVersion').textContent = state.appVersion ? t('version', state.appVersion) : '';
  const other = Object.keys(TEXTS).find((l) => l !== state.lang);
  const sw = $('langSwitch');
  sw.textContent = TEXTS[other].langName;
  sw.lang = other;
  sw.dataset.lang = other;
}

// Shows the page in another language at once: static texts, the status and the open view.
function setLanguage(next, remember) {
  state.lang = has(TEXTS, next) ? next : 'en';
  state.texts = TEXTS[state.lang];
  document.documentElement.lang = state.lang;
  document.documentElement.dir = state.texts.dir;
  if (remember) {
    try {
      localStorage.setItem(LANG_KEY, state.lang);
    } catch {
      // not remembered, still shown
    }
  }
  applyStaticTexts();
  renderThemeGrid();
  if (state.regions.length) fillRegions($('setRegion').value);
  document.title = t('title');
  if (state.lastStatus) renderStatus(state.lastStatus);
  else setPill(t('standingBy'), 'idle');
  if (document.querySelector('.app').classList.contains('offline')) {
    setPill(t('appOffline'), 'warn');
    setText($('statusLine'), t('sOffline'));
    setTitle(t('tOffline'));
  }
  const open = document.querySelector('.tab[aria-selected="true"]').dataset.tab;
  if (open === 'log') renderLog();
  else if (open === 'sources' || open === 'verify') LOADERS[open]();
  if (!$('modal').hidden) fillModal(state.modalKind);
}

function initLanguage() {
  setLanguage(savedLanguage(), false);
  $('langSwitch').addEventListener('click', (ev) => setLanguage(ev.currentTarget.dataset.lang, true));
}

async function boot() {
  initLanguage();
  initTabs();
  initUpload();
  initSettings();
  initActions();
  initDialogs();
  initLog();
  watchDialSize();
  try {
    const list = await api('/api/regions');
    state.regions = Array.isArray(list) ? list : [];
  } catch {
    state.regions = [];
  }
  try {
    const s = await api('/api/settings');
    applyTheme((s && s.theme) || 'night');
  } catch {
    // the default theme stays
  }
  loadMonths();
  loadVersion();
  await poll();
  setInterval(poll, 1000);
}

boot();
