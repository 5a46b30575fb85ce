// The page's state, its language lookups and its requests to the program, the status poll among them.
import { h, has, pad2 } from './page.js';
import { PROGRAM_TEXTS, SHORT_MONTHS, TEXTS } from './texts.js';
import { regionLabel, renderStatus, setOffline } from './status.js';

export const LANG_KEY = 'dormel.lang';

// Everything the page changes as it runs.
export const state = {
  lang: 'en',
  texts: TEXTS.en, // the table of `lang`
  theme: 'night',
  regions: [],
  places: {}, // the places the page has asked the program for, by id: the place, or null when unknown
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
export function t(key, ...args) {
  const text = has(state.texts, key) ? state.texts[key] : TEXTS.en[key];
  const iso = state.texts.dir === 'rtl' ? (v) => '\u2068' + v + '\u2069' : String;
  return args.length ? text.replace(/\{(\d)\}/g, (_, i) => iso(args[i])) : text;
}

// A number with its sign ("+2", "-3"); in a right-to-left page kept left to right, so that the
// sign stays in front.
export function signed(n) {
  const v = (n > 0 ? '+' : '') + n;
  return state.texts.dir === 'rtl' ? '\u2066' + v + '\u2069' : v;
}

// The words `tpl` with {0}, {1} replaced by `args`, each isolated so that it keeps its own order.
const fillIsolated = (tpl, args) => tpl.replace(/\{(\d)\}/g, (_, i) => '\u2068' + (args[i] ?? '') + '\u2069');

// An authority by the name the program gives it, in the page's language where the page knows it.
export function authorityName(v) {
  const authorities = state.texts.authorities || {};
  return has(authorities, v) ? authorities[v] : v;
}

// A text of the program in the page's language when its wording is known, else as written.
function programText(s) {
  const text = String(s);
  for (const [re, key] of PROGRAM_TEXTS) {
    const m = re.exec(text);
    if (!m || !has(state.texts.program, key)) continue;
    const args = m
      .slice(1)
      .map((v) => (SHORT_MONTHS.includes(v) ? state.texts.months[SHORT_MONTHS.indexOf(v)] : authorityName(v)));
    return fillIsolated(state.texts.program[key], args);
  }
  return null;
}

// A program text as a node: translated when known, else isolated as the program wrote it.
export function programNode(s) {
  const known = programText(s);
  return known != null ? known : h('bdi', { 'data-program': '' }, String(s));
}

// The day's source note, worded by its code where it is calculated times fitted to the official
// tables and the page has words for it; otherwise as programNode gives it.
export function sourceNoteNode(code, values, text) {
  const words = state.texts.notes;
  if (!words || !has(words, code) || (code !== 'fitted' && code !== 'notFitted')) return programNode(text);
  const vals = Array.isArray(values) ? values.map(String) : [];
  const fill = (tpl, ...args) => fillIsolated(tpl, args);
  const [authority, months] = vals;
  const practice = authority
    ? fill(state.texts.program.approxPractice, authorityName(authority))
    : state.texts.program.approx;
  const parts = [];
  if (code === 'fitted') {
    for (let i = 2; i + 4 <= vals.length; i += 4) {
      const [kind, time, figure, offset] = vals.slice(i, i + 4);
      const key = kind === 'angle' && offset ? 'angleOffset' : kind;
      if (!has(words, key)) return programNode(text);
      parts.push(fill(words[key], displayName(time), figure, offset));
    }
  } else {
    const [reason, ...rest] = vals.slice(2);
    if (!has(words, reason)) return programNode(text);
    if (reason === 'wouldMove') {
      rest[0] = displayName(rest[0]);
      rest[3] = state.texts.months[Number(rest[3]) - 1] ?? rest[3];
    }
    parts.push(fill(words[reason], ...rest));
  }
  return h('span', null, fill(words[code], practice, months, parts.join(words.separator)));
}

// A warning of the program by its code ({code, values}): its text in the page's language, with
// the `name` parts and the values isolated as written; null when the page has no text for it.
export function codedWarning(w) {
  if (!w || typeof w.code !== 'string' || !has(state.texts.warnings, w.code)) return null;
  const values = Array.isArray(w.values) ? w.values.map(String) : [];
  if ((w.code === 'nextMonthMissing' || w.code === 'todayMissing') && values.length === 2) {
    values[1] = state.texts.months[Number(values[1]) - 1] ?? values[1];
  }
  const parts = state.texts.warnings[w.code].split(/(\{\d\}|`[^`]*`)/);
  return h(
    'span',
    null,
    ...parts.map((part) => {
      const slot = /^\{(\d)\}$/.exec(part);
      if (slot) return h('bdi', { 'data-program': '' }, values[Number(slot[1])] ?? '');
      if (part.length > 1 && part.startsWith('`') && part.endsWith('`')) {
        return h('bdi', { lang: 'en', dir: 'ltr' }, part.slice(1, -1));
      }
      return part;
    }),
  );
}

// A value of a coded text in the page's words where it has them (a prayer, true or false, an
// action's key), else isolated as the program wrote it.
function wordedValue(v) {
  const key = v.toLowerCase();
  if (has(state.texts.names, key)) return state.texts.names[key];
  if (has(state.texts.valueWords || {}, v)) return state.texts.valueWords[v];
  return h('bdi', { 'data-value': '' }, v);
}

// A coded text of the program ({code, values}) in the page's language from `table`; null when
// the page has no words for it. In the words, {0} is a value (worded where the page can), {r0} a
// region by its id, {R1} a reason (its code is value 1, its values the ones after it), and
// `name` a literal name.
export function codedNode(table, code, values) {
  if (!table || typeof code !== 'string' || !has(table, code)) return null;
  const vals = Array.isArray(values) ? values.map(String) : [];
  const parts = table[code].split(/(\{[rR]?\d\}|`[^`]*`)/);
  return h(
    'span',
    null,
    ...parts.map((part) => {
      if (part.length > 1 && part.startsWith('`') && part.endsWith('`')) {
        return h('bdi', { lang: 'en', dir: 'ltr' }, part.slice(1, -1));
      }
      const slot = /^\{([rR]?)(\d)\}$/.exec(part);
      if (!slot) return part;
      const at = Number(slot[2]);
      const v = vals[at] ?? '';
      if (slot[1] === 'r') return h('bdi', null, regionLabel(v));
      if (slot[1] !== 'R') return wordedValue(v);
      const rest = vals.slice(at + 1);
      return codedNode(state.texts.reasons, v, rest) ?? h('bdi', { 'data-program': '' }, v ? v : rest.join(' '));
    }),
  );
}

export const displayName = (p) => (has(state.texts.names, p) ? state.texts.names[p] : String(p));

// Requests.

// api(path, options): the body of a successful answer; otherwise fails with the API's error text,
// or "HTTP <status>" when the answer has none.
export async function api(path, options) {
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
    const err = new Error(msg);
    // What to do about it, when the program says: a code the page words, and its values.
    if (body && body.hint && typeof body.hint.code === 'string') err.hint = body.hint;
    // The refusal's own code and values, for its words in the page's language.
    if (body && body.reason && typeof body.reason.code === 'string') err.reason = body.reason;
    throw err;
  }
  return body;
}

export function postJSON(path, value) {
  return api(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(value),
  });
}

export async function poll() {
  let st;
  try {
    st = await api('/api/status');
  } catch {
    setOffline(true);
    return;
  }
  if (st && typeof st === 'object') {
    state.lastStatus = st;
    setOffline(false);
    renderStatus(st);
  }
}

// The places of these ids, asked for once each (GET /api/places/<id>) unless the catalogue of
// regions or the status already names them.
export async function knowPlaces(ids) {
  const unknown = [...new Set(ids.map(String))].filter(
    (id) => id && !has(state.places, id) && !state.regions.some((r) => r && r.id === id),
  );
  await Promise.all(
    unknown.map(async (id) => {
      try {
        const p = await api('/api/places/' + encodeURIComponent(id));
        state.places[id] = p && typeof p === 'object' && typeof p.name === 'string' ? p : null;
      } catch (err) {
        if (!err.unreachable) state.places[id] = null;
      }
    }),
  );
}

// Tomorrow's times and windows (GET /api/tomorrow) are asked for once per day and place.

export function tomorrowWindow(st, prayer) {
  const place = st.place && typeof st.place.id === 'string' ? st.place.id + ' ' : '';
  const key = place + String(st.region) + ' ' + String(st.now).slice(0, 10);
  if (state.tomorrow.key !== key) {
    if (state.tomorrow.asked !== key) {
      state.tomorrow.asked = key;
      api('/api/tomorrow')
        .then((plan) => {
          state.tomorrow = { key, plan, asked: key };
          if (state.lastStatus) renderStatus(state.lastStatus);
        })
        .catch(() => {
          state.tomorrow.asked = '';
        });
    }
    return null;
  }
  // A plan asked for just before midnight may already be for the day after.
  const [y, m, d] = String(st.now).slice(0, 10).split('-').map(Number);
  const next = new Date(y, m - 1, d + 1);
  const want = next.getFullYear() + '-' + pad2(next.getMonth() + 1) + '-' + pad2(next.getDate());
  if (!state.tomorrow.plan || state.tomorrow.plan.date !== want) return null;
  const list = Array.isArray(state.tomorrow.plan.windows) ? state.tomorrow.plan.windows : [];
  return list.find((w) => w && w.prayer === prayer) || null;
}
