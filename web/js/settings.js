// The settings view and the themes.
import { $, h, has, PRAYERS, THEMES } from './page.js';
import { api, displayName, postJSON, programNode, state, t } from './state.js';
import { confirmDialog } from './dialogs.js';
import { openView } from './tabs.js';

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

function renderDurGrid() {
  $('durGrid').replaceChildren(
    ...PRAYERS.map((p) =>
      h(
        'label',
        { class: 'dur' },
        h('span', { 'data-t-name': p }, displayName(p)),
        h('input', {
          type: 'number',
          id: 'dur-' + p,
          'data-prayer': p,
          min: 1,
          max: 60,
          step: 1,
          inputmode: 'numeric',
        }),
      ),
    ),
  );
}

export function fillRegions(selected) {
  const opts = state.regions.map((r) =>
    h(
      'option',
      { value: r.id },
      has(state.texts.regions, r.id) ? state.texts.regions[r.id] : r.name + ' — ' + r.country,
    ),
  );
  if (state.regions.length && selected && !state.regions.some((r) => r.id === selected)) {
    // A saved id that the catalogue lacks stays selected, so that saving cannot quietly move the
    // user to another region: the program refuses it and says why.
    opts.push(h('option', { value: selected }, selected));
  }
  const sel = $('setRegion');
  sel.replaceChildren(...opts);
  sel.value = selected;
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
  fillRegions(s.regionId);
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
    if (field) el.textContent = t(el.dataset.rangeUnit, field.min, field.max);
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
  const region = $('setRegion');
  const regionName = region.selectedOptions.length ? region.selectedOptions[0].textContent : region.value;
  if (!(await confirmDialog(t('resetTitle'), t('resetText', regionName || '—'), t('resetConfirm')))) return;
  clearVerdict();
  let saved;
  try {
    const defaults = await api('/api/settings/defaults');
    delete defaults.rev;
    saved = await postJSON('/api/settings', { ...defaults, regionId: region.value || defaults.regionId });
  } catch (err) {
    showNotSaved(err);
    return;
  }
  state.settingsEdited = false;
  fillForm(saved);
  showSaved(t('resetDone'));
}

export function initSettings() {
  renderDurGrid();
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
    const body = {
      regionId: $('setRegion').value,
      leadMinutes: readInt('setLead', 0),
      fadeSeconds: readInt('setFade', 0),
      durations,
      jumuahMinutes: readInt('setJumuah', 0) || 30,
      headsUpMinutes: readInt('setHeadsUp', 1),
      calls: $('setCalls').value,
      fallbackCalc: $('setFallback').checked,
      theme: state.theme,
      autostart: $('setAutostart').checked,
    };
    clearTimeout(clearTimer);
    try {
      await postJSON('/api/settings', body);
    } catch (err) {
      showNotSaved(err);
      return;
    }
    state.settingsEdited = false;
    showSaved(t('saved'));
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
