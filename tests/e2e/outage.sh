#!/usr/bin/env bash
# End-to-end: the sound server goes away under the real program and comes
# back. Under Xvfb with a private PulseAudio server and its null sink:
#   1. a song plays, the server is killed: the program lives on and shows
#      one box that says the sound output was lost;
#   2. the server is started again: with no click in Properties the program
#      plays through it, and the song is heard in the sink's monitor;
#   3. Escape ends the program with exit code 0.
# Exit code 77 (skipped) only when Xvfb or PulseAudio cannot start.
# Usage: outage.sh <cantiva binary> <cantiva-e2e binary>
set -uo pipefail
bin=$1 tool=$2
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../../tools/private-session.sh
source "$here/../../tools/private-session.sh"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() {
  echo "FAILED: $*"
  for f in "$tmp"/*.log; do echo "--- $f"; tail -20 "$f"; done
  exit 1
}
for t in Xvfb xdotool pulseaudio pactl parec; do
  command -v "$t" >/dev/null || skip "$t is not installed (tools/install-deps.sh --test)"
done

private_session cantiva-outage
start_display 80
xdotool getmouselocation >/dev/null 2>&1 || skip "Xvfb did not start: $(tail -3 "$tmp/xvfb.log")"
start_sound_server e2e
pactl info >/dev/null 2>&1 || skip "PulseAudio did not start: $(tail -3 "$tmp/pulse.log")"
pactl set-default-sink e2e

config="$HOME/.config/KvRegistration"
mkdir -p "$config"
"$tool" settings "$config/Cantiva1Properties" || fail "no settings file"
"$tool" project "$tmp/song.ctv" || fail "no test song"

windows() { xdotool search --onlyvisible --pid "$cpid" --name "$1" 2>/dev/null; }
boxes() { for w in $(windows '^Cantiva$'); do [[ $w != "$win" ]] && echo "$w"; done; }
press() {
  xdotool mousemove --window "$1" 8 8 2>/dev/null
  xdotool key "$2" 2>/dev/null
}
alive() { kill -0 "$cpid" 2>/dev/null; }

"$bin" "$tmp/song.ctv" >"$tmp/cantiva.log" 2>&1 &
cpid=$!
pids+=("$cpid")
win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$cpid" --name '^Cantiva$' | head -1)
[[ -n $win ]] || fail "the main window did not appear"
sleep 2  # the start-up dialogue's first tick

echo "== the server killed during a play"
press "$win" Return
sleep 1.5
kill "$ppid"; wait "$ppid" 2>/dev/null
told=""
for _ in $(seq 50); do
  told=$(boxes)
  [[ -n $told ]] && break
  sleep 0.1
done
alive || fail "the program ended with the server"
[[ -n $told ]] || fail "no box told that the sound output was lost"
[[ $(echo "$told" | wc -l) == 1 ]] || fail "more than one box: $(echo "$told" | wc -l)"
sleep 1
[[ $(boxes | wc -l) == 1 ]] || fail "a second box came while the server was away"
for w in $told; do press "$w" Return; done
for _ in $(seq 30); do [[ -z $(boxes) ]] && break; sleep 0.1; done
[[ -z $(boxes) ]] || fail "the box did not close"

echo "== the server started again"
start_sound_server e2e
pactl info >/dev/null 2>&1 || fail "PulseAudio did not start again"
pactl set-default-sink e2e
back=0
for _ in $(seq 50); do
  # The program's stream on the sink: it reopened by itself.
  [[ -n $(pactl list short sink-inputs 2>/dev/null) ]] && { back=1; break; }
  sleep 0.1
done
[[ $back == 1 ]] || fail "the program did not reconnect within 5 s"
parec -d e2e.monitor --latency-msec=20 --rate=48000 --channels=1 --format=s16le \
  --file-format=wav "$tmp/back.wav" 2>"$tmp/parec.log" &
rpid=$!
pids+=("$rpid")
sleep 2  # parec records from when its stream runs, a moment after it starts
press "$win" Return
sleep 5
press "$win" Escape
for _ in $(seq 50); do alive || break; sleep 0.1; done
alive && fail "the program did not end"
wait "$cpid"
rc=$?
kill "$rpid"; wait "$rpid" 2>/dev/null
[[ $rc == 0 ]] || fail "exit code $rc after Escape"
"$tool" check "$tmp/back.wav" || fail "the song was not heard once the server was back"
echo "PASSED"
