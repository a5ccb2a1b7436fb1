#!/usr/bin/env bash
# Our server against `php8.2 -S` on the same workspace folder, in one run: requests/s and
# median latency with 1 and 10 connections for a one-line PHP page, a 4 KB and a 1 MB static
# file, with the ratios. Targets: static files at least 2x php -S's requests/s with 10
# connections; the PHP page under 5 ms median with 1 connection.
# Usage: server_bench.sh <quendle_serve_workspace>   (BENCH_SECONDS: seconds per run, default 5)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/bench_common.sh"
bench_setup "$1"
seconds="${BENCH_SECONDS:-5}"

start_php_server
# Both answer the same bytes.
for f in hello.php 4k.txt 1m.bin; do
  cmp -s <(curl -fs "http://127.0.0.1:$our_port/$f") <(curl -fs "http://127.0.0.1:$php_port/$f") \
    || { echo "the two servers answer $f differently" >&2; exit 1; }
done

printf '%-10s %5s | %12s %10s | %12s %10s | %8s %8s\n' page conns "ours req/s" "ours p50" "php-S req/s" "php-S p50" "req/s x" "p50 x"
fail=0
for f in hello.php 4k.txt 1m.bin; do
  for c in 1 10; do
    read -r ours_rps ours_med ours_bad < <(wrk_run "$c" "$seconds" "http://127.0.0.1:$our_port/$f")
    read -r php_rps php_med php_bad < <(wrk_run "$c" "$seconds" "http://127.0.0.1:$php_port/$f")
    ratio="$(awk -v a="$ours_rps" -v b="$php_rps" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    lat="$(awk -v a="$ours_med" -v b="$php_med" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    printf '%-10s %5s | %12.0f %8.3fms | %12.0f %8.3fms | %8s %8s\n' "$f" "$c" "$ours_rps" "$ours_med" "$php_rps" "$php_med" "$ratio" "$lat"
    [ "$ours_bad" -eq 0 ] || { echo "  our server: $ours_bad failed requests" >&2; fail=1; }
    if [ "$f" != hello.php ] && [ "$c" = 10 ] && awk -v r="$ratio" 'BEGIN { exit !(r < 2) }'; then
      echo "  target missed: static $f with 10 connections below 2x php -S" >&2; fail=1
    fi
    if [ "$f" = hello.php ] && [ "$c" = 1 ] && awk -v m="$ours_med" 'BEGIN { exit !(m >= 5) }'; then
      echo "  target missed: PHP page median ${ours_med} ms with 1 connection (target < 5 ms)" >&2; fail=1
    fi
  done
done
exit "$fail"
