#!/usr/bin/env bash
# Fails when the dashboard's scripts, or the browser tests and benchmarks that drive it, break an
# ESLint rule (tests/web/eslint.config.js), or when a script, style sheet or page under web/ is not
# laid out as Prettier lays it out (.prettierrc.json). Both come from tests/web's lock file;
# `tests/web/node_modules/.bin/prettier --write <file>` puts a file right. Nothing of this is
# needed to build the program, which serves web/ as written.
set -euo pipefail
cd "$(dirname "$0")/.."
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
bin=tests/web/node_modules/.bin
"$bin/eslint" --max-warnings 0 -c tests/web/eslint.config.js web bench/web tests/web
echo "eslint: web/, bench/web/ and tests/web/ pass"
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  'web/*.js' 'web/*.css' 'web/*.html')
"$bin/prettier" --check --log-level warn "${files[@]}"
echo "prettier: ${#files[@]} files as .prettierrc.json lays them out"
