#!/usr/bin/env bash
# End-to-end run of the real program: under Xvfb, with HOME and the runtime
# folder in a temporary folder and a private PulseAudio server whose null
# sink takes the sound and whose monitor parec records.
#   1. a valid settings file and a project on the command line: Enter plays,
#      Escape ends; exit code 0 and the song heard in the recording;
#   2. no settings file: the first run shows the properties dialog, copies
#      the demo projects and leaves a demo already there untouched;
#   3. a recording through the program's record chain from PulseAudio's sine
#      source, which sends its sound in large blocks: nothing lost, the
#      file's length and the sine's phase continuous.
# Exit code 77 (skipped) only when Xvfb or PulseAudio cannot start.
# Usage: run.sh <cantiva binary> <cantiva-e2e binary>
set -uo pipefail
bin=$1 tool=$2
share="$(cd "$(dirname "$bin")/.." && pwd)/share/cantiva"

skip() { echo "SKIPPED: $*"; exit 77; }
fail() {
  echo "FAILED: $*"
  if [[ -n ${cpid:-} ]] && kill -0 "$cpid" 2>/dev/null; then
    echo "windows of the program:"
    for w in $(xdotool search --onlyvisible --pid "$cpid" --name . 2>/dev/null); do
      echo "  $w $(xdotool getwindowname "$w" 2>/dev/null)"
    done
  fi
  for f in "$tmp"/*.log; do echo "--- $f"; tail -20 "$f"; done; exit 1; }

for tool_name in Xvfb xdotool pulseaudio pactl parec; do
  command -v "$tool_name" >/dev/null || skip "$tool_name is not installed (tools/install-deps.sh --test)"
done

tmp="$(mktemp -d /tmp/cantiva-e2e.XXXXXX)"
pids=()
cleanup() {
  # Only what this script started, by process id.
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CONFIG_DIRS PULSE_SERVER DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
mkdir -p "$HOME" "$XDG_RUNTIME_DIR/pulse"
chmod 700 "$XDG_RUNTIME_DIR"
cat >"$HOME/.asoundrc" <<'ASOUND'
pcm.!default { type pulse }
ctl.!default { type pulse }
ASOUND

disp=70
while [[ -e /tmp/.X11-unix/X$disp || -e /tmp/.X$disp-lock ]]; do disp=$((disp + 1)); done
Xvfb ":$disp" -screen 0 1600x1200x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$disp"
up=0
for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && { up=1; break; }; sleep 0.05; done
[[ $up == 1 ]] || skip "Xvfb did not start: $(tail -3 "$tmp/xvfb.log")"

pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
  --disable-shm=yes -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native" \
  -L "module-null-sink sink_name=e2e rate=48000 channels=2" >"$tmp/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
up=0
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && { up=1; break; }; sleep 0.05; done
[[ $up == 1 ]] || skip "PulseAudio did not start: $(tail -3 "$tmp/pulse.log")"
pactl set-default-sink e2e

# Starts the program; prints its pid and waits for its main window.
start() {
  "$bin" "$@" >"$tmp/cantiva.log" 2>&1 &
  cpid=$!
  pids+=("$cpid")
  win=$(timeout 20 xdotool search --sync --onlyvisible --pid "$cpid" --name '^Cantiva$' | head -1)
  [[ -n $win ]] || fail "the main window did not appear"
}
# Waits up to 5 s for the program to end; prints its exit code.
ended() {
  for _ in $(seq 50); do kill -0 "$cpid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$cpid" 2>/dev/null && fail "the program did not end"
  wait "$cpid"
}
# The visible windows of the program titled as given.
windows() { xdotool search --onlyvisible --pid "$cpid" --name "$1" 2>/dev/null; }
# A key pressed as a person does: the pointer over the window, the key from
# the keyboard, to whichever window has the focus (no synthetic events).
press() {
  xdotool mousemove --window "$1" 8 8 2>/dev/null
  xdotool key "$2" 2>/dev/null
}
# The program's boxes titled "Cantiva", not its main window.
boxes() { for w in $(windows '^Cantiva$'); do [[ $w != "$win" ]] && echo "$w"; done; }

# Starts the program on the test song, presses Enter after the given wait and
# Escape 5 s later, and checks the song in the sink's recording.
play_song() {  # wait_seconds recording.wav what
  parec -d e2e.monitor --latency-msec=20 --rate=48000 --channels=1 --format=s16le \
    --file-format=wav "$2" 2>"$tmp/parec.log" &
  ppid=$!
  pids+=("$ppid")
  start "$tmp/song.ctv"
  sleep "$1"
  press "$win" Return
  sleep 5
  press "$win" Escape
  ended
  rc=$?
  kill "$ppid"; wait "$ppid" 2>/dev/null
  [[ $rc == 0 ]] || fail "exit code $rc after Escape"
  "$tool" check "$2" || fail "the song was not heard $3"
  # The ALSA library's own lines never reach the user's terminal.
  ! grep -q '^ALSA lib' "$tmp/cantiva.log" || fail "ALSA's lines on stderr: $(grep -m2 '^ALSA lib' "$tmp/cantiva.log")"
  [[ $(grep -c 'sequencer' "$tmp/cantiva.log") -le 1 ]] || fail "more than one line about the sequencer"
}

echo "== a project on the command line, Enter, Escape"
config="$HOME/.config/KvRegistration"
mkdir -p "$config"
"$tool" settings "$config/Cantiva1Properties" || fail "no settings file"
"$tool" project "$tmp/song.ctv" || fail "no test song"
play_song 2 "$tmp/song.wav" "after a fresh start"  # Play responds a second after the start-up dialogue

echo "== Play after 15 s of silence"
play_song 15 "$tmp/rested.wav" "after 15 s of silence"

echo "== first run: no settings file"
rm -rf "$HOME/.config" "$HOME/Documents"
projects="$HOME/Documents/Cantiva1"
mkdir -p "$projects"
mine="$projects/Demo in B3m_1.ctv"
echo "my own changed demo" >"$mine"
start
found=0
for _ in $(seq 60); do
  [[ -n $(windows '^Properties$') ]] && { found=1; break; }
  # The settings message comes first.
  for w in $(boxes); do press "$w" Return; done
  sleep 0.3
done
[[ $found == 1 ]] || fail "the properties dialog did not appear"
[[ $(cat "$mine") == "my own changed demo" ]] || fail "a demo already there was replaced"
copied=0
for f in "$projects"/*.ctv; do
  [[ $f == "$mine" ]] && continue
  cmp -s "$f" "$share/$(basename "$f")" || fail "$(basename "$f") is no copy of the program's demo"
  [[ -w $f ]] || fail "$(basename "$f") is not writable"
  copied=$((copied + 1))
done
demos=$(find "$share" -maxdepth 1 \( -name 'Demo*.ctv' -o -name 'Pick*.ctv' \) ! -name 'Demo in B3m_1.ctv' | wc -l)
[[ $copied == "$demos" ]] || fail "$copied demo projects copied, $demos expected"
echo "demo projects copied: $copied"
# One Escape only: a second one would reach the main window and end the program.
for w in $(windows '^Properties$'); do press "$w" Escape; done
for _ in $(seq 50); do [[ -z $(windows '^Properties$') ]] && break; sleep 0.1; done
kill -0 "$cpid" 2>/dev/null || fail "the program ended with the properties dialog"
found=0
for _ in $(seq 40); do
  open=$(windows '^Open project')
  [[ -n $open ]] && { found=1; break; }
  for w in $(boxes); do press "$w" Return; done
  sleep 0.3
done
[[ $found == 1 ]] || fail "the demo folder was not offered"
for _ in $(seq 5); do
  open=$(windows '^Open project')
  [[ -z $open ]] && break
  for w in $open; do press "$w" Escape; done
  sleep 1
done
[[ -z $open ]] || fail "the open dialog did not close"
sleep 1.5
press "$win" Escape
ended
rc=$?
[[ $rc == 0 ]] || fail "exit code $rc after the first run"

echo "== a recording from a source that sends large blocks"
if pactl load-module module-sine-source source_name=sine rate=48000 frequency=997 >"$tmp/sine.log" 2>&1; then
  pactl set-default-source sine
  "$tool" record "$tmp/take.wav" 10 || fail "the recording lost input or its length is wrong"
  "$tool" check-sine "$tmp/take.wav" 997 7 || fail "the recording is not the whole sine"
else
  echo "recording part skipped: PulseAudio has no sine source ($(tail -1 "$tmp/sine.log"))"
fi
echo "PASSED"
