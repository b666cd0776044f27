#!/usr/bin/env bash
# Time from launch to the main window on the screen, each run with a fresh
# private PulseAudio server (null sink, nobody reading its monitor, as a new
# user's session meets it) under Xvfb, with a valid settings file and
# BasicRock on the command line. Prints each run and p50/max over the runs.
#
# Usage: tools/launch-time.sh [-n runs] [-b cantiva_binary]
#   -n  runs (default 10)     -b  binary (build/bin/cantiva)
# Needs: xvfb xdotool pulseaudio pulseaudio-utils libasound2-plugins.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs=10 bin="$here/build/bin/cantiva"
while getopts "n:b:" opt; do
  case $opt in
    n) runs=$OPTARG ;; b) bin=$OPTARG ;;
    *) sed -n 2,9p "$0"; exit 2 ;;
  esac
done
for tool in Xvfb xdotool pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "launch-time: $tool is missing (tools/install-deps.sh --test)" >&2; exit 2; }
done
e2e="$(dirname "$bin")/cantiva-e2e"
song_src="$(dirname "$bin")/../share/cantiva/BasicRock.ctv"
[[ -x $bin && -x $e2e && -f $song_src ]] || { echo "launch-time: build the program, its data and cantiva-e2e first" >&2; exit 2; }

source "$here/tools/private-session.sh"
private_session cantiva-launch

start_display 60

times=()
for run in $(seq "$runs"); do
  start_sound_server launch  # a fresh server for every run
  rm -rf "$HOME/.config" "$HOME/Documents"
  mkdir -p "$HOME/.config/KvRegistration"
  "$e2e" settings "$HOME/.config/KvRegistration/Cantiva1Properties" >/dev/null
  cp "$song_src" "$tmp/song.ctv"
  start=$EPOCHREALTIME
  "$bin" "$tmp/song.ctv" >"$tmp/cantiva.$run.log" 2>&1 &
  cpid=$!
  pids+=("$cpid")
  win=""
  # Polled every few milliseconds (xdotool's own --sync waits in half seconds).
  for _ in $(seq 2000); do
    win=$(xdotool search --onlyvisible --pid "$cpid" --name '^Cantiva$' 2>/dev/null | head -1 || true)
    [[ -n $win ]] && break
    sleep 0.005
  done
  shown=$EPOCHREALTIME
  ms=$(awk "BEGIN { printf \"%.0f\", ($shown - $start) * 1000 }")
  [[ -n $win ]] || ms=nan
  echo "run $run: window after ${ms} ms"
  times+=("$ms")
  # The window found may already be replaced by the time Escape is sent.
  [[ -n $win ]] && { xdotool key --window "$win" Escape 2>/dev/null || true; }
  for _ in $(seq 50); do kill -0 "$cpid" 2>/dev/null || break; sleep 0.1; done
  kill "$cpid" 2>/dev/null || true
  wait "$cpid" 2>/dev/null || true
  kill "$ppid" 2>/dev/null || true
  wait "$ppid" 2>/dev/null || true
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END {
  printf "launch-to-window: runs=%d p50_ms=%s max_ms=%s (load %s)\n", NR, a[int((NR + 1) / 2)], a[NR], LOAD }' \
  LOAD="$(cut -d' ' -f1-3 /proc/loadavg)"
