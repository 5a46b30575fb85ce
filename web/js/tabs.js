// The tab bar.
import { $ } from './page.js';
import { state } from './state.js';
import { loadMonths } from './sources.js';
import { loadVerify } from './verify.js';
import { loadLog } from './log.js';
import { loadSettings } from './settings.js';

// Tabs.
export const LOADERS = { sources: loadMonths, verify: loadVerify, log: loadLog, settings: loadSettings };

export function selectTab(tab) {
  const from = document.activeElement;
  const fromPanel = from && from.closest('.tabpanel');
  for (const t of document.querySelectorAll('.tab')) {
    t.setAttribute('aria-selected', String(t === tab));
    t.tabIndex = t === tab ? 0 : -1;
  }
  for (const panel of document.querySelectorAll('.tabpanel')) panel.hidden = true;
  const panel = $('panel-' + tab.dataset.tab);
  panel.hidden = false;
  // A control inside the view that goes away (a link in a message, say) hands the keyboard on to
  // the heading of the view that opens, rather than to the page's body.
  if (fromPanel && fromPanel !== panel) focusHeading(panel);
  const load = LOADERS[tab.dataset.tab];
  if (load) load();
}

function focusHeading(panel) {
  const heading = panel.querySelector('h2');
  if (!heading) return;
  heading.tabIndex = -1;
  heading.focus();
}

// Opens a view and puts the keyboard on one of its controls.
export function openView(name, focusId) {
  selectTab($('tab-' + name));
  $(focusId).focus();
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

export function initTabs() {
  for (const tab of document.querySelectorAll('.tab')) {
    tab.tabIndex = tab.getAttribute('aria-selected') === 'true' ? 0 : -1;
    tab.addEventListener('click', () => selectTab(tab));
    tab.addEventListener('keydown', tabKey);
  }
}
