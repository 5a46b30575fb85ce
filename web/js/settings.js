// The settings view and the themes.
import { $, h, has, PRAYERS, THEMES } from './page.js';
import { api, displayName, postJSON, programNode, state, t } from './state.js';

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

export function initSettings() {
  renderDurGrid();
  renderThemeGrid();
  let clearTimer = 0;
  $('settingsForm').addEventListener('input', () => {
    state.settingsEdited = true;
    // The answer to the last save is about values that have changed since.
    const msg = $('settingsMsg');
    if (msg.classList.contains('ok') || msg.classList.contains('bad')) {
      clearTimeout(clearTimer);
      msg.className = 'msg';
      msg.textContent = '';
    }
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
