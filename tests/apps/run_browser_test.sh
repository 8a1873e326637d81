#!/bin/sh
# Opens an installed app in a real Chromium. The launcher and the browser reach only
# loopback: the test runs inside a network namespace of its own with nothing but lo.
# Playwright comes from the drive menu's browser tests (scripts/setup installs it).
#   run_browser_test.sh BIN_FOLDER ARTEFACT_FOLDER
set -eu
here=$(cd "$(dirname "$0")" && pwd)
export VELMORA_BIN="$1" APPS_ARTEFACTS="$2"
if [ ! -f "$here/../menu/node_modules/playwright-core/package.json" ]; then
  echo "playwright-core is not installed: run scripts/setup" >&2
  exit 1
fi
exec unshare -n sh -c 'ip link set lo up && exec node --test --test-concurrency=1 "$0"' "$here/app_page_test.mjs"
