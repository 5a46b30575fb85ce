// Dormel dashboard: one page, talking to the program only through its JSON API.
// Every text that comes from the API is inserted as text (textContent / text nodes), never as markup.
// This module starts the page; the others each hold one part of it.
import { $ } from './page.js';
import { api, poll, state, t } from './state.js';
import { arcPath, watchDialSize } from './dial.js';
import { initActions, renderStatus } from './status.js';
import { initTabs } from './tabs.js';
import { initUpload, loadMonths } from './sources.js';
import { initLog } from './log.js';
import { applyTheme, initAutostartNote, initSettings, loadSettings, showAutostartNote } from './settings.js';
import { initDialogs, toast } from './dialogs.js';
import { initLanguage } from './language.js';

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

async function boot() {
  initLanguage();
  initTabs();
  initUpload();
  initSettings();
  initActions();
  initDialogs();
  initLog();
  initAutostartNote();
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
    showAutostartNote(!!(s && s.autostart === true));
  } catch {
    // the default theme stays
  }
  loadMonths();
  loadVersion();
  await poll();
  setInterval(poll, 1000);
}

// What the browser tests and benchmarks call from outside: modules make no globals.
window.dormel = { state, api, poll, renderStatus, arcPath, applyTheme, toast, loadMonths, loadSettings };

boot();
