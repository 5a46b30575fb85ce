// Every warning code the program can send has a text in each of the page's languages. The codes
// are the string constants of the program's warning_codes.h headers.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const ROOT = path.join(__dirname, '..', '..');

function programCodes() {
  const codes = [];
  for (const module of fs.readdirSync(path.join(ROOT, 'src'))) {
    const header = path.join(ROOT, 'src', module, 'warning_codes.h');
    if (!fs.existsSync(header)) continue;
    const text = fs.readFileSync(header, 'utf8');
    for (const m of text.matchAll(/constexpr std::string_view k\w+Code = "([^"]+)";/g)) codes.push(m[1]);
  }
  return codes;
}

describe('warning codes', () => {
  test('every code the program can send is worded in every language, with the values it sends', async () => {
    const codes = programCodes();
    for (const known of ['noTimings', 'nextMonthMissing', 'settingsUnreadable', 'logUnwritable']) {
      assert.ok(codes.includes(known), `${known} among ${codes}`);
    }
    assert.equal(new Set(codes).size, codes.length, 'each code once');
    const { TEXTS } = await import(pathToFileURL(path.join(ROOT, 'web', 'js', 'texts.js')).href);
    const withValues = { nextMonthMissing: 2, todayMissing: 2, settingsSetAside: 1, stateSetAside: 1, monthsSetAside: 1, logUnwritable: 1, placeLost: 2 };
    for (const [lang, texts] of Object.entries(TEXTS)) {
      for (const code of codes) {
        assert.equal(typeof texts.warnings[code], 'string', `${lang}: ${code}`);
        const slots = new Set([...texts.warnings[code].matchAll(/\{(\d)\}/g)].map((m) => Number(m[1])));
        assert.equal(slots.size, withValues[code] || 0, `${lang}: the values of ${code}`);
      }
      assert.deepEqual(Object.keys(texts.warnings).sort(), [...codes].sort(), `${lang}: no text for a code the program lacks`);
    }
  });
});
