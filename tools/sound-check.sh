#!/usr/bin/env bash
# Plays a demo project in the real program under Xvfb, through a private
# PulseAudio server's null sink, records the sink's monitor with parec and
# reports what a listener would hear break: holes, withheld notes and the
# output's underruns. With -p FluidSynth's command-line player plays the same
# song, as a MIDI file, on the same path under the same load, for comparison.
#
# Usage: tools/sound-check.sh [-n runs] [-t play_seconds] [-l parec_latency_ms]
#          [-L busy_loops] [-r rest_seconds] [-s seeks] [-p] [-P] [-f soundfont]
#          [-b cantiva_binary] [-k] [demo]
#   demo  a demo's name in the program's share folder ("Demo song in C3_2",
#         the default) or a project file's path
#   -n  runs of each player (default 1)     -t  play time in s (default 60)
#   -l  latency parec asks of the sink's monitor (default: parec's own; the
#       null sink then sleeps as long as its other clients allow)
#   -L  busy loops running from before the first launch to the end (default 0)
#   -r  seconds from the window to Play (default 1.8); past 10 s the silent
#       output has gone to rest, so Play wakes it (a play after a rest)
#   -s  seeks: the song gets a silent backing file; once it plays, the Audio
#       window is opened and its position slider is moved a second on (a
#       click in its groove) this many times, evenly spread over the play.
#       A seek must not break the synth's sound. Read it at -l 20: a hole
#       within 300 ms after a seek's click counts as the seek's; the holes
#       in the 300 ms before the clicks are shown beside them for the load.
#   -p  FluidSynth's player too (fluidsynth -a alsa -n -i -q -r 48000, its
#       default 1024-frame buffer), after the program's runs
#   -P  FluidSynth's player only
#   -f  soundfont for FluidSynth (default: the one the program picks from
#       /usr/share/sounds/sf2: FluidR3_GM, TimGM6mb, default-GM, any)
#   -b  program (default build/bin/cantiva; cantiva-e2e and cantiva-songmidi
#       are taken from the same folder)
#   -k  keep the temporary folder with the recordings and logs
#
# What is counted, in the recording between its first and last sample that
# is not digital silence (both channels exactly 0):
#   hole      a run of digital silence of 2 ms (96 frames) or more
#   burst     withheld notes let out at once: within 250 ms after a hole, a
#             10 ms block peaks 6 dB or more above the song's usual peak (the
#             median of its one-second peaks)
#   underruns the program's "cantiva: N output underruns" line at exit when
#             it prints one, else its stderr lines with "underrun" in them;
#             for FluidSynth its stderr lines with "underrun"
#   first     ms from the Play key to the first sound, read from how much
#             parec had written at the key: good to about parec's latency,
#             so read it at -l 20 (compare -r 1.8 with -r 15 for a rest);
#             for FluidSynth from its start, its soundfont's load included
# Withheld notes are judged by their burst only; notes that come late but
# not all at once are not looked for (tools/stall-check.sh times a beat's
# onsets against its grid).
# A song that is silent on purpose (a break in every track, the sound's
# tail quantised to 0) counts as a hole too: judge with a dense demo.
# Each run prints its figures and the holes; a summary line per run ends the
# output. Exit code 0; 2 when something needed is missing.
# Needs: xvfb xdotool pulseaudio pulseaudio-utils libasound2-plugins python3;
# for -p: fluidsynth (apt-get install --no-install-recommends fluidsynth).
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs=1 play=60 loops=0 wait=1.8 seeks=0 peer=0 mine=1 font="" bin="$here/build/bin/cantiva" keep=0 latency=()
latency_text=default
while getopts "n:t:l:L:r:s:pPf:b:k" opt; do
  case $opt in
    n) runs=$OPTARG ;; t) play=$OPTARG ;; L) loops=$OPTARG ;; r) wait=$OPTARG ;;
    l) latency=(--latency-msec="$OPTARG"); latency_text="${OPTARG}ms" ;;
    s) seeks=$OPTARG ;; p) peer=1 ;; P) peer=1 mine=0 ;; f) font=$OPTARG ;;
    b) bin=$OPTARG ;; k) keep=1 ;;
    *) sed -n 2,55p "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
demo="${1:-Demo song in C3_2}"

missing() { echo "sound-check: $*" >&2; exit 2; }
for tool in Xvfb xdotool pulseaudio pactl parec python3; do
  command -v "$tool" >/dev/null || missing "$tool is missing (tools/install-deps.sh --test)"
done
bindir="$(cd "$(dirname "$bin")" && pwd)"
share="$bindir/../share/cantiva"
e2e="$bindir/cantiva-e2e" songmidi="$bindir/cantiva-songmidi"
if [[ -f $demo ]]; then song_src=$demo; else song_src="$share/${demo%.ctv}.ctv"; fi
[[ -f $song_src ]] || missing "no demo $song_src"
if [[ $mine == 1 ]]; then
  [[ -x $bin ]] || missing "no program at $bin"
  [[ -x $e2e ]] || missing "no $e2e (build the program and its tools first)"
fi
if [[ $peer == 1 ]]; then
  command -v fluidsynth >/dev/null ||
    missing "fluidsynth is missing (apt-get install -y --no-install-recommends fluidsynth)"
  [[ -x $songmidi ]] || missing "no $songmidi (build the program's tools first)"
  if [[ -z $font ]]; then
    for f in FluidR3_GM.sf2 TimGM6mb.sf2 default-GM.sf2; do
      [[ -r /usr/share/sounds/sf2/$f ]] && { font=/usr/share/sounds/sf2/$f; break; }
    done
    [[ -n $font ]] || font=$(find /usr/share/sounds/sf2 -maxdepth 1 -name '*.sf2' 2>/dev/null | sort | head -1)
  fi
  [[ -n $font && -r $font ]] || missing "no soundfont for fluidsynth (-f, or fluid-soundfont-gm / timgm6mb-soundfont)"
fi

source "$here/tools/private-session.sh"
private_session cantiva-sound
start_display 95
start_sound_server sound
pactl set-default-sink sound

calc() { awk "BEGIN { print ($1) }"; }
frames_written() {  # frames parec has put in its file so far
  local size
  size=$(stat -c %s "$1" 2>/dev/null || echo 44)
  echo $(((size > 44 ? size - 44 : 0) / 4))
}

cp "$song_src" "$tmp/song.ctv"
if [[ $seeks -gt 0 && $mine == 1 ]]; then
  # A silent backing file, longer than the play: it adds nothing to the
  # sound, so every hole is the synth's. The project names it on its line.
  python3 - "$tmp/silence.wav" "$(calc "$play + $seeks + 30")" <<'PY'
import sys, wave
w = wave.open(sys.argv[1], "wb")
w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
w.writeframes(b"\0" * (4 * int(48000 * float(sys.argv[2]))))
w.close()
PY
  python3 - "$tmp/song.ctv" "$tmp/silence.wav" <<'PY'
import sys
path, wav = sys.argv[1], sys.argv[2]
raw = open(path, "rb").read()
nl = b"\r\n" if b"\r\n" in raw else b"\n"
lines = raw.split(nl)
lines[58] = wav.encode()  # the backing file's line (0-based 58)
open(path, "wb").write(nl.join(lines))
PY
fi
if [[ $peer == 1 ]]; then
  "$songmidi" "$tmp/song.ctv" "$tmp/song.mid" "$(calc "$play + 10")" >"$tmp/songmidi.log" ||
    missing "the song could not be written as MIDI: $(cat "$tmp/songmidi.log")"
fi

busy=()
for _ in $(seq "$loops"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
  pids+=($!)
done
[[ $loops -gt 0 ]] && sleep 2  # the load is there before the first launch

analyse() {  # wav, frames at the key, underruns, frames at the seeks (a,b,..)
  python3 - "$@" <<'PY'
import array, re, statistics, sys, wave

path, key_frame, underruns = sys.argv[1], int(sys.argv[2]), sys.argv[3]
seeks = [int(v) for v in sys.argv[4].split(",") if v]
w = wave.open(path)
rate, ch, n = w.getframerate(), w.getnchannels(), w.getnframes()
raw = w.readframes(n)
n = len(raw) // (2 * ch)
frame = 2 * ch
silent = b"\0" * frame
# The music: from the first frame that is not digital silence to the last.
first = last = None
for i in range(0, len(raw), 4096 * frame):
    chunk = raw[i:i + 4096 * frame]
    if chunk.strip(b"\0"):
        j = len(chunk) - len(chunk.lstrip(b"\0"))
        first = (i + j) // frame
        break
if first is None:
    print("  no sound at all in %.1f s" % (n / rate))
    print("RESULT holes=- longest_ms=- total_ms=- bursts=- first_ms=- underruns=%s seek_holes=-" % underruns)
    sys.exit()
last = (len(raw.rstrip(b"\0")) - 1) // frame
body = raw[first * frame:(last + 1) * frame]
minrun = int(0.002 * rate)
holes = []
# Runs of whole silent frames: a zero-byte run found by the pattern is cut to
# the frames it covers entirely.
for m in re.finditer(rb"\0{%d,}" % (minrun * frame), body):
    a = -(-m.start() // frame)
    b = m.end() // frame
    if b - a >= minrun:
        holes.append((first + a, b - a))
x = array.array("h", body)
peak = lambda a, b: max(max(x[a * ch:b * ch]), -min(x[a * ch:b * ch])) if b > a else 0
sec = [peak(i, min(i + rate, len(x) // ch)) for i in range(0, len(x) // ch, rate)]
usual = statistics.median(sec) if sec else 0
db = lambda v: 20 * __import__("math").log10(max(v, 1) / 32768)
blk = rate // 100
# Loud blocks, grouped into bursts when less than 50 ms apart; a burst that
# starts within 250 ms after a hole's end is the notes the hole held back.
loud = [b for b in range(0, len(x) // ch, blk) if usual and db(peak(b, min(b + blk, len(x) // ch))) - db(usual) >= 6]
groups = []
for b in loud:
    if groups and b - groups[-1][1] <= rate // 20:
        groups[-1][1] = b
        groups[-1][2] = max(groups[-1][2], peak(b, min(b + blk, len(x) // ch)))
    else:
        groups.append([b, b, peak(b, min(b + blk, len(x) // ch))])
bursts = []
ends = sorted((s + l - first, s) for s, l in holes)
for g0, _, top in groups:
    before = [hs for he, hs in ends if he <= g0 + blk and g0 - he <= rate // 4]
    if before and before[-1] not in [h for h, _ in bursts]:
        bursts.append((before[-1], top))
total = sum(l for _, l in holes)
longest = max((l for _, l in holes), default=0)
first_ms = (first - key_frame) * 1000 / rate
print("  music %.3f..%.3f s, usual peak %.1f dBFS, loudest %.1f dBFS, first sound %.0f ms after the key"
      % (first / rate, last / rate, db(usual), db(max(sec)), first_ms))
print("  holes=%d longest=%.1f ms total=%.1f ms bursts=%d underruns=%s"
      % (len(holes), longest * 1000 / rate, total * 1000 / rate, len(bursts), underruns))
burst_at = {s: top for s, top in bursts}
# A hole that starts within 300 ms after a seek's key (as far as parec's
# file showed it) is the seek's.
# The 300 ms before each seek are the control: as many holes there as after
# means the seeks broke nothing the load did not.
after_seek = {s for s, l in holes for k in seeks if 0 <= s - k <= int(0.3 * rate)}
before_seek = {s for s, l in holes for k in seeks if 0 < k - s <= int(0.3 * rate)}
if seeks:
    print("  seeks=%d at %s s; holes in the 300 ms after a seek=%d, in the 300 ms before=%d"
          % (len(seeks), " ".join("%.2f" % (k / rate) for k in seeks), len(after_seek), len(before_seek)))
    if after_seek:
        print("  holes after a seek, ms: " + " ".join("%.1f" % (l * 1000 / rate) for s, l in holes if s in after_seek))
shown = sorted(holes, key=lambda h: -h[1])[:20]
for s, l in sorted(shown):
    extra = "  then a burst at %.1f dBFS" % db(burst_at[s]) if s in burst_at else ""
    extra += "  after a seek" if s in after_seek else ""
    print("  hole at %8.3f s  %7.1f ms%s" % (s / rate, l * 1000 / rate, extra))
if len(holes) > len(shown):
    print("  (%d shorter holes not listed)" % (len(holes) - len(shown)))
print("RESULT holes=%d longest_ms=%.1f total_ms=%.1f bursts=%d first_ms=%.0f underruns=%s seek_holes=%s"
      % (len(holes), longest * 1000 / rate, total * 1000 / rate, len(bursts), first_ms, underruns,
         len(after_seek) if seeks else "-"))
PY
}

start_recording() {  # wav
  parec "${latency[@]}" -d sound.monitor --rate=48000 --channels=2 --format=s16le \
    --file-format=wav "$1" 2>>"$tmp/parec.log" &
  rpid=$!
  pids+=("$rpid")
  # The player starts only once the recording runs: on a busy machine parec
  # can take most of a second to connect.
  for _ in $(seq 200); do
    [[ $(stat -c %s "$1" 2>/dev/null || echo 0) -gt 4096 ]] && break
    sleep 0.05
  done
  sleep 0.3
}

stop_recording() {
  kill "$rpid" 2>/dev/null || true
  wait "$rpid" 2>/dev/null || true
}

# A key pressed as a person does: the pointer over the window, the key from
# the keyboard to the window that has the focus.
press() {
  xdotool mousemove --window "$1" 8 8 2>/dev/null || true
  xdotool key "$2" 2>>"$tmp/xdotool.log" || true
}

# The Audio window: a click on the main window's Audio button, at the right
# of the transport row (96 px from the window's right edge, 56 px down the
# block of controls, which stands 430 px high in the window's middle), made
# once the song plays: with the dialog active, Enter would not reach the main
# window. Prints the dialog's window, or nothing when it did not show.
open_audio_window() {
  local width height aw=""
  read -r width height < <(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
  xdotool mousemove --window "$win" $((width - 96)) $(((height - 430) / 2 + 56)) click 1 2>>"$tmp/xdotool.log" || true
  for _ in $(seq 50); do
    # The search also lists the main window: the name must be the dialog's.
    for w in $(xdotool search --onlyvisible --pid "$cpid" --name '^Audio$' 2>/dev/null || true); do
      [[ $(xdotool getwindowname "$w" 2>/dev/null) == Audio ]] && aw=$w
    done
    [[ -n $aw ]] && break
    sleep 0.1
  done
  echo "$aw"
}

seek_moves() {  # count, seconds, wav: each a click at the right end of the
  # position slider's groove, which moves the backing file a second on
  local n=$1 span=$2 gap k audio t0
  t0=$EPOCHREALTIME
  audio=$(open_audio_window)
  if [[ -z $audio ]]; then
    echo "  the Audio window did not show: no seek was made" >"$tmp/notes.log"
    sleep "$(calc "$span - ($EPOCHREALTIME - $t0)")"
    return
  fi
  gap=$(calc "($span - ($EPOCHREALTIME - $t0)) / ($n + 1)")
  for k in $(seq "$n"); do
    sleep "$gap"
    seek_frames+=("$(frames_written "$3")")
    xdotool mousemove --window "$audio" 236 141 click 1 2>>"$tmp/xdotool.log" || true
  done
  sleep "$gap"
}

results=()
run_program() {  # run number
  local run=$1 wav="$tmp/cantiva$1.wav" log="$tmp/cantiva$1.log" key_frame under load0
  rm -rf "$HOME/.config" "$HOME/Documents"  # a fresh start every run
  mkdir -p "$HOME/.config/KvRegistration"
  "$e2e" settings "$HOME/.config/KvRegistration/Cantiva1Properties" >/dev/null
  load0=$(cut -d' ' -f1 /proc/loadavg)
  "$bin" "$tmp/song.ctv" >"$log" 2>&1 &
  cpid=$!
  pids+=("$cpid")
  win=$(timeout 30 xdotool search --sync --onlyvisible --pid "$cpid" --name '^Cantiva' 2>/dev/null | head -1 || true)
  if [[ -z $win ]]; then
    echo "cantiva run $run: the main window did not appear"
    results+=("cantiva $run RESULT window=none")
    kill "$cpid" 2>/dev/null || true
    return
  fi
  seek_frames=()
  sleep "$wait"  # Play responds one second after the start-up dialogue
  start_recording "$wav"
  key_frame=$(frames_written "$wav")
  press "$win" Return
  if [[ $seeks -gt 0 ]]; then seek_moves "$seeks" "$play" "$wav"; else sleep "$play"; fi
  stop_recording
  press "$win" Escape
  for _ in $(seq 50); do kill -0 "$cpid" 2>/dev/null || break; sleep 0.1; done
  kill "$cpid" 2>/dev/null || true
  wait "$cpid" 2>/dev/null || true
  under=$(sed -n 's/^cantiva: \([0-9]*\) output underruns.*/\1/p' "$log" | tail -1)
  [[ -n $under ]] || under=$(grep -ci underrun "$log" || true)
  echo "cantiva run $run (monitor $latency_text, $loops busy loops, Play after ${wait}s, load $load0 -> $(cut -d' ' -f1 /proc/loadavg)):"
  cat "$tmp/notes.log" 2>/dev/null || true
  rm -f "$tmp/notes.log"
  out=$(analyse "$wav" "$key_frame" "$under" "$(IFS=,; echo "${seek_frames[*]}")" 2>&1 || true)
  echo "$out" | grep -v '^RESULT'
  results+=("cantiva $run $(echo "$out" | grep '^RESULT' || echo RESULT failed)")
}

run_peer() {  # run number
  local run=$1 wav="$tmp/fluidsynth$1.wav" log="$tmp/fluidsynth$1.log" key_frame under load0 fpid
  load0=$(cut -d' ' -f1 /proc/loadavg)
  start_recording "$wav"
  key_frame=$(frames_written "$wav")
  fluidsynth -a alsa -n -i -q -r 48000 "$font" "$tmp/song.mid" >"$log" 2>&1 &
  fpid=$!
  pids+=("$fpid")
  sleep "$play"
  stop_recording
  kill "$fpid" 2>/dev/null || true
  wait "$fpid" 2>/dev/null || true
  under=$(grep -ci underrun "$log" || true)
  echo "fluidsynth run $run ($(basename "$font"), monitor $latency_text, $loops busy loops, load $load0 -> $(cut -d' ' -f1 /proc/loadavg)):"
  out=$(analyse "$wav" "$key_frame" "$under" "" 2>&1 || true)
  echo "$out" | grep -v '^RESULT'
  results+=("fluidsynth $run $(echo "$out" | grep '^RESULT' || echo RESULT failed)")
}

echo "song: $(basename "$song_src"), $play s a run, $(nproc) cores"
if [[ $mine == 1 ]]; then for run in $(seq "$runs"); do run_program "$run"; done; fi
if [[ $peer == 1 ]]; then for run in $(seq "$runs"); do run_peer "$run"; done; fi
for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
echo "summary (player run holes longest_ms total_ms bursts first_ms underruns seek_holes):"
for line in "${results[@]}"; do echo "  ${line/RESULT /}"; done
