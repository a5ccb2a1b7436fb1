#!/usr/bin/env bash
# Start-up time of Quendle: from launching the program to the first answered HTTP request for
# a PHP page on 127.0.0.1:8080, each run in a fresh HOME on Qt's offscreen platform. Prints
# every run and the median.
#   usage: startup.sh [path/to/Quendle] [runs]
# Binds port 8080: run it while nothing else uses the port.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
app="${1:-$top/build/bin/Quendle}"
runs="${2:-9}"
[ -x "$app" ] || { echo "startup: no program at $app (build first)" >&2; exit 2; }

# One request over bash's own TCP, so polling costs no process start.
probe() {
  { exec 3<>/dev/tcp/127.0.0.1/8080; } 2>/dev/null || return 1
  printf 'GET /bench.php HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: close\r\n\r\n' >&3
  local status=""
  IFS= read -r -t 5 status <&3 || true
  exec 3<&- 3>&-
  [[ "$status" == *" 200 "* ]]
}

if probe; then
  echo "startup: something already answers on 127.0.0.1:8080; stop it first" >&2
  exit 2
fi

times=()
for ((i = 1; i <= runs; i++)); do
  home="$(mktemp -d)"
  mkdir -p "$home/.local/share/Quendle/filestore" "$home/.config" "$home/.cache" "$home/runtime"
  chmod 700 "$home/runtime"
  printf '<?php echo "ready";\n' >"$home/.local/share/Quendle/filestore/bench.php"
  start=$EPOCHREALTIME
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_DATA_HOME="$home/.local/share" \
    XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" \
    QT_QPA_PLATFORM=offscreen "$app" >"$home/log" 2>&1 &
  pid=$!
  ok=0
  for ((t = 0; t < 20000; t++)); do   # gives up after about 20 s
    if probe; then ok=1; break; fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.001
  done
  end=$EPOCHREALTIME
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if [ "$ok" -ne 1 ]; then
    echo "startup: run $i got no answer; the program said:" >&2
    cat "$home/log" >&2
    rm -rf "$home"
    exit 1
  fi
  rm -rf "$home"
  ms=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", (e - s) * 1000 }')
  times+=("$ms")
  echo "run $i: $ms ms"
  # Let the port go before the next launch.
  for ((t = 0; t < 2000; t++)); do probe || break; sleep 0.005; done
done

printf '%s\n' "${times[@]}" | sort -n | awk '
  { v[NR] = $1 }
  END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "start-up to first answered PHP request: median %.1f ms (min %.1f, max %.1f, %d runs)\n", m, v[1], v[NR], NR
  }'
