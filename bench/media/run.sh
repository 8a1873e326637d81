#!/usr/bin/env bash
# Runs media_bench against its peers in the same run: nginx on loopback (sendfile for the
# downloads, dav_methods PUT for the upload), find, cp and Python's mutagen from Debian.
# BENCH_PARTS picks parts ("walk tags download ranges upload"; all by default).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build}"
. "$here/../support/nginx.sh"
bench_packages nginx curl python3-mutagen
bench_workdir
mkdir -p "$work/www/dav" "$work/bench"
chmod 777 "$work/www/dav" "$work/tmp"  # nginx's workers write the uploads
nginx_start auto 4096 "tcp_nopush on; keepalive_requests 100000000; keepalive_timeout 120s;" "" \
  "location /dav/ { dav_methods PUT; client_max_body_size 0; }"
echo ok >"$work/www/ping.txt"
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$nginx_port/ping.txt")
[ "$code" = 200 ] || { echo "nginx answers $code, not 200" >&2; exit 1; }
rm "$work/www/ping.txt"
export VELMORA_BIN="${VELMORA_BIN:-$build/bin}"
# shellcheck disable=SC2086
"$build/bench/media_bench" "$nginx_port" "$work/www" "$work/bench" ${BENCH_PARTS:-}
