// The page's language.
import { $, has } from './page.js';
import { TEXTS } from './texts.js';
import { displayName, LANG_KEY, state, t } from './state.js';
import { renderStatus, setPill, showOffline } from './status.js';
import { LOADERS } from './tabs.js';
import { renderLog } from './log.js';
import { isWindowsHost, renderPlaceField, renderRanges, renderThemeGrid } from './settings.js';
import { fillModal, literalText } from './dialogs.js';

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
  $('autostartNoteText').textContent = t(isWindowsHost() ? 'noteAutostartWin' : 'noteAutostartLinux');
  renderRanges();
  $('appVersion').textContent = state.appVersion ? t('version', state.appVersion) : '';
  const other = Object.keys(TEXTS).find((l) => l !== state.lang);
  // The switch is named by the word it shows, in that word's language; what it does is its hint.
  const sw = $('langSwitch');
  sw.textContent = TEXTS[other].langName;
  sw.title = t('langSwitch');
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
  renderPlaceField();
  document.title = t('title');
  if (state.lastStatus) renderStatus(state.lastStatus);
  else setPill(t('standingBy'), 'idle');
  if (document.querySelector('.app').classList.contains('offline')) showOffline();
  const open = document.querySelector('.tab[aria-selected="true"]').dataset.tab;
  if (open === 'log') renderLog();
  else if (open === 'sources' || open === 'verify') LOADERS[open]();
  if (!$('modal').hidden) fillModal(state.modalKind);
}

export function initLanguage() {
  setLanguage(savedLanguage(), false);
  $('langSwitch').addEventListener('click', (ev) => setLanguage(ev.currentTarget.dataset.lang, true));
}
