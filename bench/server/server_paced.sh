#!/usr/bin/env bash
# Pages as a person clicks them: one connection, a random think time of 5-50 ms before every
# request, median latency of hello.php and a 4 KB static file through our server and of
# hello.php through `php8.2 -S`, side by side, three rounds. Then back to back with one
# connection, against the bridge's own start/run/stop floor (bench_runtime_php820).
# Targets: our hello.php paced median within 1.5x our 4 KB median and within 1.5x php -S's
# hello.php median; back to back at or under the bridge's floor.
# Usage: server_paced.sh <quendle_serve_workspace> <bench_runtime_php820>
#        (BENCH_SECONDS: seconds per measurement, default 6)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/bench_common.sh"
bridge_bench="$2"
bench_setup "$1"
seconds="${BENCH_SECONDS:-6}"

start_php_server
for f in hello.php 4k.txt; do
  cmp -s <(curl -fs "http://127.0.0.1:$our_port/$f") <(curl -fs "http://127.0.0.1:$php_port/$f") \
    || { echo "the two servers answer $f differently" >&2; exit 1; }
done

pace="$work/pace.lua"
cat > "$pace" <<'LUA'
math.randomseed(os.time())
function delay() return math.random(5, 50) end
LUA

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
names=("ours hello.php" "ours 4k.txt" "php -S hello.php")
urls=("http://127.0.0.1:$our_port/hello.php" "http://127.0.0.1:$our_port/4k.txt" "http://127.0.0.1:$php_port/hello.php")
declare -A med
fail=0
printf '%-18s %10s %10s %10s | %10s\n' "paced, 1 conn" "round 1" "round 2" "round 3" "median"
for round in 1 2 3; do
  for i in 0 1 2; do
    closes=0; [ "$i" -eq 2 ] && closes=1
    read -r _ m bad < <(WRK_CLOSES=$closes wrk_run 1 "$seconds" "${urls[$i]}" "$pace")
    med[$i,$round]="$m"
    [ "$bad" -eq 0 ] || { echo "  ${names[$i]}: $bad failed requests" >&2; fail=1; }
  done
done
median3() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
declare -A overall
for i in 0 1 2; do
  overall[$i]="$(median3 "${med[$i,1]}" "${med[$i,2]}" "${med[$i,3]}")"
  printf '%-18s %8.3fms %8.3fms %8.3fms | %8.3fms\n' "${names[$i]}" "${med[$i,1]}" "${med[$i,2]}" "${med[$i,3]}" "${overall[$i]}"
done
vs_static="$(awk -v a="${overall[0]}" -v b="${overall[1]}" 'BEGIN { printf "%.2f", a / b }')"
vs_php="$(awk -v a="${overall[0]}" -v b="${overall[2]}" 'BEGIN { printf "%.2f", a / b }')"
echo "ours hello.php / ours 4k.txt: ${vs_static}x (target <= 1.5x)"
echo "ours hello.php / php -S hello.php: ${vs_php}x (target <= 1.5x)"
awk -v r="$vs_static" 'BEGIN { exit !(r > 1.5) }' && { echo "  target missed: against our static file" >&2; fail=1; }
awk -v r="$vs_php" 'BEGIN { exit !(r > 1.5) }' && { echo "  target missed: against php -S" >&2; fail=1; }

read -r ours_rps ours_b2b bad < <(wrk_run 1 "$seconds" "${urls[0]}")
[ "$bad" -eq 0 ] || { echo "  back to back: $bad failed requests" >&2; fail=1; }
read -r php_rps php_b2b _ < <(WRK_CLOSES=1 wrk_run 1 "$seconds" "${urls[2]}")
floor="$("$bridge_bench" 500 | awk '/^full list/ { for (i = 1; i < NF; i++) if ($i == "median") print $(i + 1) }')"
printf '%-18s %10s %10s\n' "back to back" "median" "req/s"
printf '%-18s %8.3fms %10.0f\n' "ours hello.php" "$ours_b2b" "$ours_rps"
printf '%-18s %8.3fms %10.0f\n' "php -S hello.php" "$php_b2b" "$php_rps"
printf '%-18s %8.3fms\n' "bridge floor" "$floor"
awk -v a="$ours_b2b" -v b="$floor" 'BEGIN { exit !(a > b) }' && { echo "  target missed: back to back above the bridge's floor" >&2; fail=1; }
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$fail"
