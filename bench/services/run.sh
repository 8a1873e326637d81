#!/usr/bin/env bash
# Runs services_bench against nginx on loopback, in the same run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build}"
. "$here/../support/nginx.sh"
bench_packages nginx curl
bench_workdir
head -c 1073741824 /dev/zero >"$work/www/big.bin"
nginx_start auto 4096 "tcp_nopush on; keepalive_requests 100000000; keepalive_timeout 120s;" "" ""
echo '{}' >"$work/www/status.json"
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$nginx_port/status.json")
[ "$code" = 200 ] || { echo "nginx answers $code, not 200" >&2; exit 1; }
# The bench writes status.json into the served folder before measuring.
"$build/bench/services_bench" "$nginx_port" "$work/www"
# The real launcher on a demo-like install, tunnel down and up, against the same nginx.
VELMORA_BIN="${VELMORA_BIN:-$build/bin}" "$build/bench/launcher_status_bench" "$nginx_port" "$work/www"
