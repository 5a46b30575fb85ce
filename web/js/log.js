// The log view.
import { $, h, has, localDateTime } from './page.js';
import { codedNode, knowPlaces, programNode, state, t } from './state.js';
import { fetchList } from './sources.js';
import { TEXTS } from './texts.js';

// Log.
const KIND_CLASS = {
  mute: 'k-accent',
  test: 'k-accent',
  restore: 'k-ok',
  warn: 'k-alert',
  error: 'k-alert',
  upload: 'k-brass',
  settings: 'k-brass',
  snooze: 'k-dim',
  override: 'k-dim',
  skip: 'k-dim',
  start: 'k-dim',
  stop: 'k-dim',
};

// The log refreshes itself while its tab is open, and shows one kind or all.
const LOG_REFRESH_MS = 5000;

export function initLog() {
  $('logKind').addEventListener('change', renderLog);
  setInterval(() => {
    if (!$('panel-log').hidden && Date.now() - state.logTimer >= LOG_REFRESH_MS - 100) loadLog();
  }, LOG_REFRESH_MS);
}

export function renderLog() {
  const list = $('logBody');
  const kind = $('logKind').value;
  const kinds = [...new Set(state.logEvents.map((e) => String(e.kind)))].sort();
  const select = $('logKind');
  const want = ['', ...kinds].join(' ');
  if ([...select.options].map((o) => o.value).join(' ') !== want) {
    select.replaceChildren(
      h('option', { value: '' }, t('allKinds')),
      ...kinds.map((k) => h('option', { value: k }, kindName(k))),
    );
    select.value = kinds.includes(kind) ? kind : '';
  }
  const shown = state.logEvents.filter((e) => !select.value || String(e.kind) === select.value);
  list.replaceChildren(
    ...shown.map((e) =>
      h(
        'li',
        { class: 'log-row' },
        h('span', { class: 'mono dim log-at' }, localDateTime(e.at)),
        h('span', { class: 'kind ' + (has(KIND_CLASS, e.kind) ? KIND_CLASS[e.kind] : '') }, kindName(e.kind)),
        h('span', { class: 'log-msg' }, codedNode(state.texts.events, e.code, e.values) ?? programNode(e.msg)),
      ),
    ),
  );
}

function kindName(kind) {
  return has(state.texts.kinds, kind) ? state.texts.kinds[kind] : h('bdi', { 'data-program': '' }, String(kind));
}

export async function loadLog() {
  state.logTimer = Date.now();
  const events = await fetchList($('logBody'), '/api/log', 'noLog', 'noEvents');
  if (!events) return;
  await knowPlaces(placesNamed(events));
  state.logEvents = events;
  renderLog();
}

// The values that the words of the log's entries show as places ({r0} and the like).
function placesNamed(events) {
  const ids = [];
  for (const { events: words = {} } of Object.values(TEXTS)) {
    for (const e of events) {
      if (!e || !has(words, e.code) || !Array.isArray(e.values)) continue;
      for (const m of words[e.code].matchAll(/\{r(\d)\}/g)) ids.push(e.values[Number(m[1])] ?? '');
    }
  }
  return ids;
}
