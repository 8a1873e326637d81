#!/usr/bin/env bash
# Runs the mesh benchmarks: the data path on its own, then the event stream and the page
# to page run against nginx on loopback, in the same run.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build}"
. "$here/../support/nginx.sh"
bench_packages nginx
bench_workdir
# /copied/ serves the same files without sendfile, through nginx's own buffers.
nginx_start 1 64 "keepalive_requests 100000000;" "" \
  "location /post { return 200 '{\"ok\":true}'; } location /copied/ { sendfile off; alias $work/www/; }"
"$build/bench/bench_nearby_data_path"
"$build/bench/bench_nearby_event_stream" "$nginx_port" "$work/www"
VELMORA_BIN="$build/bin" "$build/bench/bench_nearby_page_to_page" "$nginx_port" "${SECONDS_PAGE_TO_PAGE:-60}"
