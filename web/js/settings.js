// The settings view and the themes.
import { $, h, has, PRAYERS, THEMES } from './page.js';
import { api, displayName, poll, postJSON, programNode, signed, state, t } from './state.js';
import { confirmDialog } from './dialogs.js';
import { openView } from './tabs.js';
import { followsText, placeLabel, regionLabel } from './status.js';

// Settings and themes.
export function applyTheme(id) {
  state.theme = THEMES.includes(id) ? id : 'night';
  if (state.theme === 'night') document.body.removeAttribute('data-theme');
  else document.body.setAttribute('data-theme', state.theme);
}

export function renderThemeGrid() {
  $('themeGrid').replaceChildren(
    ...THEMES.map((id) =>
      h(
        'button',
        {
          type: 'button',
          class: 'chip',
          'data-theme-id': id,
          'aria-pressed': String(id === state.theme),
          onclick: () => {
            applyTheme(id);
            state.settingsEdited = true;
            clearVerdict();
            renderThemeGrid();
            document.querySelector('.chip[data-theme-id="' + id + '"]').focus();
          },
        },
        h('span', { class: 'chip-dot', 'data-theme': id }),
        state.texts.themes[id],
      ),
    ),
  );
}

export function isWindowsHost() {
  const p = (navigator.userAgentData && navigator.userAgentData.platform) || navigator.platform || '';
  return /^win/i.test(p);
}

// One number input per prayer in the grid `gridId`, named `<prefix><prayer>`.
function renderPrayerGrid(gridId, prefix, limits) {
  $(gridId).replaceChildren(
    ...PRAYERS.map((p) =>
      h(
        'label',
        { class: 'dur' },
        h('span', { 'data-t-name': p }, displayName(p)),
        h('input', { type: 'number', id: prefix + p, 'data-prayer': p, step: 1, inputmode: 'numeric', ...limits }),
      ),
    ),
  );
}

// The place field: a search over the program's places (a combobox with its list of matches), or a
// place entered by hand.
const placeForm = {
  loaded: null, // the settings as last loaded or saved
  chosen: null, // the place chosen from the search, else the one the settings name
  picked: false, // the user has chosen a place since, from the search or by hand
  hand: false, // the place entered by hand is the one to save
  results: [],
  active: -1, // the match the arrows are on
  asked: 0, // the number of the last search, so that an older answer is dropped
  timer: 0,
};
const SEARCH_DELAY_MS = 200;
const SEARCH_MAX_BYTES = 100;

// The place of an id, from the page's own store of places or asked of the program; a bare name
// when the program does not answer.
async function placeById(id) {
  if (has(state.places, id) && state.places[id]) return state.places[id];
  try {
    const p = await api('/api/places/' + encodeURIComponent(id));
    if (p && typeof p.name === 'string') {
      state.places[id] = p;
      return p;
    }
  } catch {
    // named by its region below
  }
  return { id, name: '' };
}

const chosenLabel = (p) => (p.name ? placeLabel(p) : regionLabel(p.id));

// Under the field: the place that saving keeps, and whose times it follows.
function renderChosen() {
  const line = $('placeChosen');
  const status = state.lastStatus && state.lastStatus.place;
  if (placeForm.hand) {
    const name = $('handName').value.trim();
    const saved = placeForm.loaded && placeForm.loaded.place;
    if (status && status.id === 'custom' && saved && saved.name === name && !placeForm.picked) {
      line.textContent = placeLabel(status) + ' ' + followsText(status);
    } else {
      const [lat, lon] = [$('handLat').value, $('handLon').value];
      line.textContent = name && lat && lon ? t('handPlace', name, lat, lon) : '';
    }
    return;
  }
  const p = placeForm.chosen;
  line.textContent = p ? chosenLabel(p) + (typeof p.authority === 'string' ? ' ' + followsText(p) : '') : '';
}

// The search box shows the chosen place while no search is being typed.
function showChosenInBox() {
  const p = placeForm.chosen;
  $('placeSearch').value = placeForm.hand || !p ? '' : chosenLabel(p);
}

function setHand(on) {
  placeForm.hand = on;
  $('placeHand').hidden = !on;
  $('placeByHand').setAttribute('aria-expanded', String(on));
  for (const id of ['handName', 'handLat', 'handLon']) $(id).required = on;
}

// The place field in the page's language (after a language switch).
export function renderPlaceField() {
  if (document.activeElement !== $('placeSearch')) showChosenInBox();
  renderChosen();
  if (!$('placeList').hidden) renderResults();
}

async function fillPlace(s) {
  placeForm.picked = false;
  const hand = !!(s.place && typeof s.place === 'object');
  setHand(hand);
  $('handName').value = hand ? String(s.place.name ?? '') : '';
  $('handLat').value = hand ? String(s.place.lat ?? '') : '';
  $('handLon').value = hand ? String(s.place.lon ?? '') : '';
  const id = s.placeId || s.regionId || '';
  placeForm.chosen = hand || !id ? null : { id, name: '' };
  showPlaceLoaded();
  if (hand || !id) return;
  const p = await placeById(id);
  // A place chosen meanwhile stands.
  if (placeForm.picked || placeForm.loaded !== s) return;
  placeForm.chosen = p;
  showPlaceLoaded();
}

// The place the settings hold, in the box (selected while it has the keyboard, so that typing
// replaces it) and under it.
function showPlaceLoaded() {
  const box = $('placeSearch');
  showChosenInBox();
  if (document.activeElement === box) box.select();
  renderChosen();
}

function closeList() {
  placeForm.active = -1;
  $('placeList').hidden = true;
  $('placeList').replaceChildren();
  delete $('placeList').dataset.query;
  const box = $('placeSearch');
  box.setAttribute('aria-expanded', 'false');
  box.removeAttribute('aria-activedescendant');
}

function renderResults(failure) {
  const list = $('placeList');
  const box = $('placeSearch');
  if (failure) {
    list.replaceChildren(h('li', { class: 'place-none', role: 'option', 'aria-disabled': 'true' }, failure));
  } else if (!placeForm.results.length) {
    list.replaceChildren(h('li', { class: 'place-none', role: 'option', 'aria-disabled': 'true' }, t('placeNone')));
  } else {
    list.replaceChildren(
      ...placeForm.results.map((p, i) =>
        h(
          'li',
          {
            id: 'place-opt-' + i,
            class: 'place-opt',
            role: 'option',
            'data-place-id': p.id,
            'aria-selected': String(i === placeForm.active),
            onmousedown: (ev) => ev.preventDefault(), // the keyboard stays in the box
            onclick: () => choosePlace(p),
          },
          placeLabel(p),
        ),
      ),
    );
  }
  list.hidden = false;
  box.setAttribute('aria-expanded', 'true');
  if (placeForm.active >= 0) {
    box.setAttribute('aria-activedescendant', 'place-opt-' + placeForm.active);
    $('place-opt-' + placeForm.active).scrollIntoView({ block: 'nearest' });
  } else {
    box.removeAttribute('aria-activedescendant');
  }
}

async function searchPlaces(q) {
  clearTimeout(placeForm.timer);
  const n = ++placeForm.asked;
  if (new TextEncoder().encode(q).length > SEARCH_MAX_BYTES) {
    placeForm.results = [];
    renderResults();
    return;
  }
  let list;
  try {
    list = await api('/api/places?q=' + encodeURIComponent(q));
  } catch (err) {
    if (n !== placeForm.asked) return;
    placeForm.results = [];
    renderResults(t('placeFailed') + (err.unreachable ? t('unreachable') : err.message));
    return;
  }
  if (n !== placeForm.asked || document.activeElement !== $('placeSearch')) return;
  placeForm.results = Array.isArray(list) ? list.filter((p) => p && typeof p.id === 'string') : [];
  placeForm.active = -1;
  $('placeList').dataset.query = q; // what the matches shown are for
  renderResults();
}

function choosePlace(p) {
  placeForm.chosen = p;
  placeForm.picked = true;
  setHand(false);
  closeList();
  showChosenInBox();
  renderChosen();
  state.settingsEdited = true;
  clearVerdict();
}

function initPlaceField() {
  const box = $('placeSearch');
  box.addEventListener('input', () => {
    clearTimeout(placeForm.timer);
    placeForm.asked++; // an answer to an older text is not shown
    const q = box.value.trim();
    if (!q) {
      closeList();
      return;
    }
    placeForm.timer = setTimeout(() => searchPlaces(q), SEARCH_DELAY_MS);
  });
  box.addEventListener('keydown', (ev) => {
    const open = !$('placeList').hidden;
    const n = placeForm.results.length;
    if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
      ev.preventDefault();
      if (!open) {
        if (box.value.trim()) searchPlaces(box.value.trim());
        return;
      }
      if (!n) return;
      const down = ev.key === 'ArrowDown';
      placeForm.active = down ? (placeForm.active + 1) % n : placeForm.active <= 0 ? n - 1 : placeForm.active - 1;
      renderResults();
    } else if (ev.key === 'Enter') {
      const q = box.value.trim();
      const typed = q && (!placeForm.chosen || q !== chosenLabel(placeForm.chosen));
      if (open && n) {
        ev.preventDefault();
        choosePlace(placeForm.results[Math.max(0, placeForm.active)]);
      } else if (open || typed) {
        // A search not answered yet is asked at once rather than the form saved.
        ev.preventDefault();
        if (typed) searchPlaces(q);
      }
    } else if (ev.key === 'Escape') {
      if (open) {
        ev.preventDefault();
        closeList();
      } else if (box.value) {
        ev.preventDefault();
        showChosenInBox();
      }
    }
  });
  box.addEventListener('blur', () => {
    clearTimeout(placeForm.timer);
    placeForm.asked++;
    closeList();
    showChosenInBox();
  });
  // The search alone does not change what is saved; choosing does.
  for (const type of ['input', 'change']) box.addEventListener(type, (ev) => ev.stopPropagation());

  $('placeByHand').addEventListener('click', () => {
    setHand(!placeForm.hand);
    placeForm.picked = true;
    showChosenInBox();
    renderChosen();
    state.settingsEdited = true;
    clearVerdict();
    if (placeForm.hand) $('handName').focus();
  });
  for (const id of ['handName', 'handLat', 'handLon']) $(id).addEventListener('input', renderChosen);
}

// The members of the settings that say where the user prays.
function placeMembers() {
  const s = placeForm.loaded || {};
  const confirmed = typeof s.placeConfirmed === 'boolean' ? s.placeConfirmed : true;
  if (placeForm.hand) {
    const place = {
      name: $('handName').value.trim(),
      lat: $('handLat').valueAsNumber,
      lon: $('handLon').valueAsNumber,
    };
    return { regionId: s.regionId, placeId: '', place, placeConfirmed: placeForm.picked || confirmed };
  }
  if (placeForm.picked && placeForm.chosen) {
    const id = placeForm.chosen.id;
    const regionId = state.regions.some((r) => r && r.id === id) ? id : s.regionId;
    return { regionId, placeId: id, place: null, placeConfirmed: true };
  }
  return { regionId: s.regionId, placeId: s.placeId ?? '', place: s.place ?? null, placeConfirmed: confirmed };
}

function placeNameInForm() {
  if (placeForm.hand) return $('handName').value.trim() || '—';
  return placeForm.chosen ? chosenLabel(placeForm.chosen) : '—';
}

export async function loadSettings() {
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
  fillForm(s);
}

function fillForm(s) {
  placeForm.loaded = s;
  fillPlace(s);
  const adjust = s.adjustMinutes && typeof s.adjustMinutes === 'object' ? s.adjustMinutes : {};
  for (const p of PRAYERS) $('adj-' + p).value = Number.isInteger(adjust[p]) ? adjust[p] : 0;
  $('setHijriAdjust').value = Number.isInteger(s.hijriAdjustDays) ? s.hijriAdjustDays : 0;
  $('setLead').value = s.leadMinutes;
  $('setFade').value = s.fadeSeconds;
  for (const p of PRAYERS) $('dur-' + p).value = has(s.durations, p) ? s.durations[p] : 3;
  $('setJumuah').value = s.jumuahMinutes;
  $('setHeadsUp').value = Number.isInteger(s.headsUpMinutes) ? s.headsUpMinutes : 1;
  $('setCalls').value = s.calls === 'muteAnyway' ? 'muteAnyway' : 'leaveAlone';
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

// Each number field's range, as its own min and max give it (the program's bounds).
export function renderRanges() {
  for (const el of document.querySelectorAll('[data-range-of]')) {
    const field = $(el.dataset.rangeOf);
    if (!field) continue;
    // A range on both sides of zero reads "-15 to +15".
    if (Number(field.min) < 0)
      el.textContent = t(el.dataset.rangeUnit, signed(Number(field.min)), signed(Number(field.max)));
    else el.textContent = t(el.dataset.rangeUnit, field.min, field.max);
  }
}

let clearTimer = 0;

// The answer to the last save is about values that have changed since: it goes.
function clearVerdict() {
  const msg = $('settingsMsg');
  if (msg.classList.contains('ok') || msg.classList.contains('bad')) {
    clearTimeout(clearTimer);
    msg.className = 'msg';
    msg.textContent = '';
  }
}

function showSaved(text) {
  const msg = $('settingsMsg');
  msg.className = 'msg ok';
  msg.textContent = text;
  clearTimeout(clearTimer);
  clearTimer = setTimeout(() => {
    msg.textContent = '';
  }, 2500);
}

function showNotSaved(err) {
  const msg = $('settingsMsg');
  msg.className = 'msg bad';
  msg.replaceChildren(t('notSaved'), err.unreachable ? t('unreachable') : programNode(err.message));
}

// After asking, every setting but the region goes back to the program's defaults and is saved.
async function resetToDefaults() {
  if (!(await confirmDialog(t('resetTitle'), t('resetText', placeNameInForm()), t('resetConfirm')))) return;
  clearVerdict();
  let saved;
  try {
    const defaults = await api('/api/settings/defaults');
    delete defaults.rev;
    const place = placeMembers();
    saved = await postJSON('/api/settings', { ...defaults, ...place, regionId: place.regionId || defaults.regionId });
  } catch (err) {
    showNotSaved(err);
    return;
  }
  state.settingsEdited = false;
  fillForm(saved);
  showSaved(t('resetDone'));
  poll();
}

export function initSettings() {
  renderPrayerGrid('durGrid', 'dur-', { min: 1, max: 60 });
  renderPrayerGrid('adjustGrid', 'adj-', { min: -15, max: 15, 'aria-describedby': 'rangeAdjust helpAdjust' });
  initPlaceField();
  renderRanges();
  renderThemeGrid();
  const form = $('settingsForm');
  const edited = () => {
    state.settingsEdited = true;
    clearVerdict();
  };
  form.addEventListener('input', edited);
  form.addEventListener('change', edited);
  // The browser refuses a value out of range with its own hint; no older verdict stays beside it.
  form.addEventListener('invalid', clearVerdict, true);
  $('btnResetDefaults').addEventListener('click', resetToDefaults);
  form.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const durations = {};
    for (const p of PRAYERS) durations[p] = readInt('dur-' + p, 0) || 3;
    const adjustMinutes = {};
    for (const p of PRAYERS) adjustMinutes[p] = readInt('adj-' + p, 0);
    const body = {
      ...placeMembers(),
      leadMinutes: readInt('setLead', 0),
      fadeSeconds: readInt('setFade', 0),
      durations,
      jumuahMinutes: readInt('setJumuah', 0) || 30,
      headsUpMinutes: readInt('setHeadsUp', 1),
      calls: $('setCalls').value,
      fallbackCalc: $('setFallback').checked,
      theme: state.theme,
      autostart: $('setAutostart').checked,
      adjustMinutes,
      hijriAdjustDays: readInt('setHijriAdjust', 0),
    };
    clearTimeout(clearTimer);
    let saved;
    try {
      saved = await postJSON('/api/settings', body);
    } catch (err) {
      showNotSaved(err);
      return;
    }
    state.settingsEdited = false;
    // The program settles the region of the place itself: what it saved is what the form holds.
    placeForm.loaded = saved && typeof saved === 'object' && typeof saved.regionId === 'string' ? saved : body;
    placeForm.picked = false;
    showSaved(t('saved'));
    await poll();
    renderChosen();
  });
}

// Start-up.

const AUTOSTART_NOTED_KEY = 'dormel.autostartNoted';

function autostartNoted() {
  try {
    return localStorage.getItem(AUTOSTART_NOTED_KEY) === '1';
  } catch {
    return false;
  }
}

// Once, while Dormel starts with the session: a note that says so, with the way to the setting.
// This browser remembers that the note was read (dismissed, or followed to the setting).
export function showAutostartNote(autostart) {
  const note = $('autostartNote');
  note.hidden = !autostart || autostartNoted();
}

function noteRead() {
  $('autostartNote').hidden = true;
  try {
    localStorage.setItem(AUTOSTART_NOTED_KEY, '1');
  } catch {
    // not remembered: the note comes back at the next start
  }
}

export function initAutostartNote() {
  $('autostartNoteOpen').addEventListener('click', () => {
    noteRead();
    openView('settings', 'setAutostart');
  });
  $('autostartNoteDismiss').addEventListener('click', () => {
    noteRead();
    document.querySelector('.tab[aria-selected="true"]').focus();
  });
}
