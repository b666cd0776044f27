#!/usr/bin/env bash
# By hand: the sound server killed and started again around the real program
# while it records, and Properties and Rec clicked while it is away. Under
# Xvfb with a private PulseAudio server (tools/private-session.sh). Prints
# what the program shows (window titles; screenshots with -s DIR when a Qt
# screen grabber is given as SHOT=program) and how long until Play sounds
# again. The playing case runs in CI as tests/e2e/outage.sh.
# The buttons are found from the main window's geometry, as sound-check.sh
# finds the Audio button: a change of the layout moves them.
# Usage: tools/outage-check.sh [build dir]
set -uo pipefail
build=${1:-build}
bin="$build/bin/cantiva" tool="$build/bin/cantiva-e2e"
source "$(dirname "$0")/private-session.sh"
private_session cantiva-outage-check
start_display 85
start_sound_server check
pactl set-default-sink check
mkdir -p "$HOME/.config/KvRegistration"
"$tool" settings "$HOME/.config/KvRegistration/Cantiva1Properties"
"$tool" project "$tmp/song.ctv"

windows() { xdotool search --onlyvisible --pid "$cpid" --name "$1" 2>/dev/null; }
boxes() { for w in $(windows '^Cantiva$'); do [[ $w != "$win" ]] && echo "$w"; done; }
press() { xdotool mousemove --window "$1" 8 8 2>/dev/null; xdotool key "$2" 2>/dev/null; }
now() { date +%s.%N; }
since() { printf '%.2f' "$(echo "$(now) - $1" | bc)"; }
shot() { [[ -n ${SHOT:-} ]] && "$SHOT" "$tmp/$1.png" && echo "  screenshot $tmp/$1.png" && keep=1; }
# Clicks a main-window button by its offset from the transport block.
click() {  # rec | prop
  eval "$(xdotool getwindowgeometry --shell "$win")"
  case $1 in
    rec) xdotool mousemove $((X + WIDTH - 39)) $((Y + (HEIGHT - 430) / 2 + 70)) click 1 ;;
    prop) xdotool mousemove $((X + 261)) $((Y + 225)) click 1 ;;
  esac
}
close_boxes() {  # what: counts and closes the boxes, one Return each
  local n=0
  for _ in $(seq 20); do
    local b
    b=$(boxes | head -1)
    [[ -z $b ]] && break
    press "$b" Return
    n=$((n + 1))
    sleep 0.4
  done
  echo "  $1: $n box(es)"
}
server_down() { kill "$ppid"; wait "$ppid" 2>/dev/null; }
server_up() {
  start_sound_server check
  pactl set-default-sink check
  local t
  t=$(now)
  for _ in $(seq 100); do [[ -n $(pactl list short sink-inputs 2>/dev/null) ]] && break; sleep 0.05; done
  echo "  the program's stream is back on the server $(since "$t") s after it started"
}
heard() {  # wav: plays the song and checks it in the monitor
  parec -d check.monitor --latency-msec=20 --rate=48000 --channels=1 --format=s16le --file-format=wav "$1" 2>/dev/null &
  local rp=$!
  pids+=("$rp")
  sleep 2
  press "$win" Return
  sleep 5
  kill "$rp"; wait "$rp" 2>/dev/null
  if "$tool" check "$1" >/dev/null 2>&1; then echo "  Play sounds again: the song heard"; else echo "  the song was NOT heard"; fi
}

"$bin" "$tmp/song.ctv" >"$tmp/cantiva.log" 2>&1 &
cpid=$!
pids+=("$cpid")
win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$cpid" --name '^Cantiva$' | head -1)
sleep 2

echo "== a recording, the server killed"
click rec
for _ in $(seq 30); do [[ -n $(windows '^Properties$') ]] && break; sleep 0.1; done
press "$(windows '^Properties$' | tail -1)" Return
for _ in $(seq 30); do [[ -n $(windows '^Record file') ]] && break; sleep 0.1; done
xdotool mousemove --window "$(windows '^Record file' | tail -1)" 100 100; sleep 0.3
xdotool type --delay 20 "$tmp/take"; xdotool key Return; sleep 1
press "$win" Return
sleep 3
t=$(now)
server_down
for _ in $(seq 50); do [[ -n $(boxes) ]] && break; sleep 0.05; done
echo "  first box $(since "$t") s after the kill"
sleep 1; shot recording-lost
close_boxes "while recording"
ls -l "$tmp"/take.* 2>/dev/null | awk '{print "  record file: " $5 " bytes"}'

echo "== Properties and Rec while it is away"
# await TITLE: the newest window of that title, once it shows.
await() {
  for _ in $(seq 30); do [[ -n $(windows "$1") ]] && break; sleep 0.1; done
  windows "$1" | tail -1
}
click prop; sleep 1.5; shot properties-down
echo "  boxes: $(boxes | wc -l)"
press "$(boxes | head -1)" Return
press "$(await '^Properties$')" Return  # OK: nothing changed, the settings file is written
sleep 1
click rec; sleep 1.5
echo "  boxes after Rec: $(boxes | wc -l)"
press "$(boxes | head -1)" Return
press "$(await '^Properties$')" Return
press "$(await '^Record file')" Escape  # no record file: Rec is called off
sleep 1
kill -0 "$cpid" && echo "  the program runs; settings file: $(ls "$HOME/.config/KvRegistration")"
server_up
heard "$tmp/back.wav"
kill "$cpid"
