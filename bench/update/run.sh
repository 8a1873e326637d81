#!/usr/bin/env bash
# Serves two packages (64 and 256 MiB) from nginx over HTTPS on loopback, with a self-signed
# certificate made here, and runs update_bench against them.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD:-$here/../../build}"
. "$here/../support/nginx.sh"
bench_packages nginx openssl curl
bench_workdir
mkdir -p "$work/www/velmora"
chmod 755 "$work/www/velmora"
head -c 67108864 /dev/urandom >"$work/www/velmora/pkg64.exe"
head -c 268435456 /dev/urandom >"$work/www/velmora/pkg256.exe"
chmod 644 "$work"/www/velmora/*
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
nginx_start 1 64 "" " ssl" "ssl_certificate $work/cert.pem; ssl_certificate_key $work/key.pem;"
"$build/bench/update_bench" "127.0.0.1:$nginx_port" "$work/cert.pem" "$work/www"
