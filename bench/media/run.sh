#!/usr/bin/env bash
# Runs media_bench against its peers in the same run: nginx on loopback (sendfile for the
# downloads, dav_methods PUT for the upload), find, cp and Python's mutagen from Debian.
# BENCH_PARTS picks parts ("walk tags download ranges upload"; all by default).
# The servers run on the cores BENCH_SERVER_CPUS, the benchmark's clients on BENCH_CLIENT_CPUS
# (taskset lists; by default the first four cores and the next four, or one core and the
# rest on a smaller machine), and nginx has one worker per server core.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build}"
. "$here/../support/nginx.sh"
bench_packages nginx curl python3-mutagen
bench_workdir
mkdir -p "$work/www/dav" "$work/bench"
chmod 777 "$work/www/dav" "$work/tmp"  # nginx's workers write the uploads
cores=$(nproc)
if [ "$cores" -ge 8 ]; then
  : "${BENCH_SERVER_CPUS:=0-3}" "${BENCH_CLIENT_CPUS:=4-7}"
elif [ "$cores" -ge 2 ]; then
  : "${BENCH_SERVER_CPUS:=0}" "${BENCH_CLIENT_CPUS:=1-$((cores - 1))}"
fi
export BENCH_SERVER_CPUS BENCH_CLIENT_CPUS
nginx_cpus="${BENCH_SERVER_CPUS:-}"
workers=$(${nginx_cpus:+taskset -c "$nginx_cpus"} nproc)
nginx_start "$workers" 4096 "tcp_nopush on; keepalive_requests 100000000; keepalive_timeout 120s;" "" \
  "location /dav/ { dav_methods PUT; client_max_body_size 0; }"
echo ok >"$work/www/ping.txt"
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$nginx_port/ping.txt")
[ "$code" = 200 ] || { echo "nginx answers $code, not 200" >&2; exit 1; }
rm "$work/www/ping.txt"
export VELMORA_BIN="${VELMORA_BIN:-$build/bin}"
# shellcheck disable=SC2086
${BENCH_CLIENT_CPUS:+taskset -c "$BENCH_CLIENT_CPUS"} "$build/bench/media_bench" "$nginx_port" "$work/www" "$work/bench" ${BENCH_PARTS:-}
