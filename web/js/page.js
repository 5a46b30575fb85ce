// Page-wide values and helpers: the DOM, number and date formats.

// Page-wide values.
export const PRAYERS = ['fajr', 'dhuhr', 'asr', 'maghrib', 'isha'];
// The dial's drawing: a 420-unit square, the ring of windows and marks at r, and the other radii.
export const DIAL = {
  cx: 210,
  cy: 210,
  size: 420,
  r: 138,
  inner: 124, // the inner ring and the daylight arc
  track: 148, // the mute windows, just outside the ring, clear of the prayer dots
  hourLabel: 112,
  markLabel: 164,
  handFrom: 100, // the hand stays outside the centre's words
  handTo: 134,
  tickMajor: 10,
  tickMinor: 5,
  centreBand: 24, // labels this close to the vertical axis are centred on it
};
export const THEMES = ['night', 'pearl', 'oasis', 'amber'];
export const FONT_MONO = 'Cascadia Mono, Consolas, monospace';
export const FONT_DISPLAY = 'Bahnschrift, Segoe UI, sans-serif';
const SVGNS = 'http://www.w3.org/2000/svg';

export const $ = (id) => document.getElementById(id);

export const has = (obj, key) => obj != null && Object.prototype.hasOwnProperty.call(obj, key);

// Writes only what changed, so that the once-a-second redraw leaves unchanged parts alone.
export function setText(el, text) {
  if (el.textContent !== text) el.textContent = text;
}
export function setClass(el, cls) {
  if (el.className !== cls) el.className = cls;
}

// h('div', {class: 'x'}, 'text', child): builds an element; strings become text nodes.
export function h(tag, attrs, ...kids) {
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
export function svg(tag, attrs) {
  const el = document.createElementNS(SVGNS, tag);
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, String(v));
  return el;
}

// Formatting.
export const pad2 = (n) => String(n).padStart(2, '0');

export function fmtHM(mins) {
  if (typeof mins !== 'number' || !(mins >= 0)) return '--:--';
  return pad2(Math.floor(mins / 60)) + ':' + pad2(Math.floor(mins % 60));
}

// The clock the page shows times on: the browser's own, or a named zone (the place's, when this
// computer's clock keeps another).
let shownZone = '';
let zoneFormat = null;

export function showTimesIn(zone) {
  const next = typeof zone === 'string' ? zone : '';
  if (next === shownZone) return;
  shownZone = next;
  zoneFormat = null;
  if (!next) return;
  try {
    zoneFormat = new Intl.DateTimeFormat('en-US', {
      timeZone: next,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
      second: 'numeric',
    });
  } catch {
    shownZone = ''; // a zone the browser does not know: its own clock
  }
}

// The calendar fields of a moment on the clock the page shows.
export function civil(d) {
  if (!zoneFormat) {
    return {
      year: d.getFullYear(),
      month: d.getMonth() + 1,
      day: d.getDate(),
      hour: d.getHours(),
      minute: d.getMinutes(),
      second: d.getSeconds(),
    };
  }
  const f = {};
  for (const part of zoneFormat.formatToParts(d)) if (part.type !== 'literal') f[part.type] = Number(part.value);
  return f;
}

export function fmtClock(d) {
  const c = civil(d);
  return pad2(c.hour) + ':' + pad2(c.minute) + ':' + pad2(c.second);
}

export const fmtHMOf = (d) => fmtClock(d).slice(0, 5);

// Sources.
// One unambiguous form for every date and time on the page: 2025-03-07 10:00:21.
export function localDateTime(t) {
  const d = new Date(t);
  if (Number.isNaN(d.getTime())) return '—';
  const c = civil(d);
  return c.year + '-' + pad2(c.month) + '-' + pad2(c.day) + ' ' + fmtClock(d);
}
