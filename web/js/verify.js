// The verify view.
import { $, h, PRAYERS } from './page.js';
import { api, displayName, programNode, state, t } from './state.js';
import { regionLabel } from './status.js';
import { currentRegion, missingDaysText, monthKey, thisMonth } from './sources.js';

// Verify.
function fmtDelta(d) {
  return d > 0 ? '+' + d : String(d);
}

// Which table the verification reads: this month's latest official version of the region in use.
async function verifiedTable(version) {
  const now = thisMonth();
  const region = currentRegion();
  try {
    const rows = await api('/api/months');
    if (Array.isArray(rows)) state.monthRows = rows;
  } catch {
    // the name of the file is then left out
  }
  const row = state.monthRows.find(
    (r) => r.region === region && r.year === now.year && r.month === now.month && r.version === version,
  );
  return [
    regionLabel(region) + ' · ' + state.texts.months[now.month - 1] + ' ' + now.year + ' (',
    h('bdi', null, monthKey(now.year, now.month)),
    ') · ',
    t('ver', version),
    ...(row && row.sourceNote ? [' · ', programNode(row.sourceNote)] : []),
  ];
}

// "All within ±10 minutes", or the flagged cells: "Day 15 asr −12, day 16 isha +11".
function verifySummary(days) {
  const flagged = [];
  for (const d of days) {
    for (const p of PRAYERS) {
      const delta = d.deltas ? d.deltas[p] : undefined;
      if (Math.abs(delta) > 10)
        flagged.push(
          t('flagCell', d.day, state.lang === 'en' ? p : displayName(p), fmtDelta(delta).replace('-', '\u2212')),
        );
    }
  }
  if (flagged.length === 0) return '';
  let shown = flagged.slice(0, 6).join(state.lang === 'ar' ? '، ' : ', ');
  if (flagged.length > 6) shown = t('andMore', shown, flagged.length - 6);
  return t('beyond', flagged.length, state.texts.firstCap ? shown.charAt(0).toUpperCase() + shown.slice(1) : shown);
}

// The month in two tables, the first half of its days and the second, each with the column names:
// side by side where the view is wide enough, one under the other where it is not.
function halves(rows) {
  const first = Math.ceil(rows.length / 2);
  return rows.length > 1 ? [rows.slice(0, first), rows.slice(first)] : [rows];
}

function verifyTable(head, rows) {
  return h('table', { class: 'verify-table' }, h('thead', null, head), h('tbody', null, rows));
}

export async function loadVerify() {
  const body = $('verifyBody');
  body.replaceChildren(h('p', { class: 'dim' }, t('loading')));
  let v;
  try {
    v = await api('/api/verify');
  } catch (err) {
    body.replaceChildren(h('p', { class: 'bad' }, t('noVerify'), programNode(err.message)));
    return;
  }
  if (!v || !v.available) {
    body.replaceChildren(h('p', { class: 'note' }, v && v.note ? programNode(v.note) : ''));
    return;
  }
  const head = h(
    'tr',
    null,
    [t('day'), ...PRAYERS.map(displayName)].map((name) => h('th', { scope: 'col' }, name)),
  );
  // The compared days and, in their places, the days that the official table lacks.
  const now = thisMonth();
  const missing = Array.isArray(v.missingDays) ? v.missingDays.filter((d) => Number.isInteger(d)) : [];
  const entries = [...(v.days || []), ...missing.map((day) => ({ day, missing: true }))].sort((a, b) => a.day - b.day);
  const rows = entries.map((d) =>
    d.missing
      ? h(
          'tr',
          { class: 'missing-day' },
          h('th', { scope: 'row' }, String(d.day)),
          h(
            'td',
            { colspan: String(PRAYERS.length) },
            t('missingDayRow', d.day + ' ' + state.texts.months[now.month - 1]),
          ),
        )
      : h(
          'tr',
          null,
          h('th', { scope: 'row' }, String(d.day)),
          PRAYERS.map((p) => {
            const delta = d.deltas ? d.deltas[p] : undefined;
            return h(
              'td',
              { class: Math.abs(delta) > 10 ? 'flag' : null },
              typeof delta === 'number' ? fmtDelta(delta) : '—',
            );
          }),
        ),
  );
  const summary = verifySummary(v.days || []);
  const missingLine = missingDaysText(now.year, now.month, missing);
  body.replaceChildren(
    h('p', { class: 'verify-what' }, ...(await verifiedTable(v.version))),
    h('p', { class: summary ? 'verify-sum flagged' : 'verify-sum' }, summary || t('allWithin')),
    ...(missingLine ? [h('p', { class: 'verify-sum flagged verify-missing' }, missingLine)] : []),
    h('p', { class: 'verify-line' }, t('verifyLine', v.version)),
    h(
      'div',
      { class: 'table-wrap' },
      halves(rows).map((part) => verifyTable(head.cloneNode(true), part)),
    ),
  );
}
