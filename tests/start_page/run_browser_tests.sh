#!/bin/sh
# Runs the start page's browser tests inside a network namespace of its own with nothing but
# lo: the real browser dials outside hosts on its own, and the launcher's fixed ports
# (25345, 25346) and the debugging ports are then private to the run.
#   run_browser_tests.sh BIN_FOLDER EXTENSION_FOLDER ARTEFACT_FOLDER [TEST_FILE...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export VELMORA_BIN="$1" VELMORA_EXTENSION_DIR="$2" START_PAGE_ARTEFACTS="$3"
shift 3
if [ ! -f "$here/node_modules/puppeteer-core/package.json" ]; then
  echo "puppeteer-core is not installed: run scripts/setup" >&2
  exit 1
fi
if [ ! -x /usr/lib/firefox-esr/firefox-esr ]; then
  echo "firefox-esr is not installed: run scripts/setup" >&2
  exit 1
fi
[ $# -gt 0 ] || set -- "$here"/*_test.mjs
exec unshare -n sh -c 'ip link set lo up && exec node --test --test-concurrency=1 "$@"' sh "$@"
