#!/usr/bin/env bash
# Load: 64 connections for 10 s, PHP and static requests mixed (one PHP page, a 4 KB and a
# 1 MB file in turn), three rounds. Passes when every request is answered with 200, the server
# is still alive, and its memory is flat: the first round warms up (threads, arenas), and the
# third grows the resident size by less than 10 % (plus 8 MB of slack) over the second.
# Usage: server_load.sh <quendle_serve_workspace>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/bench_common.sh"
bench_setup "$1"

lua="$work/mix.lua"
cat > "$lua" <<'LUA'
local paths = { "/hello.php", "/4k.txt", "/hello.php", "/1m.bin", "/hello.php", "/4k.txt" }
local i = 0
request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
LUA

fail=0
for round in 1 2 3; do
  read -r rps med bad < <(wrk_run 64 10 "http://127.0.0.1:$our_port" "$lua")
  kill -0 "$serve_pid" 2>/dev/null || { echo "the server died in round $round" >&2; exit 1; }
  rss[$round]="$(rss_kb "$serve_pid")"
  printf 'round %d: %8.0f req/s, p50 %7.3f ms, failed %d, RSS %d KB\n' "$round" "$rps" "$med" "$bad" "${rss[$round]}"
  grep -E '^ +(Latency +[0-9]|99%)' "$work/wrk.log" | tail -2 | sed 's/^ */  /'
  [ "$bad" -eq 0 ] || fail=1
done
grew=$(( rss[3] - rss[2] ))
limit=$(( rss[2] / 10 + 8192 ))
echo "RSS change from round 2 to round 3: ${grew} KB (limit ${limit} KB)"
[ "$grew" -lt "$limit" ] || { echo "memory is not flat" >&2; fail=1; }
[ "$fail" -eq 0 ] && echo "load: every request answered, memory flat"
exit "$fail"
