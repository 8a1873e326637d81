# Sourced by the benchmarks' run.sh: installs what a benchmark needs from Debian, makes its
# temporary folder, and runs nginx there on a free loopback port as the peer. The folder
# and nginx go when the script exits.

# bench_packages <package>...: installs those not yet installed.
bench_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# bench_workdir: sets $work to a new folder that nginx's workers (another user) can read,
# with www/ to serve, removed on exit together with the nginx started in it.
bench_workdir() {
  work="$(mktemp -d)"
  trap 'kill "$(cat "$work/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$work"' EXIT
  mkdir -p "$work/www" "$work/tmp"
  chmod 755 "$work" "$work/www"
}

# nginx_start <worker_processes> <worker_connections> <http directives> <listen suffix>
# <server directives>: serves $work/www on 127.0.0.1:$nginx_port, on the cores of the list
# $nginx_cpus when it is set.
nginx_start() {
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/nginx.conf" <<CONF
worker_processes $1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections $2; }
http {
  access_log off;
  sendfile on;
  $3
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$nginx_port$4;
    root $work/www;
    $5
  }
}
CONF
  ${nginx_cpus:+taskset -c "$nginx_cpus"} /usr/sbin/nginx -c "$work/nginx.conf" -p "$work"
}
