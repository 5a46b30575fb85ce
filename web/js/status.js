// The status view: the schedule, warnings, the centre of the dial, the dates and the actions.
import { $, fmtClock, fmtHM, fmtHMOf, h, has, pad2, PRAYERS, setClass, setText, showTimesIn } from './page.js';
import {
  api,
  authorityName,
  codedWarning,
  displayName,
  poll,
  postJSON,
  programNode,
  signed,
  sourceNoteNode,
  state,
  t,
  tomorrowWindow,
} from './state.js';
import { renderDial } from './dial.js';
import { openView } from './tabs.js';
import { toast } from './dialogs.js';

// Status view.

function renderSchedule(st) {
  const list = $('schedule');
  if (!st.today) {
    if (state.lastSchedule !== 'none') {
      list.replaceChildren(
        h('li', { class: 'empty' }, t('noTimings')),
        h(
          'li',
          { class: 'empty-actions' },
          h('button', { type: 'button', class: 'btn accent', onclick: openUpload }, t('uploadTable')),
          h('button', { type: 'button', class: 'btn', onclick: useCalculated }, t('useCalculated')),
        ),
      );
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
        why = unmutedReason(st, p, start);
      } else if (p === nextPrayer) {
        state = 'next';
      }
      label = t('window', fmtHMOf(new Date(start * 1000)), fmtHMOf(new Date(end * 1000)));
    }
    return [p, state, adjustedTime(st, p), fill.toFixed(1) + '%', label || '', why];
  });
  const key = state.lang + JSON.stringify(rows);
  if (key === state.lastSchedule) return;
  state.lastSchedule = key;
  list.replaceChildren(
    ...rows.map(([p, state, time, width, label, why]) =>
      h(
        'li',
        { class: ('row ' + state).trim(), 'data-prayer': p, 'data-state': state },
        h('span', { class: 'row-name' }, windowName(st, p)),
        h('span', { class: 'row-time' }, time),
        h('span', { class: 'row-bar' }, h('i', { style: 'width:' + width })),
        h('span', { class: 'row-win' }, label),
        why ? h('span', { class: 'row-why' }, why) : null,
      ),
    ),
  );
}

// A time of today, with the user's own minutes beside it where they moved it: "05:14 (+2)".
function adjustedTime(st, p) {
  const time = fmtHM(st.today[p]);
  const by = st.adjustMinutes && Number.isInteger(st.adjustMinutes[p]) ? st.adjustMinutes[p] : 0;
  return by ? t('adjusted', time, signed(by)) : time;
}

// Sources, with the keyboard on its upload button.
const openUpload = () => openView('sources', 'btnUpload');

// Turns the calculated fallback on, keeping every other saved setting. Once the schedule has
// replaced the button, the keyboard goes to the sentence that says what will be muted now.
async function useCalculated(ev) {
  const button = ev.currentTarget;
  try {
    const s = await api('/api/settings');
    await postJSON('/api/settings', { ...s, fallbackCalc: true });
  } catch (err) {
    toast(t('notSaved') + err.message);
    return;
  }
  await poll();
  if (!button.isConnected) {
    const line = $('statusLine');
    line.tabIndex = -1;
    line.focus();
  }
}

// Why a window in progress leaves the sound on.
function unmutedReason(st, p, startSec) {
  if (skips(st, p, startSec)) return t('whySkipped');
  if (st.snoozedUntil && Date.parse(st.snoozedUntil) > startSec * 1000) return t('whySnoozed');
  return t('whyLate');
}

// Whether the user asked for this window, starting at `startSec`, to pass unmuted.
const skips = (st, p, startSec) =>
  !!(st.skipping && st.skipping.prayer === p && Date.parse(st.skipping.start) === startSec * 1000);

// A window's name as the day gives it: Dhuhr is Jumuʿah on Fridays.
const windowName = (st, p) => displayName(st.isFriday === true && p === 'dhuhr' ? 'jumuah' : p);

const NO_COUNT = '—';

// How long until `ms` from now, in words: "in 1 h 39 min", "in 4 min 05 s", "in 12 s".
function countdownIn(ms) {
  const total = Math.floor(Math.max(0, ms) / 1000) || 0;
  const hours = Math.floor(total / 3600);
  const mins = Math.floor((total % 3600) / 60);
  if (hours > 0) return t('inHM', hours, mins);
  if (mins > 0) return t('inMS', mins, pad2(total % 60));
  return t('inS', total);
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

// The program's warnings, worded by their codes; one without a code the page knows is shown as
// the program wrote it.
function renderWarnings(st) {
  const items = Array.isArray(st.warnings) ? st.warnings.map(String) : [];
  const codes = Array.isArray(st.warningCodes) && st.warningCodes.length === items.length ? st.warningCodes : [];
  const own = audioLines(st);
  const key = state.lang + JSON.stringify([items, codes, own, st.source === 'official-upload']);
  if (key === state.lastWarnings) return;
  state.lastWarnings = key;
  const line = (content, action) =>
    h('div', { class: 'warning', role: 'alert' }, h('span', { class: 'warning-text' }, content), action);
  // A warning that asks for this month's table offers the way to upload it.
  const upload = (code) =>
    st.source !== 'official-upload' && code && UPLOAD_CODES.includes(code.code)
      ? h('button', { type: 'button', class: 'btn small warning-action', onclick: openUpload }, t('uploadTable'))
      : null;
  $('warnings').replaceChildren(
    ...own.map((text) => line(text)),
    ...items.map((w, i) => line(codedWarning(codes[i]) ?? programNode(w), upload(codes[i]))),
  );
}

const UPLOAD_CODES = ['noTimings', 'calculated', 'todayMissing'];

export function setPill(text, style) {
  const pill = $('statusPill');
  setText(pill, text);
  setClass(pill, 'pill ' + style);
}

export function regionLabel(id) {
  if (has(state.texts.regions, id)) return state.texts.regions[id];
  if (has(state.places, id) && state.places[id]) return placeLabel(state.places[id]);
  const r = state.regions.find((x) => x && x.id === id);
  return r ? r.name + ', ' + r.country : String(id);
}

// A place's own name in the page's language.
export const placeName = (p) => String((state.lang === 'ar' && p.nameAr) || p.name || p.id);

// A place with its country: "Mecca, Saudi Arabia".
export function placeLabel(p) {
  if (!p || typeof p !== 'object') return '—';
  if (has(state.texts.regions, p.id)) return state.texts.regions[p.id];
  const countries = state.texts.countries;
  if (!has(countries, p.country)) return placeName(p);
  return state.texts.placeOf.replace('{0}', placeName(p)).replace('{1}', countries[p.country]);
}

// Whose times the place follows.
export const followsText = (p) => (p && p.authority ? t('placeFollows', authorityName(p.authority)) : t('placePlain'));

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
  if (hj && hj.month >= 1 && hj.month <= 12)
    line += ' · ' + t('hijriLine', hj.day, texts.hijriMonths[hj.month - 1], hj.year);
  setText($('todayDate'), line);
}

export function renderStatus(st) {
  const now = Date.now();
  const place = st.place && typeof st.place === 'object' && typeof st.place.id === 'string' ? st.place : null;
  // Tables uploaded for a place entered by hand are filed under "custom": it is named as saved.
  if (place) state.places[place.id] = place;
  showTimesIn(place && st.zoneDiffers === true ? place.zone : '');
  setText($('clock'), fmtClock(new Date(now)));
  setText($('regionName'), place ? placeLabel(place) : regionLabel(st.region));
  renderDates(st);
  renderPlaceLines(st, place);

  if (st.active && st.overridden) setPill(t('userOverride'), 'warn');
  else if (st.active) setPill(t('audioMuted', windowName(st, st.active.prayer).toUpperCase()), 'muted');
  else if (st.heldForCall) setPill(t('heldForCallPill'), 'warn');
  else if (st.snoozedUntil) setPill(t('snoozedUntil', fmtHMOf(new Date(st.snoozedUntil))), 'snoozed');
  else if (!st.today) setPill(t('noData'), 'warn');
  else setPill(t(st.source === 'calculated' ? 'pillArmedCalc' : 'armed'), 'armed');

  const tomorrowFajr = st.active || st.next || !st.today ? null : tomorrowWindow(st, 'fajr');
  if (st.active) {
    const end = new Date(st.active.end);
    // Overridden by the user, nothing will be restored: only the window runs out.
    setCentre(
      t(st.overridden ? 'windowEndsIn' : 'restoringIn'),
      windowName(st, st.active.prayer),
      countdownIn(end.getTime() - now),
      t('windowEnds', fmtHMOf(end)),
    );
  } else if (st.next) {
    const azaan = new Date(st.next.azaan);
    setCentre(
      t('nextAzaan'),
      windowName(st, st.next.prayer),
      countdownIn(azaan.getTime() - now),
      t('azaanAt', fmtHMOf(azaan)) + (snoozeCovers(st, st.next) ? t('snoozedMark') : ''),
    );
  } else if (tomorrowFajr) {
    const azaan = new Date(tomorrowFajr.azaan);
    setCentre(
      t('allDone'),
      t('fajrTomorrow'),
      countdownIn(azaan.getTime() - now),
      t('azaanAt', fmtHMOf(azaan)) + (snoozeCovers(st, tomorrowFajr) ? t('snoozedMark') : ''),
    );
  } else if (st.today) {
    setCentre(t('allDone'), t('fajrTomorrow'), NO_COUNT, '');
  } else {
    setCentre(t('noData'), '—', NO_COUNT, '');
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
  renderSourceNote(st);

  $('fridayBadge').hidden = st.isFriday !== true;
  const cancel = $('btnCancelSnooze');
  if (!st.snoozedUntil && !cancel.hidden && document.activeElement === cancel) $('btnSnooze30').focus();
  cancel.hidden = !st.snoozedUntil;
  renderWindowActions(st);

  setText($('statusLine'), statusSentence(st, tomorrowFajr));
  setTitle(tabTitle(st, tomorrowFajr, now));
  renderDial(st);
  renderSchedule(st);
}

// The place's clock when this computer keeps another, and the first start's question.
function renderPlaceLines(st, place) {
  const zone = $('zoneNote');
  zone.hidden = !(place && st.zoneDiffers === true);
  setText(zone, zone.hidden ? '' : t('zoneDiffers', placeName(place)));

  const prompt = $('placePrompt');
  const asking = st.placeUnconfirmed === true;
  if (!asking && !prompt.hidden && prompt.contains(document.activeElement)) {
    document.querySelector('.tab[aria-selected="true"]').focus();
  }
  prompt.hidden = !asking;
  if (!asking) return;
  setText(
    $('placePromptText'),
    place ? t('promptProposed', placeLabel(place)) + ' ' + followsText(place) : t('promptNone'),
  );
  $('placePromptConfirm').hidden = !place;
  setText($('placePromptPick'), t(place ? 'promptPick' : 'promptPickFirst'));
}

// Confirms the place in force, keeping every other saved setting.
async function confirmPlace() {
  try {
    const s = await api('/api/settings');
    await postJSON('/api/settings', { ...s, placeConfirmed: true });
  } catch (err) {
    toast(t('notSaved') + err.message);
    return;
  }
  await poll();
}

// The actions that fit the moment: Unmute now while muted, Mute now in a window that has not
// muted, Skip next prayer or its undo; Test mute only while no window is in force.
function renderWindowActions(st) {
  const focused = document.activeElement;
  const muted = !!(st.active && !st.overridden);
  const show = (id, on) => {
    const el = $(id);
    if (el.hidden === on) el.hidden = !on;
  };
  show('btnUnmuteNow', muted);
  show('btnMuteNow', !muted && !!st.unmutedWindow);
  const skipping = !!(st.skipping && st.skipping.prayer);
  show('btnSkipNext', !skipping && !!st.today);
  show('btnCancelSkip', skipping);
  $('btnTest').disabled = !!st.active;
  // A button that goes away hands the keyboard's place on to the next one that is there.
  const gone = (el) => el.disabled || !el.checkVisibility({ visibilityProperty: true });
  if (focused && focused.closest('.actions') && gone(focused))
    (document.querySelector('.window-actions .btn:not([hidden])') || $('btnSnooze30')).focus();
}

// The note of the day's source: known notes in the page's language, others as the program wrote them.
function renderSourceNote(st) {
  const el = $('sourceNote');
  const note = st.sourceNote || '';
  if (el.dataset.note === state.lang + note) return;
  el.dataset.note = state.lang + note;
  el.replaceChildren(note ? sourceNoteNode(st.sourceNoteCode, st.sourceNoteValues, note) : '');
}

// The state in the browser's tab: "Maghrib in 1:54 · Dormel", with a mark while muted.
function tabTitle(st, tomorrowFajr, now) {
  const inHM = (t) => {
    const mins = Math.max(0, Math.ceil((Date.parse(t) - now) / 60000));
    return Math.floor(mins / 60) + ':' + pad2(mins % 60);
  };
  if (st.active && st.overridden) return t('tUnmuted');
  if (st.active) return t('tMuted', windowName(st, st.active.prayer));
  if (!st.today) return t('tNoTimings');
  if (st.next) return t('tNext', windowName(st, st.next.prayer), inHM(st.next.azaan));
  if (tomorrowFajr) return t('tFajr', inHM(tomorrowFajr.azaan));
  return t('title');
}

export function setTitle(title) {
  if (document.title !== title) document.title = title;
}

// One plain sentence: will the sound be muted at the azaan, and is it muted now?
function statusSentence(st, tomorrowFajr) {
  const hm = (t) => fmtHMOf(new Date(t));
  const span = (w) => hm(w.start) + '–' + hm(w.end);
  if (st.active && st.overridden) return t('sUnmuted', hm(st.active.end));
  if (st.active) return t('sMuted', hm(st.active.end));
  if (st.heldForCall) return t('sHeldForCall', windowName(st, st.heldForCall.prayer), hm(st.heldForCall.end));
  if (!st.today) return t('sNoTimings');
  const upcoming = st.next || tomorrowFajr;
  const which = st.next ? windowName(st, st.next.prayer) : t('fajrTomorrow');
  if (upcoming && skips(st, upcoming.prayer, Date.parse(upcoming.start) / 1000))
    return t('sSkipping', which, span(upcoming));
  if (upcoming && snoozeCovers(st, upcoming)) return t('sSnoozed', hm(st.snoozedUntil), which, hm(upcoming.azaan));
  if (upcoming) return t(calculated(st, upcoming) ? 'sWillCalc' : 'sWill', span(upcoming), which);
  return t('sNothing');
}

// Whether a coming window is on calculated times: today's by the status, tomorrow's by its plan.
function calculated(st, upcoming) {
  if (upcoming === st.next) return st.source === 'calculated';
  return !!(state.tomorrow.plan && state.tomorrow.plan.source === 'calculated');
}

// While the program does not answer, what the page shows is stale: it is dimmed, the clock
// greyed and the countdown stopped, no control can be used, and a notice says why and how to
// start Dormel again on this system.
export function setOffline(off) {
  const app = document.querySelector('.app');
  if (app.classList.contains('offline') === off) return;
  app.classList.toggle('offline', off);
  document.querySelector('.panels').inert = off;
  if (off) {
    setText($('countdown'), NO_COUNT);
    showOffline();
  }
}

export function showOffline() {
  setPill(t('appOffline'), 'warn');
  const windows = /Windows/.test(navigator.userAgent);
  setText($('statusLine'), t('sOffline') + ' ' + t(windows ? 'startWindows' : 'startLinux'));
  setTitle(t('tOffline'));
}

export function initActions() {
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
  const windowAct = (path) => async () => {
    try {
      await api(path, { method: 'POST' });
    } catch (err) {
      toast(t('actionRefused', refusalText(err.message)));
    }
    poll();
  };
  $('placePromptConfirm').addEventListener('click', confirmPlace);
  $('placePromptPick').addEventListener('click', () => openView('settings', 'placeSearch'));
  $('btnUnmuteNow').addEventListener('click', windowAct('/api/unmute-now'));
  $('btnMuteNow').addEventListener('click', windowAct('/api/mute-now'));
  $('btnSkipNext').addEventListener('click', windowAct('/api/skip-next'));
  $('btnCancelSkip').addEventListener('click', windowAct('/api/skip-next/cancel'));
}

// Why the program refused an action, in the page's language where the reason is known.
function refusalText(msg) {
  const refusals = state.texts.refusals;
  return has(refusals, msg) ? refusals[msg] : refusals.other;
}
