#!/bin/sh
# By hand: the start page's figures in the real browser against the real launcher, inside a
# loopback-only namespace (the browser dials outside hosts on its own).
#   bench/start_page/run.sh            home, media and radar figures
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build="${BUILD:-$here/../../build}"
cmake --build "$build" --target velmora-launcher start-extension >/dev/null
export VELMORA_BIN="$build/bin" VELMORA_EXTENSION_DIR="$build/extension"
exec unshare -n sh -c 'ip link set lo up && exec node "$0"' "$here/bench.mjs"
