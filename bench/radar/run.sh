#!/usr/bin/env bash
# Runs radar_bench against nginx on loopback, in the same run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build}"
. "$here/../support/nginx.sh"
bench_packages nginx
bench_workdir
nginx_start 1 64 "keepalive_requests 100000000;" "" ""
"$build/bench/radar_bench" "$nginx_port" "$work/www"
