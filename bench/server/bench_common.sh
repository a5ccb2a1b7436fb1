# Shared by server_bench.sh and server_load.sh: a temporary workspace with the benchmark's
# files, our server on it, and helpers around wrk. Sourced, not run.

bench_setup() {
  serve="$1"
  command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup installs it)" >&2; exit 1; }
  work="$(mktemp -d)"
  trap bench_cleanup EXIT
  export HOME="$work" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
  root="$XDG_DATA_HOME/Quendle/filestore"
  mkdir -p "$root"
  printf '<?php echo "Hello";\n' > "$root/hello.php"
  head -c 4096 /dev/urandom | base64 -w 76 | head -c 4096 > "$root/4k.txt"
  head -c 1048576 /dev/urandom > "$root/1m.bin"

  "$serve" 0 > "$work/serve.out" 2> "$work/serve.err" &
  serve_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^ready' "$work/serve.out" 2>/dev/null && break
    sleep 0.1
  done
  our_port="$(awk '/^ready/ {print $2}' "$work/serve.out")"
  [ -n "$our_port" ] || { echo "our server did not start:" >&2; cat "$work/serve.err" >&2; exit 1; }
}

# php8.2 -S on the same folder, on a free port ($php_port), answering once this returns.
start_php_server() {
  command -v php8.2 >/dev/null || { echo "php8.2 (php8.2-cli) is missing" >&2; exit 1; }
  php_port="$(free_port)"
  php8.2 -S "127.0.0.1:$php_port" -t "$root" > /dev/null 2>&1 &
  php_pid=$!
  for _ in $(seq 1 100); do
    curl -fs "http://127.0.0.1:$php_port/4k.txt" > /dev/null && break
    sleep 0.1
  done
}

bench_cleanup() {
  local status=$?
  for pid in ${serve_pid:-} ${php_pid:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
  exit "$status"
}

free_port() {
  local p
  while :; do
    p=$(( 20000 + RANDOM % 30000 ))
    ss -ltn 2>/dev/null | awk '{print $4}' | grep -q ":$p\$" || { echo "$p"; return; }
  done
}

# wrk_run <connections> <seconds> <url> [lua script]: prints "<requests/s> <median ms> <non2xx+errors>".
# wrk gives up on a request after WRK_TIMEOUT (default 30 s); PHP requests wait their turn.
# WRK_CLOSES=1: the server ends every answer by closing the connection (php -S does, without a
# Content-Length), which wrk counts as a read error; those are then not failures.
wrk_run() {
  local c="$1" d="$2" url="$3" lua="${4:-}" threads out
  threads=$(( c < 4 ? c : 4 ))
  local args=(-t"$threads" -c"$c" -d"${d}s" --timeout "${WRK_TIMEOUT:-30}s" --latency)
  [ -n "$lua" ] && args+=(-s "$lua")
  out="$(wrk "${args[@]}" "$url")"
  echo "$out" >> "$work/wrk.log"
  awk -v closes="${WRK_CLOSES:-0}" '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /Requests\/sec:/ { rps = $2 }
    /^ +50%/ { med = ms($2) }
    /Non-2xx or 3xx responses:/ { bad += $5 }
    /Socket errors:/ { gsub(",", ""); bad += $4 + (closes ? 0 : $6) + $8 + $10 }
    END { printf "%s %s %d\n", rps, med, bad }' <<< "$out"
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
