// A crafted day for the page: Friday 30 May 2025 in Asia/Dubai, the browser's clock at 14:00,
// and a status record with Asr (15:40) next.
'use strict';

const PRAYERS = ['fajr', 'dhuhr', 'asr', 'maghrib', 'isha'];
const DAY0 = Date.parse('2025-05-30T00:00:00+04:00'); // a Friday, local midnight in Asia/Dubai
const NOW = DAY0 + 14 * 3600e3; // 14:00:00 local
const at = (mins) => DAY0 + mins * 60e3;
const iso = (ms) => new Date(ms).toISOString();
const secs = (ms) => Math.floor(ms / 1000);
const win = (prayer, start, azaan, end) => ({ prayer, start: iso(start), azaan: iso(azaan), end: iso(end) });

// A status at 14:00 with Asr (15:40) next; `over` replaces members.
function status(over = {}) {
  const today = { fajr: 300, sunrise: 360, dhuhr: 735, asr: 940, maghrib: 1080, isha: 1165 };
  const windows = {};
  for (const p of PRAYERS) windows[p] = [secs(at(today[p] - 1)), secs(at(today[p] + 3))];
  return {
    now: iso(NOW), region: 'ae-dubai', source: 'official-upload', sourceNote: 'dubai-may.csv', today,
    active: null, next: win('asr', at(939), at(940), at(943)), snoozedUntil: null, overridden: false,
    warnings: null, isFriday: true, windows, ...over,
  };
}

module.exports = { PRAYERS, DAY0, NOW, at, iso, secs, win, status };
