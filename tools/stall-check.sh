#!/usr/bin/env bash
# Plays the BasicRock beat at 80 BPM after a fresh start, N times, under Xvfb
# through a private PulseAudio null sink, and prints for each run the onsets
# found in the recording and their deviation from the step grid. With -f the
# X server is frozen (SIGSTOP) for that many seconds in the middle of each of
# the last R runs, as a screen capture or a stuck compositor would.
#
# Usage: tools/stall-check.sh [-n runs] [-f freeze_seconds] [-r frozen_runs]
#                             [-s play_seconds] [-l parec_latency_ms]
#                             [-w wait_seconds] [-b cantiva_binary] [-k]
#   -n  runs (default 5)          -f  freeze length in s (default 0: none)
#   -r  how many of the runs freeze (default: all when -f is given)
#   -s  play time per run (13)    -b  binary (build/bin/cantiva)
#   -l  latency parec asks of the sink monitor (default: parec's own). The
#       null sink sleeps up to 2 s when no reader asks for less, so with the
#       default an underrun of the program costs about 2 s of sound.
#   -w  wait from the window to Play (default 1.8); past 10 s the output
#       has gone to rest, so Play starts it again
#   -k  keep the temporary folder with the recordings
# Exit code 1 when a run misses an onset.
# Needs: xvfb xdotool pulseaudio pulseaudio-utils libasound2-plugins python3.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
runs=5 freeze=0 frozen=-1 play=13 wait=1.8 bin="$here/build/bin/cantiva" keep=0 latency=()
while getopts "n:f:r:s:l:w:b:k" opt; do
  case $opt in
    n) runs=$OPTARG ;; f) freeze=$OPTARG ;; r) frozen=$OPTARG ;;
    s) play=$OPTARG ;; b) bin=$OPTARG ;; k) keep=1 ;; l) latency=(--latency-msec="$OPTARG") ;;
    w) wait=$OPTARG ;;
    *) sed -n 2,21p "$0"; exit 2 ;;
  esac
done
[[ $frozen -lt 0 ]] && frozen=$([[ $freeze == 0 ]] && echo 0 || echo "$runs")
for tool in Xvfb xdotool pulseaudio parec python3; do
  command -v "$tool" >/dev/null || { echo "stall-check: $tool is missing (tools/install-deps.sh --test)" >&2; exit 2; }
done
[[ -x $bin ]] || { echo "stall-check: no program at $bin" >&2; exit 2; }
e2e="$(dirname "$bin")/cantiva-e2e"
song_src="$(dirname "$bin")/../share/cantiva/BasicRock.ctv"
[[ -x $e2e && -f $song_src ]] || { echo "stall-check: build the program, its data and cantiva-e2e first" >&2; exit 2; }

source "$here/tools/private-session.sh"
private_session cantiva-stall
start_display 90
start_sound_server stall module-always-sink
pactl set-default-sink stall

now() { echo "$EPOCHREALTIME"; }
calc() { awk "BEGIN { print ($1) }"; }

analyse() {  # wav, freeze start (s into the recording), freeze length
  python3 - "$@" <<'PY'
import struct, sys, wave

path, fstart, flen = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
w = wave.open(path)
rate, ch, n = w.getframerate(), w.getnchannels(), w.getnframes()
raw = w.readframes(n)
x = [abs(v) for v in struct.unpack("<%dh" % (n * ch), raw)[::ch]]
# Envelope: the peak of each 0.5 ms block.
blk = rate // 2000
env = [max(x[i:i + blk]) for i in range(0, len(x) - blk, blk)]
onsets = []
last = -1e9
# The thresholds were set for a beat peaking near -16 dBFS; a louder output
# raises them with it, so its ghosted hats stay below them.
k = max(1.0, max(env) / 5200.0) if env else 1.0
floor = 300 * k
for b in range(10, len(env)):
    before = max(env[b - 10:b])  # the 5 ms before
    # A hit out of silence, or one that rises well above a cymbal still ringing.
    rises = env[b] > 4 * before + 50 * k or (env[b] > 1.25 * before and env[b] - before > 600 * k)
    if env[b] > floor and rises and (b * blk - last) > 0.1 * rate:
        # First sample of the block above twice what came before, or halfway
        # up from a ringing cymbal.
        s = b * blk
        while s < (b + 1) * blk and x[s] <= min(2 * before + 25, (before + env[b]) / 2):
            s += 1
        onsets.append(s / rate)
        last = b * blk
step = 0.094       # the timer's period at 80 BPM, in whole ms
period = 8 * step  # BasicRock's kick or snare on every quarter; its off-beat hats are ghosted
if len(onsets) < 3:
    print("  onsets=%d (too few to measure)" % len(onsets)); print("RESULT missing=-1 p99=nan"); sys.exit()
t0 = onsets[0]
# Strokes between the quarters (fills, a crash an eighth early) are the beat's
# own, not hits off the grid: they are listed and left out. A quarter that
# sounds that far off leaves its place empty and counts as missing.
offgrid = [t for t in onsets if abs((t - t0) / period - round((t - t0) / period)) > 0.25]
onsets = [t for t in onsets if t not in offgrid]
idx = [round((t - t0) / period) for t in onsets]
res = sorted((t - t0 - i * period) for t, i in zip(onsets, idx))
med = res[len(res) // 2]
dev = sorted(abs(t - t0 - i * period - med) * 1000 for t, i in zip(onsets, idx))
missing = (idx[-1] - idx[0] + 1) - len(set(idx))
# Hits due before the first onset found (the play starts about 0.5 s into
# the recording) or after the last one (it plays until the recording ends).
dur = len(x) / rate
missing += max(0, int((onsets[0] - 1.2) / period)) + max(0, int((dur - 0.6 - onsets[-1]) / period))
gaps = [(onsets[k], onsets[k + 1]) for k in range(len(onsets) - 1) if idx[k + 1] - idx[k] > 1]
def pct(p): return dev[min(len(dev) - 1, int(p / 100 * len(dev)))]
print("  onsets=%d missing=%d p50=%.2fms p99=%.2fms max=%.2fms span=%.1fs"
      % (len(onsets), missing, pct(50), pct(99), dev[-1], onsets[-1] - onsets[0]))
if offgrid:
    print("  between the quarters (left out): " + " ".join("%.3f" % t for t in offgrid))
if flen > 0:
    print("  X frozen %.3f..%.3f s" % (fstart, fstart + flen))
for a, b in gaps:
    during = flen > 0 and a < fstart + flen + 0.1 and b > fstart
    print("  gap %.3f..%.3f s (%.0f ms)%s" % (a, b, (b - a) * 1000, " overlaps the freeze" if during else ""))
print("  deviations ms: " + " ".join("%+.2f" % ((t - t0 - i * period - med) * 1000) for t, i in zip(onsets, idx)))
print("RESULT missing=%d p99=%.2f" % (missing, pct(99)))
PY
}

bad=0
all=()
for run in $(seq "$runs"); do
  freezes=0 frozen_at=0
  [[ $run -gt $((runs - frozen)) ]] && freezes=1
  rm -rf "$HOME/.config" "$HOME/Documents"  # a fresh start every run
  # A valid settings file (no first-run dialogs) and BasicRock as the project
  # named on the command line.
  mkdir -p "$HOME/.config/KvRegistration"
  "$e2e" settings "$HOME/.config/KvRegistration/Cantiva1Properties" >/dev/null
  cp "$song_src" "$tmp/song.ctv"
  "$bin" "$tmp/song.ctv" >"$tmp/cantiva.$run.log" 2>&1 &
  cpid=$!
  pids+=("$cpid")
  win=$(xdotool search --sync --onlyvisible --name '^Cantiva' | head -1)
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  sleep "$wait"  # Play responds one second after the start-up dialogue
  wav="$tmp/run$run.wav"
  rec_start=$(now)
  parec "${latency[@]}" -d stall.monitor --rate=48000 --channels=1 --format=s16le --file-format=wav "$wav" &
  rpid=$!
  pids+=("$rpid")
  # Play only once the recording runs: on a busy machine parec can take
  # most of a second to connect, and the beat's start would be missed.
  for _ in $(seq 100); do
    [[ $(stat -c %s "$wav" 2>/dev/null || echo 0) -gt 4096 ]] && break
    sleep 0.05
  done
  sleep 0.3
  # A window that goes away (the program ended, or what was found was a
  # message box) fails the run and is reported, and the next run goes on.
  gone=0
  xdotool key --window "$win" Return 2>>"$tmp/xdotool.log" || gone=1
  if [[ $freezes == 1 ]]; then
    half=$(calc "($play - $freeze) / 2 > 0.5 ? ($play - $freeze) / 2 : 0.5")
    sleep "$half"
    kill -STOP "$xpid"
    frozen_at=$(calc "$(now) - $rec_start")
    echo "run $run X frozen at $(now)" >>"$tmp/freeze.log"
    sleep "$freeze"
    kill -CONT "$xpid"
    sleep "$(calc "$play - $half - $freeze > 0.1 ? $play - $half - $freeze : 0.1")"
  else
    sleep "$play"
  fi
  kill "$rpid"; wait "$rpid" 2>/dev/null || true
  before=running
  kill -0 "$cpid" 2>/dev/null || before=ended
  # The program closes its window on the Escape's key press, so the key
  # release that xdotool sends next may find the window gone: that is the
  # normal end, not a fault, when the program then ends with status 0.
  escaped=1
  xdotool key --window "$win" Escape 2>>"$tmp/xdotool.log" || escaped=0
  for _ in $(seq 50); do kill -0 "$cpid" 2>/dev/null || break; sleep 0.1; done
  alive=0
  kill -0 "$cpid" 2>/dev/null && alive=1
  kill "$cpid" 2>/dev/null || true
  status=0
  wait "$cpid" 2>/dev/null || status=$?
  [[ $escaped == 0 && ($before == ended || $alive == 1 || $status != 0) ]] && gone=1
  echo "run $run$([[ $freezes == 1 ]] && echo " (X frozen ${freeze}s)"):"
  if [[ $gone == 1 ]]; then
    echo "  the window $win ($(xdotool getwindowname "$win" 2>/dev/null || echo gone)) went away;" \
      "the program had $before before the closing Escape and $([[ $alive == 1 ]] && echo "was still running" || echo "ended with status $status")"
    grep -v '^ALSA lib' "$tmp/cantiva.$run.log" | tail -5 | sed 's/^/  | /'
    bad=1
  fi
  out=$(analyse "$wav" "$frozen_at" "$([[ $freezes == 1 ]] && echo "$freeze" || echo 0)" 2>&1 || true)
  echo "$out" | grep -v '^RESULT'
  res=$(echo "$out" | grep '^RESULT' || echo "RESULT missing=-1 p99=nan")
  all+=("$run $freezes $res")
  [[ $res == *"missing=0 "* ]] || bad=1
done
echo "summary (run frozen missing p99_ms):"
for line in "${all[@]}"; do echo "  ${line/RESULT /}"; done
exit $bad
