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

// The text a card shows, and its QR code encodes, while a channel has no address yet.
function channelText(ch) {
  return ch.address || ch.symbol + ' address not configured';
}

// ---------------------------------------------------------------------------------------------
// Page-wide values.
const PRAYERS = ['fajr', 'dhuhr', 'asr', 'maghrib', 'isha'];
const NAMES = { fajr: 'Fajr', dhuhr: 'Dhuhr', asr: 'Asr', maghrib: 'Maghrib', isha: 'Isha', test: 'Test' };
const DIAL = { cx: 210, cy: 210, r: 138, size: 420 };
const THEMES = [
  { id: 'night', name: 'Night' },
  { id: 'pearl', name: 'Pearl' },
  { id: 'oasis', name: 'Oasis' },
  { id: 'amber', name: 'Amber' },
];
const FONT_MONO = 'Cascadia Mono, Consolas, monospace';
const FONT_DISPLAY = 'Bahnschrift, Segoe UI, sans-serif';
const SVGNS = 'http://www.w3.org/2000/svg';

let regions = [];
let currentTheme = 'night';

const $ = (id) => document.getElementById(id);
const displayName = (p) => (Object.prototype.hasOwnProperty.call(NAMES, p) ? NAMES[p] : String(p));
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
  if (x > DIAL.cx + 24) return 'start';
  if (x < DIAL.cx - 24) return 'end';
  return 'middle';
}

// ---------------------------------------------------------------------------------------------
// Status view.

// Layers 1 to 4 of the dial, which never change: built once, copied into every redraw.
let dialBase = null;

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
  out.append(svg('circle', { class: 'ring-inner', cx: DIAL.cx, cy: DIAL.cy, r: 124, fill: 'none', stroke: 'rgb(148, 197, 255)', 'stroke-opacity': 0.07, 'stroke-width': 1 }));

  // 4. Hour ticks and the four hour labels.
  for (let hour = 0; hour < 24; hour++) {
    const major = hour % 6 === 0;
    const [x1, y1] = pointAt(hour * 60, R);
    const [x2, y2] = pointAt(hour * 60, R - (major ? 10 : 5));
    const tick = major
      ? { class: 'tick major', 'stroke-width': 1.5 }
      : { class: 'tick', stroke: 'rgb(110, 128, 152)', 'stroke-opacity': 0.35, 'stroke-width': 1 };
    out.append(svg('line', { x1: x1.toFixed(1), y1: y1.toFixed(1), x2: x2.toFixed(1), y2: y2.toFixed(1), ...tick }));
    if (major) {
      const [lx, ly] = pointAt(hour * 60, 114);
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
let dialWidth = 0;

function dialLabelSize() {
  return dialWidth > 0 ? Math.max(10, Math.ceil((9 * DIAL.size) / dialWidth)) : 10;
}

function watchDialSize() {
  new ResizeObserver((entries) => {
    const width = entries[entries.length - 1].contentRect.width;
    if (width <= 0) return;
    const before = dialLabelSize();
    dialWidth = width;
    if (dialLabelSize() !== before && lastStatus) renderDial(lastStatus);
  }).observe($('dial'));
}

function renderDial(st) {
  const now = new Date();
  const nowSec = Math.floor(now.getTime() / 1000);
  const today = st.today || null;
  const activePrayer = st.active ? st.active.prayer : null;
  const nextPrayer = st.next ? st.next.prayer : null;
  const R = DIAL.r;
  if (!dialBase) dialBase = dialBaseLayers();
  const out = dialBase.cloneNode(true);

  // 5. Daylight, from sunrise to maghrib.
  if (today && today.sunrise >= 0 && today.maghrib >= 0) {
    out.append(svg('path', {
      class: 'daylight', d: arcPath(today.sunrise, today.maghrib, 124), fill: 'none',
      stroke: 'rgb(201, 164, 92)', 'stroke-opacity': 0.28, 'stroke-width': 3, 'stroke-linecap': 'round',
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
      const [lx, ly] = pointAt(m, 160);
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
  const [hx1, hy1] = pointAt(nowMins, 34);
  const [hx2, hy2] = pointAt(nowMins, 132);
  out.append(svg('line', {
    class: 'hand', x1: hx1.toFixed(1), y1: hy1.toFixed(1), x2: hx2.toFixed(1), y2: hy2.toFixed(1),
    'stroke-width': 1.5, opacity: 0.9,
  }));
  out.append(svg('circle', { class: 'hand-tip', cx: hx2.toFixed(1), cy: hy2.toFixed(1), r: 3 }));

  $('dial').replaceChildren(out);
}

let lastSchedule = '';

function renderSchedule(st) {
  const list = $('schedule');
  if (!st.today) {
    if (lastSchedule !== 'none') {
      list.replaceChildren(h('li', { class: 'empty' }, 'No timings available for today.'),
        h('li', { class: 'empty-actions' },
          h('button', { type: 'button', class: 'btn accent', onclick: () => selectTab($('tab-sources')) }, 'Upload a table'),
          h('button', { type: 'button', class: 'btn', onclick: useCalculated }, 'Use calculated times')));
    }
    lastSchedule = 'none';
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
      label = 'window ' + fmtHMOf(new Date(start * 1000)) + ' → ' + fmtHMOf(new Date(end * 1000));
    }
    return [p, state, fmtHM(st.today[p]), fill.toFixed(1) + '%', label || '', why];
  });
  const key = JSON.stringify(rows);
  if (key === lastSchedule) return;
  lastSchedule = key;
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
    toast('Not saved: ' + err.message);
    return;
  }
  poll();
}

// Why a window in progress leaves the sound on.
function unmutedReason(st, startSec) {
  if (st.snoozedUntil && Date.parse(st.snoozedUntil) > startSec * 1000) return 'snoozed — not muted';
  return 'started late — not muted';
}

// A snooze covers a window when it lasts beyond the window's start.
const snoozeCovers = (st, win) => !!(st.snoozedUntil && win && Date.parse(st.snoozedUntil) > Date.parse(win.start));

let lastWarnings = '';

function renderWarnings(list) {
  const items = Array.isArray(list) ? list.map(String) : [];
  const key = JSON.stringify(items);
  if (key === lastWarnings) return;
  lastWarnings = key;
  $('warnings').replaceChildren(...items.map((w) => h('div', { class: 'warning', role: 'alert' }, w)));
}

function setPill(text, style) {
  const pill = $('statusPill');
  setText(pill, text);
  setClass(pill, 'pill ' + style);
}

function regionLabel(id) {
  const r = regions.find((x) => x && x.id === id);
  return r ? r.name + ', ' + r.country : String(id);
}

function setCentre(label, prayer, count, line) {
  setText($('nextLabel'), label);
  setText($('nextPrayer'), prayer);
  setText($('countdown'), count);
  setText($('nextTime'), line);
}

function renderStatus(st) {
  const now = Date.now();
  setText($('clock'), fmtClock(new Date(now)));
  setText($('regionName'), regionLabel(st.region));

  if (st.active && st.overridden) setPill('USER OVERRIDE', 'warn');
  else if (st.active) setPill('AUDIO MUTED — ' + displayName(st.active.prayer).toUpperCase(), 'muted');
  else if (st.snoozedUntil) setPill('SNOOZED UNTIL ' + fmtHMOf(new Date(st.snoozedUntil)), 'snoozed');
  else if (!st.today) setPill('NO DATA', 'warn');
  else setPill('ARMED', 'armed');

  const tomorrowFajr = st.active || st.next || !st.today ? null : tomorrowWindow(st, 'fajr');
  if (st.active) {
    const end = new Date(st.active.end);
    // Overridden by the user, nothing will be restored: only the window runs out.
    setCentre(st.overridden ? 'WINDOW ENDS IN' : 'RESTORING IN', displayName(st.active.prayer),
      fmtCountdown(end.getTime() - now), 'window ends ' + fmtHMOf(end));
  } else if (st.next) {
    const azaan = new Date(st.next.azaan);
    setCentre('NEXT AZAAN', displayName(st.next.prayer), fmtCountdown(azaan.getTime() - now),
      'azaan at ' + fmtHMOf(azaan) + (snoozeCovers(st, st.next) ? ' (snoozed)' : ''));
  } else if (tomorrowFajr) {
    const azaan = new Date(tomorrowFajr.azaan);
    setCentre('ALL PRAYERS DONE', 'Fajr tomorrow', fmtCountdown(azaan.getTime() - now),
      'azaan at ' + fmtHMOf(azaan) + (snoozeCovers(st, tomorrowFajr) ? ' (snoozed)' : ''));
  } else if (st.today) {
    setCentre('ALL PRAYERS DONE', 'Fajr tomorrow', '--:--:--', '');
  } else {
    setCentre('NO DATA', '—', '--:--:--', '');
  }

  renderWarnings(st.warnings);

  const badge = $('sourceBadge');
  if (st.source === 'official-upload') {
    setText(badge, 'Official upload');
    setClass(badge, 'badge official');
  } else if (st.source === 'calculated') {
    setText(badge, 'Calculated — unofficial');
    setClass(badge, 'badge calc');
  } else {
    setText(badge, 'No source');
    setClass(badge, 'badge plain');
  }
  setText($('sourceNote'), st.sourceNote || '');

  $('fridayBadge').hidden = st.isFriday !== true;
  const cancel = $('btnCancelSnooze');
  if (!st.snoozedUntil && !cancel.hidden && document.activeElement === cancel) $('btnSnooze30').focus();
  cancel.hidden = !st.snoozedUntil;

  setText($('statusLine'), statusSentence(st, tomorrowFajr));
  setTitle(tabTitle(st, tomorrowFajr, now));
  renderDial(st);
  renderSchedule(st);
}

// The state in the browser's tab: "Maghrib in 1:54 · Dormel", with a mark while muted.
function tabTitle(st, tomorrowFajr, now) {
  const inHM = (t) => {
    const mins = Math.max(0, Math.ceil((Date.parse(t) - now) / 60000));
    return Math.floor(mins / 60) + ':' + pad2(mins % 60);
  };
  if (st.active && st.overridden) return 'Unmuted by hand · Dormel';
  if (st.active) return '\u25CF Muted — ' + displayName(st.active.prayer) + ' · Dormel';
  if (!st.today) return 'No timings · Dormel';
  if (st.next) return displayName(st.next.prayer) + ' in ' + inHM(st.next.azaan) + ' · Dormel';
  if (tomorrowFajr) return 'Fajr in ' + inHM(tomorrowFajr.azaan) + ' · Dormel';
  return 'Dormel — Azaan Audio Guard';
}

function setTitle(title) {
  if (document.title !== title) document.title = title;
}

// One plain sentence: will the sound be muted at the azaan, and is it muted now?
function statusSentence(st, tomorrowFajr) {
  const hm = (t) => fmtHMOf(new Date(t));
  const span = (w) => hm(w.start) + '–' + hm(w.end);
  if (st.active && st.overridden) return 'Unmuted by hand — Dormel leaves the sound alone until ' + hm(st.active.end) + '.';
  if (st.active) return 'Muted — sound back at ' + hm(st.active.end) + '.';
  if (!st.today) return 'No timings for today — nothing will be muted.';
  const upcoming = st.next || tomorrowFajr;
  const which = st.next ? displayName(st.next.prayer) : 'Fajr tomorrow';
  if (upcoming && snoozeCovers(st, upcoming)) {
    return 'Snoozed until ' + hm(st.snoozedUntil) + ' — ' + which + ' at ' + hm(upcoming.azaan) + ' will not be muted.';
  }
  if (upcoming) return 'Will mute ' + span(upcoming) + ' for ' + which + '.';
  return 'Nothing more to mute today.';
}

let lastStatus = null;

async function poll() {
  let st;
  try {
    st = await api('/api/status');
  } catch {
    setPill('APP OFFLINE', 'warn');
    setOffline(true);
    return;
  }
  if (st && typeof st === 'object') {
    lastStatus = st;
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
    setText($('statusLine'), 'Dormel is not running or not reachable — nothing will be muted.');
    setTitle('Not running · Dormel');
  }
}

// Tomorrow's times and windows (GET /api/tomorrow), asked for once per day and region.
let tomorrow = { key: '', plan: null, asked: '' };

function tomorrowWindow(st, prayer) {
  const key = String(st.region) + ' ' + String(st.now).slice(0, 10);
  if (tomorrow.key !== key) {
    if (tomorrow.asked !== key) {
      tomorrow.asked = key;
      api('/api/tomorrow').then((plan) => {
        tomorrow = { key, plan, asked: key };
        if (lastStatus) renderStatus(lastStatus);
      }).catch(() => {
        tomorrow.asked = '';
      });
    }
    return null;
  }
  // A plan asked for just before midnight may already be for the day after.
  const [y, m, d] = key.split(' ')[1].split('-').map(Number);
  const next = new Date(y, m - 1, d + 1);
  const want = next.getFullYear() + '-' + pad2(next.getMonth() + 1) + '-' + pad2(next.getDate());
  if (!tomorrow.plan || tomorrow.plan.date !== want) return null;
  const list = Array.isArray(tomorrow.plan.windows) ? tomorrow.plan.windows : [];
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
  const to = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tabs.length - 1 }[ev.key];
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

const MONTH_NAMES = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
  'October', 'November', 'December'];
// Year and month of the program's own clock (the status's now), else of the browser's.
function thisMonth() {
  const d = lastStatus && lastStatus.now ? new Date(lastStatus.now) : new Date();
  return { year: d.getFullYear(), month: d.getMonth() + 1 };
}
const monthKey = (year, month) => year + '-' + pad2(month);
const currentRegion = () => (lastStatus ? String(lastStatus.region) : '');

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
  msg.textContent = 'Parsing ' + file.name + '…';
  const form = new FormData();
  form.append('file', file);
  try {
    const r = await api('/api/upload', { method: 'POST', body: form });
    msg.className = 'msg ok';
    msg.replaceChildren(...uploadedText(r));
    loadMonths();
  } catch (err) {
    msg.className = 'msg bad';
    msg.textContent = err.unreachable ? 'Not sent: Dormel is not running or not reachable.' : 'Rejected: ' + err.message;
  }
}

// Names the region and month stored; Verify checks this month only, so it is named only then.
function uploadedText(r) {
  const now = thisMonth();
  const stored = 'Stored ' + r.year + '-' + pad2(r.month) + ' v' + r.version + ' (' + r.days + ' days)';
  if (r.year === now.year && r.month === now.month) {
    // "Verify" opens the tab.
    const verify = h('button', { type: 'button', class: 'link inline', onclick: () => selectTab($('tab-verify')) }, 'Verify');
    return [stored + '. ', verify, ' tab shows deltas.'];
  }
  const named = stored + ' for ' + regionLabel(currentRegion()) + ', ' + MONTH_NAMES[r.month - 1] + ' ' + r.year + '.';
  const next = now.month === 12 ? { year: now.year + 1, month: 1 } : { year: now.year, month: now.month + 1 };
  if (r.year === next.year && r.month === next.month) {
    return [named + ' It is used from ' + MONTH_NAMES[r.month - 1] + ' 1; Verify checks it from then.'];
  }
  return [named + ' Careful: that is neither this month nor next.'];
}

let monthRows = [];

async function loadMonths() {
  const list = $('monthsList');
  let rows;
  try {
    rows = await api('/api/months');
  } catch (err) {
    list.replaceChildren(h('li', { class: 'empty bad' }, 'Could not load tables: ' + err.message));
    return;
  }
  if (!Array.isArray(rows) || rows.length === 0) {
    list.replaceChildren(h('li', { class: 'empty' },
      'No tables uploaded yet. The dashboard will run on the calculated fallback (if enabled) until the first official table arrives.'));
    return;
  }
  monthRows = rows;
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
      h('span', { class: 'mono month-key' }, monthKey(r.year, r.month) + ' v' + r.version),
      h('span', { class: 'month-badges' },
        h('span', { class: official ? 'badge official' : 'badge calc' }, official ? 'Official' : 'Calculated'),
        inUse ? h('span', { class: 'badge inuse' }, 'In use') : null,
        isLatest ? null : h('span', { class: 'badge plain' }, 'Superseded'),
        h('span', { class: 'month-region' }, regionLabel(r.region))),
      h('span', { class: 'month-note' },
        (r.sourceNote || '') + ' · ' + r.dayCount + ' days · sha ' + (r.checksum || '—')),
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
    if (Array.isArray(rows)) monthRows = rows;
  } catch {
    // the name of the file is then left out
  }
  const row = monthRows.find((r) => r.region === region && r.year === now.year && r.month === now.month &&
    r.version === version);
  return regionLabel(region) + ' · ' + MONTH_NAMES[now.month - 1] + ' ' + now.year + ' (' +
    monthKey(now.year, now.month) + ') · v' + version + (row && row.sourceNote ? ' · ' + row.sourceNote : '');
}

// "All within ±10 minutes", or the flagged cells: "Day 15 asr −12, day 16 isha +11".
function verifySummary(days) {
  const flagged = [];
  for (const d of days) {
    for (const p of PRAYERS) {
      const delta = d.deltas ? d.deltas[p] : undefined;
      if (Math.abs(delta) > 10) flagged.push('day ' + d.day + ' ' + p + ' ' + fmtDelta(delta).replace('-', '\u2212'));
    }
  }
  if (flagged.length === 0) return 'All within ±10 minutes.';
  const shown = flagged.slice(0, 6).join(', ') + (flagged.length > 6 ? ' and ' + (flagged.length - 6) + ' more' : '');
  return flagged.length + ' beyond ±10 minutes: ' + shown.charAt(0).toUpperCase() + shown.slice(1) + '.';
}

async function loadVerify() {
  const body = $('verifyBody');
  body.replaceChildren(h('p', { class: 'dim' }, 'Loading…'));
  let v;
  try {
    v = await api('/api/verify');
  } catch (err) {
    body.replaceChildren(h('p', { class: 'bad' }, 'Could not verify: ' + err.message));
    return;
  }
  if (!v || !v.available) {
    body.replaceChildren(h('p', { class: 'note' }, (v && v.note) || ''));
    return;
  }
  const head = h('tr', null, ['Day', 'Fajr', 'Dhuhr', 'Asr', 'Maghrib', 'Isha'].map((t) => h('th', { scope: 'col' }, t)));
  const rows = (v.days || []).map((d) => h('tr', null,
    h('th', { scope: 'row' }, String(d.day)),
    PRAYERS.map((p) => {
      const delta = d.deltas ? d.deltas[p] : undefined;
      return h('td', { class: Math.abs(delta) > 10 ? 'flag' : null }, typeof delta === 'number' ? fmtDelta(delta) : '—');
    })));
  const summary = verifySummary(v.days || []);
  body.replaceChildren(
    h('p', { class: 'verify-what' }, await verifiedTable(v.version)),
    h('p', { class: /^All/.test(summary) ? 'verify-sum' : 'verify-sum flagged' }, summary),
    h('p', { class: 'verify-line' }, 'Official v' + v.version + ' minus calculated, in minutes. Values over ±10 are flagged.'),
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
let logEvents = [];
let logTimer = 0;

function initLog() {
  $('logKind').addEventListener('change', renderLog);
  setInterval(() => {
    if (!$('panel-log').hidden && Date.now() - logTimer >= LOG_REFRESH_MS - 100) loadLog();
  }, LOG_REFRESH_MS);
}

function renderLog() {
  const list = $('logBody');
  const kind = $('logKind').value;
  const kinds = [...new Set(logEvents.map((e) => String(e.kind)))].sort();
  const select = $('logKind');
  const want = ['', ...kinds].join(' ');
  if ([...select.options].map((o) => o.value).join(' ') !== want) {
    select.replaceChildren(h('option', { value: '' }, 'All kinds'), ...kinds.map((k) => h('option', { value: k }, k)));
    select.value = kinds.includes(kind) ? kind : '';
  }
  const shown = logEvents.filter((e) => !select.value || String(e.kind) === select.value);
  list.replaceChildren(...shown.map((e) => h('li', { class: 'log-row' },
    h('span', { class: 'mono dim log-at' }, localDateTime(e.at)),
    h('span', { class: 'kind ' + (has(KIND_CLASS, e.kind) ? KIND_CLASS[e.kind] : '') }, String(e.kind)),
    h('span', { class: 'log-msg' }, String(e.msg)))));
}

async function loadLog() {
  logTimer = Date.now();
  const list = $('logBody');
  let events;
  try {
    events = await api('/api/log');
  } catch (err) {
    list.replaceChildren(h('li', { class: 'empty bad' }, 'Could not load log: ' + err.message));
    return;
  }
  if (!Array.isArray(events) || events.length === 0) {
    list.replaceChildren(h('li', { class: 'empty' }, 'No events yet.'));
    return;
  }
  logEvents = events;
  renderLog();
}

// ---------------------------------------------------------------------------------------------
// Settings and themes.
function applyTheme(id) {
  currentTheme = THEMES.some((t) => t.id === id) ? id : 'night';
  if (currentTheme === 'night') document.body.removeAttribute('data-theme');
  else document.body.setAttribute('data-theme', currentTheme);
}

function renderThemeGrid() {
  $('themeGrid').replaceChildren(...THEMES.map((t) => h('button', {
    type: 'button', class: 'chip', 'data-theme-id': t.id, 'aria-pressed': String(t.id === currentTheme),
    onclick: (ev) => {
      applyTheme(t.id);
      settingsEdited = true;
      const id = ev.currentTarget.dataset.themeId;
      renderThemeGrid();
      document.querySelector('.chip[data-theme-id="' + id + '"]').focus();
    },
  }, h('span', { class: 'chip-dot', 'data-theme': t.id }), t.name)));
}

function isWindowsHost() {
  const p = (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || '';
  return /^win/i.test(p);
}

function renderDurGrid() {
  $('durGrid').replaceChildren(...PRAYERS.map((p) => h('label', { class: 'dur' },
    h('span', null, NAMES[p]),
    h('input', { type: 'number', id: 'dur-' + p, 'data-prayer': p, min: 1, max: 60, step: 1, inputmode: 'numeric' }))));
}

function fillRegions(selected) {
  const opts = regions.map((r) => h('option', { value: r.id }, r.name + ' — ' + r.country));
  if (regions.length && selected && !regions.some((r) => r.id === selected)) {
    // A saved id that the catalogue lacks stays selected, so that saving cannot quietly move the
    // user to another region: the program refuses it and says why.
    opts.push(h('option', { value: selected }, selected));
  }
  const sel = $('setRegion');
  sel.replaceChildren(...opts);
  sel.value = selected;
}

// Edits not yet saved survive a visit to another tab.
let settingsEdited = false;

async function loadSettings() {
  const msg = $('settingsMsg');
  if (settingsEdited) {
    msg.className = 'msg';
    msg.textContent = 'Unsaved changes — save them or reload the page to discard.';
    return;
  }
  let s;
  try {
    s = await api('/api/settings');
  } catch (err) {
    msg.className = 'msg bad';
    msg.textContent = 'Could not load settings: ' + err.message;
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
  if (!isWindowsHost()) {
    $('autostartLabel').textContent =
      'Start Dormel when you log in (adds an entry to your autostart folder — no admin rights needed)';
  }
  let clearTimer = 0;
  $('settingsForm').addEventListener('input', () => {
    settingsEdited = true;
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
      theme: currentTheme,
      autostart: $('setAutostart').checked,
    };
    clearTimeout(clearTimer);
    try {
      await postJSON('/api/settings', body);
    } catch (err) {
      msg.className = 'msg bad';
      msg.textContent = 'Not saved: ' + (err.unreachable ? 'Dormel is not running or not reachable.' : err.message);
      return;
    }
    settingsEdited = false;
    msg.className = 'msg ok';
    msg.textContent = 'Saved.';
    clearTimer = setTimeout(() => {
      msg.textContent = '';
    }, 2500);
  });
}

// ---------------------------------------------------------------------------------------------
// Dialogs.
const EFFECTIVE = '15 December 2026';

const section = (title, ...body) => h('section', { class: 'doc-sec' }, h('h3', null, title), ...body);
const para = (...text) => h('p', null, ...text);

function privacyBody() {
  return [
    h('p', { class: 'doc-date' }, 'Effective ' + EFFECTIVE),
    section('Local-first',
      para('Dormel runs entirely on your computer. It needs no account and sends nothing anywhere: no prayer ' +
        'schedules, no settings, no analytics or telemetry, no crash reports and no advertising identifiers.')),
    section('Your data stays in plain files',
      para('Everything Dormel keeps lives in readable files in its data folder: your settings (settings.json), ' +
        'the timetables you uploaded (months.json), the volume and mute state to put back after a mute ' +
        '(state.json) and a log of what it did (events.log). On Windows the folder is %LOCALAPPDATA%\\Dormel; ' +
        'on Linux it is usually ~/.local/share/dormel. You may open, inspect or delete these files at any time.')),
    section('No network connections',
      para('Dormel makes no connections to the internet. Its dashboard listens only on 127.0.0.1, the address ' +
        'that only this computer can reach, and timetables enter only when you upload them yourself.')),
    section('Audio',
      para('Dormel changes only the volume level and the mute switch of your default audio output, through ' +
        'the system\'s own audio interface (Core Audio on Windows, PulseAudio or PipeWire on Linux), and puts ' +
        'them back afterwards. It never records, listens to or processes sound.')),
    section('No third parties',
      para('Dormel uses no outside processors, cloud services or software kits. The support links in the ' +
        'Donate dialog open in your own browser, where those services\' own policies apply.')),
    section('Removing everything',
      para('Deleting the data folder removes everything Dormel has kept. If start at log-on is turned on, ' +
        'Dormel also keeps one small file outside it: the shortcut "Dormel.lnk" in your Startup folder on ' +
        'Windows, or "dormel.desktop" in ~/.config/autostart on Linux. Untick the setting, or delete that ' +
        'file, to remove it.')),
  ];
}

function termsBody() {
  const items = [
    ['Licence for personal use', 'Dormel is free to use on any number of your own devices. You may share the ' +
      'unchanged program with others for their personal use. Modified, repackaged or commercial ' +
      'redistribution needs the written permission of the Dormel project.'],
    ['Not a religious authority', 'The official timetable of your local religious-affairs authority and your ' +
      'local mosque are always the reference. Dormel\'s built-in calculation is an approximation and is ' +
      'always labelled unofficial.'],
    ['Do not rely on it alone', 'A crash, a sleeping or switched-off computer, a missing timetable or a wrong ' +
      'region can each keep Dormel from muting at the right time.'],
    ['No warranty', 'Dormel is provided "as is", without warranty of any kind, express or implied, including ' +
      'fitness for a particular purpose.'],
    ['Your responsibilities', 'Upload the right official table each month, choose the right region, and check ' +
      'the schedule against official sources. The Verify tab exists for this.'],
    ['Limitation of liability', 'As far as the law allows, the makers of Dormel are not liable for any loss or ' +
      'damage that arises from using it or from its failure to work, including a missed or mistimed mute.'],
    ['Acceptable use', 'Use Dormel lawfully and only on computers that you are entitled to control.'],
    ['Governing law', 'These terms are governed by the law of the country where you live. Mandatory consumer ' +
      'protections of that law are unaffected.'],
    ['Changes', 'Each version of Dormel comes with its own terms; the terms inside a version are the ones that ' +
      'apply to it.'],
  ];
  return [
    h('p', { class: 'doc-date' }, 'Dormel — terms of use, effective ' + EFFECTIVE),
    ...items.map(([title, text], i) => section((i + 1) + '. ' + title, para(text))),
  ];
}

function supportCard(ch) {
  const configured = !!ch.address;
  const copy = h('button', { type: 'button', class: 'btn small', disabled: !configured }, 'Copy');
  copy.addEventListener('click', async () => {
    if (!configured || !navigator.clipboard || !navigator.clipboard.writeText) return;
    try {
      await navigator.clipboard.writeText(ch.address);
    } catch {
      return;
    }
    toast(ch.symbol + ' address' + ' copied');
  });
  return h('div', { class: 'coin-card' + (configured ? '' : ' unset'), 'data-symbol': ch.symbol },
    h('div', { class: 'coin-head' },
      h('span', { class: 'coin-badge', style: 'background:' + ch.color }, ch.symbol),
      h('span', { class: 'coin-name' }, h('b', null, ch.name), h('small', null, ch.network))),
    h('img', { class: 'qr', src: 'donate/' + ch.image, alt: ch.symbol + ' QR', loading: 'lazy', width: 132, height: 132 }),
    h('code', { class: 'coin-addr' }, channelText(ch)),
    copy);
}

function supportBody() {
  const url = /^https:\/\//i.test(SUPPORT.cardUrl) ? SUPPORT.cardUrl : '';
  const card = url
    ? h('a', { class: 'btn card-pay', href: url, target: '_blank', rel: 'noopener noreferrer' }, 'Donate by card')
    : h('button', { type: 'button', class: 'btn card-pay', disabled: true }, 'Donate by card');
  return [
    para('Dormel is free for everyone. It carries no ads and collects nothing. If it keeps your azaan clear, a ' +
      'small thank-you helps to keep it alive — but there is no pressure, and it works the same either way.'),
    section('Card payment',
      para('Opens the donation page in a new browser tab.'),
      h('div', { class: 'card-row' }, card, url ? null : h('span', { class: 'dim' }, 'The card donation page is not set up yet.'))),
    section('Crypto-currency',
      h('p', { class: 'caution' }, 'Check the network (chain) before you send: a transfer on the wrong network can be lost for good.'),
      h('div', { class: 'coin-grid' }, SUPPORT.channels.map(supportCard))),
    para('Sharing Dormel with a friend, or sending in an official table that does not parse cleanly, helps just ' +
      'as much. And a du\'a for its makers is more than enough.'),
  ];
}

const MODALS = {
  privacy: ['Privacy policy', privacyBody],
  terms: ['Terms of use', termsBody],
  support: ['Support Dormel', supportBody],
};
let modalReturnFocus = null;

function openModal(kind) {
  if (!has(MODALS, kind)) return;
  const [title, build] = MODALS[kind];
  $('modalTitle').textContent = title;
  const body = $('modalBody');
  body.replaceChildren(...build());
  modalReturnFocus = document.activeElement;
  $('modal').hidden = false;
  body.scrollTop = 0;
  $('modalClose').focus();
}

function closeModal() {
  if ($('modal').hidden) return;
  $('modal').hidden = true;
  if (modalReturnFocus && modalReturnFocus.focus) modalReturnFocus.focus();
  modalReturnFocus = null;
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
let toastTimer = 0;

function toast(text) {
  let el = $('toast');
  if (!el) {
    el = h('div', { id: 'toast', class: 'toast', role: 'status' });
    document.body.append(el);
  }
  el.textContent = text;
  el.classList.add('show');
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => el.classList.remove('show'), 2200);
}

// ---------------------------------------------------------------------------------------------
// Start-up.

// The footer names the running program's version; without an answer it names none.
async function loadVersion() {
  try {
    const v = await api('/api/version');
    if (v && typeof v.version === 'string') $('appVersion').textContent = 'Dormel ' + v.version + ' · ';
  } catch {
    // no version shown
  }
}

async function boot() {
  initTabs();
  initUpload();
  initSettings();
  initActions();
  initDialogs();
  initLog();
  watchDialSize();
  try {
    const list = await api('/api/regions');
    regions = Array.isArray(list) ? list : [];
  } catch {
    regions = [];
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
