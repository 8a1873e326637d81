#!/usr/bin/env bash
# Runs apps_bench with nginx on loopback serving the same 100 MiB file, in the same run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build}"
. "$here/../support/nginx.sh"
bench_packages nginx unzip
bench_workdir
head -c 104857600 /dev/urandom >"$work/www/big.bin"
chmod 644 "$work/www/big.bin"
nginx_start 1 1024 "tcp_nopush on;" "" ""
"$build/bench/apps_bench" "$nginx_port" "$work/www/big.bin"
