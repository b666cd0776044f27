#!/usr/bin/env bash
# Starts the program stopped with nothing loaded, under Xvfb and a private
# PulseAudio null sink, lets it settle, then prints the share of one core it
# used over a window of seconds and how often its threads woke (context
# switches), from /proc/<pid>/stat and /proc/<pid>/task/*/status.
#
# Usage: tools/idle-check.sh [-s seconds] [-w settle_seconds] [-b cantiva_binary]
#                            [-p probe_command]
#   -p  runs the command with the program's pid appended during the window
#       (for example "strace -c -f -p"), its output after the figures
# Needs: xvfb xdotool pulseaudio pulseaudio-utils libasound2-plugins.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
secs=20 settle=12 bin="$here/build/bin/cantiva" probe=""
while getopts "s:w:b:p:" opt; do
  case $opt in
    s) secs=$OPTARG ;; w) settle=$OPTARG ;; b) bin=$OPTARG ;; p) probe=$OPTARG ;;
    *) sed -n 2,12p "$0"; exit 2 ;;
  esac
done
for tool in Xvfb xdotool pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "idle-check: $tool is missing (tools/install-deps.sh --test)" >&2; exit 2; }
done
e2e="$(dirname "$bin")/cantiva-e2e"
[[ -x $bin && -x $e2e ]] || { echo "idle-check: build cantiva and cantiva-e2e first" >&2; exit 2; }

source "$here/tools/private-session.sh"
private_session cantiva-idle

start_display 110
start_sound_server idle
pactl set-default-sink idle

mkdir -p "$HOME/.config/KvRegistration"
"$e2e" settings "$HOME/.config/KvRegistration/Cantiva1Properties"
"$bin" >"$tmp/cantiva.log" 2>&1 &
cpid=$!
pids+=("$cpid")
timeout 20 xdotool search --sync --onlyvisible --pid "$cpid" --name '^Cantiva$' >/dev/null ||
  { echo "idle-check: the main window did not appear" >&2; cat "$tmp/cantiva.log" >&2; exit 1; }
sleep "$settle"

ticks() { awk '{print $14 + $15}' "/proc/$cpid/stat"; }
switches() {
  cat /proc/"$cpid"/task/*/status 2>/dev/null |
    awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n}'
}
# Per thread: "tid name ticks".
threads() {
  for f in /proc/"$cpid"/task/*/stat; do
    sed -E 's/^([0-9]+) \((.*)\) (.*)$/\1 \2|\3/' "$f" 2>/dev/null |
      awk -F'|' '{split($2, a, " "); n = $1; gsub(/ /, "_", n); sub(/_/, " ", n); print n, a[12] + a[13]}'
  done
}
hz=$(getconf CLK_TCK)
threads >"$tmp/threads0"
t0=$(ticks) s0=$(switches) start=$(date +%s.%N)
if [[ -n $probe ]]; then
  timeout -s INT "$secs" $probe "$cpid" >"$tmp/probe.log" 2>&1 || true
else
  sleep "$secs"
fi
t1=$(ticks) s1=$(switches) end=$(date +%s.%N)
threads >"$tmp/threads1"
awk -v t="$((t1 - t0))" -v hz="$hz" -v s="$((s1 - s0))" -v a="$start" -v b="$end" 'BEGIN {
  d = b - a
  printf "idle over %.1f s: %.2f%% of one core, %.0f context switches/s\n", d, 100 * t / hz / d, s / d
}'
echo "by thread (tid name: % of one core):"
awk -v hz="$hz" -v d="$secs" 'NR == FNR {t[$1] = $3; next}
  ($3 - t[$1]) > 0 {printf "  %s %s: %.2f%%\n", $1, $2, 100 * ($3 - t[$1]) / hz / d}' \
  "$tmp/threads0" "$tmp/threads1"
[[ -n $probe ]] && cat "$tmp/probe.log"
exit 0
