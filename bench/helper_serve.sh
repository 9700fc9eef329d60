#!/usr/bin/env bash
# The helper as a server, whole processes, next to nginx-light in the same
# run:
#  - vault_read of a 2 KB note with one request per connection (the helper
#    always closes) against nginx serving the same file with
#    "Connection: close", at 1, 8 and 16 connections: requests per second,
#    medians of ROUNDS runs, and the ratio helper / nginx;
#  - the first /health after start and the resident memory once the helper
#    is idle, serving the tldr corpus (38k notes) when it is found.
# Everything listens on and talks to 127.0.0.1 only; every load run is
# bounded by a request count and a time limit. Without nginx the comparison
# is skipped (the helper's own figures are still printed).
#
# Run: bench/helper_serve.sh [BUILD_DIR]   (default: build, the Release tree scripts/run makes)
# Environment: ROUNDS (5), REQUESTS per run (20000), SECONDS_PER_RUN (4),
# STARTS for the start-up timing (7), VELKIN_CORPUS (the .tar.zst), HELPER_BIN
# (another velkin-helper to measure, e.g. an older build), NGINX_BIN (the
# nginx to compare with; empty skips it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
helper_bin="${HELPER_BIN:-$build/apps/velkin-helper}"
load_bin="$build/bench/bench_http_load"
rounds="${ROUNDS:-5}"
requests="${REQUESTS:-20000}"
seconds="${SECONDS_PER_RUN:-4}"
starts="${STARTS:-7}"
for program in "$helper_bin" "$load_bin"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: build velkin-helper and bench_http_load in $build first" >&2
    exit 1
  fi
done

scratch="$(mktemp -d /tmp/velkin-bench-helper-XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

# A port nobody listens on now (the helper and nginx each get their own).
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

# ---- the vault with one 2 KB note
vault="$scratch/vault"
mkdir -p "$vault"
{
  echo "# A note of two kilobytes"
  echo
  for i in $(seq 1 60); do echo "Line $i of the note, with some ordinary words."; done
} > "$vault/note.md"
truncate -s 2048 "$vault/note.md"

# ---- the helper, serving that vault
home="$scratch/home"
mkdir -p "$home"
HOME="$home" "$helper_bin" --vault "$vault" > /dev/null
helper_port="$(free_port)"
HOME="$home" "$helper_bin" --port "$helper_port" > "$scratch/helper.out" 2> "$scratch/helper.err" &
pids+=($!)
for _ in $(seq 1 500); do
  grep -q '^Serving the vault' "$scratch/helper.out" 2>/dev/null && break
  sleep 0.01
done
token="$(sed -n 's/^Pairing code: [0-9]*://p' "$scratch/helper.out")"
vault_id="$(sed -n 's/.*"id": *"\(hv_[0-9a-f]*\)".*/\1/p' "$home/.velkin-helper/vault.json")"
body="{\"cmd\":\"vault_read\",\"args\":{\"vaultId\":\"$vault_id\",\"path\":\"note.md\"}}"
printf 'POST /rpc HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nAuthorization: Bearer %s\r\nContent-Type: application/json\r\nContent-Length: %s\r\nConnection: close\r\n\r\n%s' \
  "$helper_port" "$token" "${#body}" "$body" > "$scratch/helper.req"
"$load_bin" load "$helper_port" 1 200 5 "$scratch/helper.req" > /dev/null || {
  echo "the helper does not answer vault_read with 200" >&2
  exit 1
}

# ---- nginx-light, unprivileged, its own configuration in the scratch folder
if [ -z "${NGINX_BIN+set}" ]; then
  NGINX_BIN="$(command -v nginx || true)"
  if [ -z "$NGINX_BIN" ] && [ -x /usr/sbin/nginx ]; then NGINX_BIN=/usr/sbin/nginx; fi
fi
nginx_bin="$NGINX_BIN"
nginx_port=""
if [ -n "$nginx_bin" ] && [ -x "$nginx_bin" ]; then
  nginx_port="$(free_port)"
  ngx="$scratch/nginx"
  mkdir -p "$ngx/temp"
  cat > "$ngx/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $ngx/nginx.pid;
error_log $ngx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type text/markdown;
  client_body_temp_path $ngx/temp/body;
  proxy_temp_path $ngx/temp/proxy;
  fastcgi_temp_path $ngx/temp/fastcgi;
  uwsgi_temp_path $ngx/temp/uwsgi;
  scgi_temp_path $ngx/temp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $vault;
  }
}
EOF
  as_user=()
  if [ "$(id -u)" = 0 ]; then
    # Never as root: the workers and the master run as nobody.
    chmod 755 "$scratch" "$vault"
    chmod 644 "$vault/note.md"
    chown -R nobody "$ngx"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  "${as_user[@]}" "$nginx_bin" -p "$ngx" -c "$ngx/nginx.conf" &
  pids+=($!)
  printf 'GET /note.md HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nConnection: close\r\n\r\n' "$nginx_port" > "$scratch/nginx.req"
  for _ in $(seq 1 200); do
    "$load_bin" load "$nginx_port" 1 1 1 "$scratch/nginx.req" > /dev/null 2>&1 && break
    sleep 0.02
  done
  if ! "$load_bin" load "$nginx_port" 1 200 5 "$scratch/nginx.req" > /dev/null; then
    echo "nginx does not serve the note; comparison skipped" >&2
    nginx_port=""
  fi
else
  echo "nginx-light is not installed (apt-get install nginx-light): comparison skipped"
fi

# Replies per second with status 200; a failed or refused request counts
# as none (and is reported).
rate() {
  local line
  line="$("$load_bin" load "$1" "$2" "$requests" "$seconds" "$3" || true)"
  case "$line" in *" errors=0 "*) ;; *) echo "  ($1, $2 connections: $line)" >&2 ;; esac
  sed -n 's/.*rate=\([0-9]*\).*/\1/p' <<< "$line"
}

echo "vault_read of a 2 KB note, one request per connection, requests/s (median of $rounds runs)"
printf '%-12s %10s %10s %8s\n' connections helper nginx ratio
for connections in 1 8 16; do
  helper_rates=()
  nginx_rates=()
  for _ in $(seq 1 "$rounds"); do
    helper_rates+=("$(rate "$helper_port" "$connections" "$scratch/helper.req")")
    if [ -n "$nginx_port" ]; then nginx_rates+=("$(rate "$nginx_port" "$connections" "$scratch/nginx.req")"); fi
  done
  h="$(printf '%s\n' "${helper_rates[@]}" | median)"
  if [ -n "$nginx_port" ]; then
    n="$(printf '%s\n' "${nginx_rates[@]}" | median)"
    printf '%-12s %10s %10s %8s\n' "$connections" "$h" "$n" "$(awk -v h="$h" -v n="$n" 'BEGIN {printf "%.2f", h / n}')"
  else
    printf '%-12s %10s %10s %8s\n' "$connections" "$h" - -
  fi
done

# ---- start-up and idle memory, serving the tldr corpus
corpus="${VELKIN_CORPUS:-}"
if [ -z "$corpus" ]; then
  for candidate in "$root/../shared/corpora/tldr-pages.tar.zst" "$root/../../shared/corpora/tldr-pages.tar.zst"; do
    [ -f "$candidate" ] && corpus="$candidate" && break
  done
fi
if [ -z "$corpus" ] || [ ! -f "$corpus" ]; then
  echo "the tldr corpus was not found (set VELKIN_CORPUS): start-up timing skipped"
  exit 0
fi
mkdir -p "$scratch/corpus" "$scratch/home2"
tar --zstd -xf "$corpus" -C "$scratch/corpus"
HOME="$scratch/home2" "$helper_bin" --vault "$scratch/corpus/tldr" > /dev/null
firsts=()
rss=()
for _ in $(seq 1 "$starts"); do
  port="$(free_port)"
  line="$(HOME="$scratch/home2" "$load_bin" first-health "$port" 30 -- "$helper_bin" --port "$port")"
  firsts+=("$(sed -n 's/.*first_health_ms=\([0-9.]*\).*/\1/p' <<< "$line")")
  rss+=("$(sed -n 's/.*idle_rss_kb=\([0-9]*\).*/\1/p' <<< "$line")")
done
echo "serving the tldr corpus ($(find "$scratch/corpus/tldr" -name '*.md' | wc -l) notes), median of $starts starts:"
echo "  first /health after start: $(printf '%s\n' "${firsts[@]}" | median) ms (all: ${firsts[*]})"
echo "  idle resident memory: $(( $(printf '%s\n' "${rss[@]}" | median | cut -d. -f1) / 1024 )) MB (all, KB: ${rss[*]})"
