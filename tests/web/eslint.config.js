// ESLint for the dashboard's modules (web/js) and the browser tests and benchmarks that drive it.
// Run from the repository's root: tests/web/node_modules/.bin/eslint -c tests/web/eslint.config.js
'use strict';

const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  js.configs.recommended,
  {
    files: ['web/**/*.js'],
    languageOptions: { sourceType: 'module', globals: globals.browser },
  },
  {
    // Node scripts whose page.evaluate callbacks run in the page, where the page's test hook
    // `dormel` (web/js/main.js) is a global.
    files: ['tests/web/**/*.js', 'bench/web/**/*.js'],
    languageOptions: {
      sourceType: 'commonjs',
      globals: { ...globals.node, ...globals.browser, dormel: 'readonly' },
    },
  },
  {
    rules: {
      'no-unused-vars': ['error', { args: 'after-used', caughtErrors: 'none' }],
    },
  },
];
