// The sources view: uploading a month and the months stored.
import { literalText } from './dialogs.js';
import { $, h, localDateTime, pad2 } from './page.js';
import { api, codedNode, knowPlaces, programNode, state, t } from './state.js';
import { regionLabel } from './status.js';
import { selectTab } from './tabs.js';

// Year and month of the program's own clock (the status's now), else of the browser's.
export function thisMonth() {
  const d = state.lastStatus && state.lastStatus.now ? new Date(state.lastStatus.now) : new Date();
  return { year: d.getFullYear(), month: d.getMonth() + 1 };
}
export const monthKey = (year, month) => year + '-' + pad2(month);
// What the tables in force are filed under: the place in force ("custom" for one entered by hand),
// else the region.
export function currentRegion() {
  const st = state.lastStatus;
  if (!st) return '';
  return st.place && typeof st.place.id === 'string' && st.place.id ? st.place.id : String(st.region);
}

export function initUpload() {
  const field = $('uploadFile');
  $('btnUpload').addEventListener('click', () => field.click());
  field.addEventListener('change', async () => {
    const file = field.files && field.files[0];
    if (!file) return;
    try {
      await uploadFile(file);
    } finally {
      field.value = '';
    }
  });
  // A file dropped anywhere on the Sources panel is uploaded as if picked.
  const panel = $('panel-sources');
  const over = (on) => panel.classList.toggle('dropping', on);
  panel.addEventListener('dragover', (ev) => {
    if (!ev.dataTransfer || ![...ev.dataTransfer.types].includes('Files')) return;
    ev.preventDefault();
    over(true);
  });
  panel.addEventListener('dragleave', (ev) => {
    if (!panel.contains(ev.relatedTarget)) over(false);
  });
  panel.addEventListener('drop', (ev) => {
    const file = ev.dataTransfer && ev.dataTransfer.files && ev.dataTransfer.files[0];
    over(false);
    if (!file) return;
    ev.preventDefault();
    uploadFile(file);
  });
}

async function uploadFile(file) {
  const msg = $('uploadMsg');
  msg.className = 'msg';
  msg.textContent = t('parsing', file.name);
  const form = new FormData();
  form.append('file', file);
  // Filed under the place in force, which the status names.
  const region = currentRegion();
  if (region) form.append('region', region);
  try {
    const r = await api('/api/upload', { method: 'POST', body: form });
    msg.className = 'msg ok';
    msg.replaceChildren(...uploadedText(r));
    loadMonths();
  } catch (err) {
    msg.className = 'msg bad';
    if (err.unreachable) msg.textContent = t('notSent');
    else msg.replaceChildren(t('rejected'), refusalNode(err), ...hintLine(err.hint));
  }
}

// Why the program refused a file: in the page's words when it gave the reason's code.
function refusalNode(err) {
  const r = err.reason;
  return (r && codedNode(state.texts.reasons, r.code, r.values)) ?? programNode(err.message);
}

// The line under a refusal that says what to do, for the hints the program gives.
// Their texts mark literal names (a file type, a column) with backticks.
const HINTS = {
  notATable: () => t('hintNotATable'),
  titleRowAboveHeader: (v) => t('hintTitleRow', v[0] ?? ''),
  missingColumn: (v) => t('hintMissingColumn', '`"' + (v[0] ?? '') + '"`'),
};

function hintLine(hint) {
  if (!hint || !Object.hasOwn(HINTS, hint.code)) return [];
  const values = Array.isArray(hint.values) ? hint.values.map(String) : [];
  return [h('span', { class: 'upload-hint', 'data-hint': hint.code }, ...literalText(HINTS[hint.code](values)))];
}

// "Missing: 20 March — calculated times will be used on those days.", or nothing when the table
// has every day of its month.
export function missingDaysText(year, month, days) {
  if (!Array.isArray(days) || days.length === 0) return '';
  const name = state.texts.months[month - 1] ?? String(month);
  let shown = days
    .slice(0, 6)
    .map((d) => d + ' ' + name)
    .join(state.lang === 'ar' ? '، ' : ', ');
  if (days.length > 6) shown = t('andMore', shown, days.length - 6);
  return t('missingDays', shown);
}

// Names the region and month stored; Verify checks this month only, so it is named only then.
function uploadedText(r) {
  const missing = missingDaysText(r.year, r.month, r.missingDays);
  const said = storedText(r);
  if (!missing) return said;
  return [...said, ' ', h('span', { class: 'missing-days' }, missing)];
}

function storedText(r) {
  const now = thisMonth();
  const stored = t('stored', r.year + '-' + pad2(r.month), r.version, r.days);
  if (r.year === now.year && r.month === now.month) {
    // "Verify" opens the tab.
    const verify = h(
      'button',
      { type: 'button', class: 'link inline', onclick: () => selectTab($('tab-verify')) },
      t('verifyLink'),
    );
    return [stored + '. ', verify, t('showsDeltas')];
  }
  const named = t('storedFor', stored, regionLabel(currentRegion()), state.texts.months[r.month - 1] + ' ' + r.year);
  const next = now.month === 12 ? { year: now.year + 1, month: 1 } : { year: now.year, month: now.month + 1 };
  if (r.year === next.year && r.month === next.month) return [named + t('usedFrom', state.texts.months[r.month - 1])];
  return [named + t('careful')];
}

// A list fetched from the program: its rows, or null once the list says why it has none.
export async function fetchList(list, path, failKey, emptyKey) {
  let rows;
  try {
    rows = await api(path);
  } catch (err) {
    list.replaceChildren(h('li', { class: 'empty bad' }, t(failKey), programNode(err.message)));
    return null;
  }
  if (Array.isArray(rows) && rows.length > 0) return rows;
  list.replaceChildren(h('li', { class: 'empty' }, t(emptyKey)));
  return null;
}

export async function loadMonths() {
  const list = $('monthsList');
  const rows = await fetchList(list, '/api/months', 'noTablesLoad', 'noTables');
  if (!rows) return;
  await knowPlaces(rows.map((r) => r.region));
  state.monthRows = rows;
  const now = thisMonth();
  const latest = new Set();
  list.replaceChildren(
    ...rows.map((r) => {
      const official = r.source === 'official-upload';
      // Newest upload first: the first row of a region and month is the version in force for it.
      const key = r.region + ' ' + monthKey(r.year, r.month);
      const isLatest = !latest.has(key);
      latest.add(key);
      const inUse =
        isLatest && official && r.region === currentRegion() && r.year === now.year && r.month === now.month;
      return h(
        'li',
        { class: 'month-row', 'data-region': r.region, 'data-in-use': inUse ? 'true' : null },
        h('span', { class: 'mono month-key' }, monthKey(r.year, r.month) + ' ' + t('ver', r.version)),
        h(
          'span',
          { class: 'month-badges' },
          h('span', { class: official ? 'badge official' : 'badge calc' }, t(official ? 'official' : 'calculated')),
          inUse ? h('span', { class: 'badge inuse' }, t('inUse')) : null,
          isLatest ? null : h('span', { class: 'badge plain' }, t('superseded')),
          h('span', { class: 'month-region' }, regionLabel(r.region)),
        ),
        h(
          'span',
          { class: 'month-note' },
          r.sourceNote ? programNode(r.sourceNote) : '',
          ' · ',
          t('daysSha', r.dayCount, ''),
          h('bdi', { class: 'mono', lang: 'en' }, r.checksum || '—'),
        ),
        missingDaysText(r.year, r.month, r.missingDays)
          ? h('span', { class: 'missing-days' }, missingDaysText(r.year, r.month, r.missingDays))
          : null,
        h('span', { class: 'mono dim month-at' }, localDateTime(r.uploadedAt)),
      );
    }),
  );
}
