#!/bin/sh
# Runs the page's browser tests. Chromium reaches only loopback: the tests run inside a
# network namespace of their own with nothing but lo.
#   run_browser_tests.sh BIN_FOLDER ARTEFACT_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export VELMORA_BIN="$1" MENU_ARTEFACTS="$2"
if [ ! -f "$here/node_modules/playwright-core/package.json" ]; then
  echo "playwright-core is not installed: run scripts/setup" >&2
  exit 1
fi
exec unshare -n sh -c 'ip link set lo up && exec node --test --test-concurrency=1 "$0"' "$here/page_test.mjs"
