#!/usr/bin/env bash
# Load: 64 connections for ROUND_SECONDS (default 30) s, PHP and static requests mixed (one PHP
# page, a 4 KB and a 1 MB file in turn), three rounds, every answer's status and body checked;
# then, while SLOW_CLIENTS (default 300) clients trickle their request heads a byte every 2 s,
# a page request timed once a second for 10 s (what the preview asks for) and the same round.
# Prints requests/s, latency, wrong answers, resident size and open descriptors per round.
# Passes when every answer was right, the server is alive, its memory and descriptors are flat
# (round 3 within 10 % + 8 MB of round 2; descriptors back to where they were), and every page
# request beside the slow clients was answered within 2 s.
# Usage: server_load.sh <quendle_serve_workspace> <quendle_slow_clients>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/bench_common.sh"
slow_clients_bin="$2"
bench_setup "$1"
seconds="${ROUND_SECONDS:-30}"
slow="${SLOW_CLIENTS:-300}"

lua="$work/mix.lua"
cat > "$lua" <<LUA
local function slurp(name)
  local f = assert(io.open("$root/" .. name, "rb"))
  local s = f:read("*a")
  f:close()
  return s
end
local expected = { ["/hello.php"] = "Hello", ["/4k.txt"] = slurp("4k.txt"), ["/1m.bin"] = slurp("1m.bin") }
local paths = { "/hello.php", "/4k.txt", "/hello.php", "/1m.bin", "/hello.php", "/4k.txt" }
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init() i = 0; wrong = 0; checked = 0 end
request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
-- Answers on a connection come in order, but wrk does not say which request an answer is
-- for: a body must be exactly one of the three.
response = function(status, headers, body)
  checked = checked + 1
  if status ~= 200 or not (body == expected["/hello.php"] or body == expected["/4k.txt"] or body == expected["/1m.bin"]) then
    wrong = wrong + 1
  end
end
function done()
  local w, c = 0, 0
  for _, t in ipairs(threads) do w = w + t:get("wrong"); c = c + t:get("checked") end
  io.write(string.format("checked %d wrong %d\n", c, w))
end
LUA

fds() { ls "/proc/$serve_pid/fd" | wc -l; }
fail=0
fd0="$(fds)"
round() {
  local name="$1"
  read -r rps med bad < <(wrk_run 64 "$seconds" "http://127.0.0.1:$our_port" "$lua")
  kill -0 "$serve_pid" 2>/dev/null || { echo "the server died in $name" >&2; exit 1; }
  local checked wrong
  read -r checked wrong < <(awk '/^checked/ {c = $2; w = $4} END {print c, w}' "$work/wrk.log")
  rss[$name]="$(rss_kb "$serve_pid")"
  printf '%s: %8.0f req/s, p50 %7.3f ms, %d answers checked, %d wrong, %d failed, RSS %d KB, %d descriptors\n' \
    "$name" "$rps" "$med" "$checked" "$wrong" "$bad" "${rss[$name]}" "$(fds)"
  grep -E '^ +(Latency +[0-9]|99%)' "$work/wrk.log" | tail -2 | sed 's/^ */  /'
  : > "$work/wrk.log"
  [ "$bad" -eq 0 ] && [ "$wrong" -eq 0 ] || fail=1
}
declare -A rss
for r in 1 2 3; do round "round$r"; done
grew=$(( rss[round3] - rss[round2] ))
limit=$(( rss[round2] / 10 + 8192 ))
echo "RSS change from round 2 to round 3: ${grew} KB (limit ${limit} KB)"
[ "$grew" -lt "$limit" ] || { echo "memory is not flat" >&2; fail=1; }

"$slow_clients_bin" "$our_port" "$slow" $(( seconds + 20 )) > "$work/slow.out" &
slow_pid=$!
sleep 3
# What the preview asks for, alone beside the slow clients, once a second for 10 s.
for _ in $(seq 1 10); do
  curl -s -o /dev/null -w '%{http_code} %{time_total}\n' --max-time 10 "http://127.0.0.1:$our_port/hello.php"
  sleep 1
done > "$work/pages.txt"
read -r pages late worst < <(awk '{ n++; if ($1 != 200 || $2 > 2) bad++; if ($2 > w) w = $2 } END { printf "%d %d %.3f\n", n, bad, w }' "$work/pages.txt")
echo "page requests beside $slow slow clients: $pages, late or wrong: $late, slowest ${worst} s"
[ "$late" -eq 0 ] || fail=1
round "with $slow slow clients"
wait "$slow_pid" || true
echo "slow clients: $(cat "$work/slow.out")"
sleep 12 # past the head deadline: the slow clients' connections are gone
echo "descriptors: ${fd0} at the start, $(fds) after the slow clients left"
[ "$(fds)" -le $(( fd0 + 8 )) ] || { echo "descriptors are not given back" >&2; fail=1; }
[ "$fail" -eq 0 ] && echo "load: every answer right, memory and descriptors flat, pages served beside slow clients"
exit "$fail"
