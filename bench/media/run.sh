#!/usr/bin/env bash
# Runs media_bench against its peers in the same run: nginx on loopback (sendfile for the
# downloads, dav_methods PUT for the upload), find, cp and Python's mutagen. Installs nginx
# and python3-mutagen from Debian when missing; nginx runs from a temporary folder and is
# stopped at the end. BENCH_PARTS picks parts ("walk tags download ranges upload"; all by default).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build}"
missing=()
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || missing+=(nginx)
/usr/bin/python3 -c 'import mutagen' 2>/dev/null || missing+=(python3-mutagen)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
work="$(mktemp -d)"
trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/www/dav" "$work/tmp" "$work/bench"
chmod 755 "$work" "$work/www"  # nginx's workers run as another user
chmod 777 "$work/www/dav" "$work/tmp"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000000;
  keepalive_timeout 120s;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location /dav/ {
      dav_methods PUT;
      client_max_body_size 0;
    }
  }
}
CONF
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work"
echo ok >"$work/www/ping.txt"
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/ping.txt")
[ "$code" = 200 ] || { echo "nginx answers $code, not 200" >&2; exit 1; }
rm "$work/www/ping.txt"
export VELMORA_BIN="${VELMORA_BIN:-$build/bin}"
# shellcheck disable=SC2086
"$build/bench/media_bench" "$port" "$work/www" "$work/bench" ${BENCH_PARTS:-}
