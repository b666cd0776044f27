#!/usr/bin/env bash
# Whether the backing file and the song sound together, heard at the sink.
# For each tempo, a project whose only track is a side stick on every beat
# plays against a backing WAV with a click on every beat in its left channel
# only, under Xvfb through a private PulseAudio null sink. Play is pressed
# (Return, as real input), then Pause in the middle of a beat, then Play
# again; the sink's monitor is recorded. The song's clicks are found in the
# right channel, the file's in what the left holds beyond the song's share,
# and the first of each after Play from Stop and after Play from Pause are
# compared: the file's onset less the song's, in ms.
#
# With -d, a long play in place of the pause: Play from Stop, then every
# beat for that many seconds, each song click paired with the file's
# nearest; the offsets are summed up for the whole play and minute by
# minute, so a file that falls behind through the play shows. A song note
# more than 20 ms off its own steps (its step reached the synth late, or it
# sounded at once after a hole) and a beat due in a hole of the sound are
# shown apart and say nothing of the file. The program's underruns are
# shown from its log.
#
# Usage: tools/sync-check.sh [-t "20 80 160"] [-n runs] [-d seconds] [-l loops]
#                            [-u seconds] [-b cantiva_binary] [-k]
#   -t  tempos in BPM (default "20 80 160"; 80 with -d)
#   -n  runs per tempo (default 2; 1 with -d)
#   -d  a long play of this many seconds (300 for the 5-minute figure)
#   -l  busy loops running through every run (default 0; `nproc` for every
#       core busy); they are the script's own and end with it
#   -u  stalls the private sound server (SIGSTOP, 60 ms, SIGCONT) every that
#       many seconds of a long play: the sink then catches up at once and the
#       program's stream runs dry, while the program's step clock keeps time
#       (a stall of the program itself longer than a step would make its
#       step clock drop steps) (default never)
#   -b  binary (build/bin/cantiva)            -k  keep the temporary folder
# Exit code 1 when an offset is past 5 ms or an onset is missing (with -d:
# a file beat missing beside a song note on its steps and out of a hole).
# Needs: xvfb xdotool pulseaudio pulseaudio-utils libasound2-plugins python3.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
tempos="" runs="" bin="$here/build/bin/cantiva" keep=0 long=0 loops=0 stall=0
while getopts "t:n:d:l:u:b:k" opt; do
  case $opt in
    t) tempos=$OPTARG ;; n) runs=$OPTARG ;; b) bin=$OPTARG ;; k) keep=1 ;;
    d) long=$OPTARG ;; l) loops=$OPTARG ;; u) stall=$OPTARG ;;
    *) sed -n 2,36p "$0"; exit 2 ;;
  esac
done
if [[ $long != 0 ]]; then
  tempos=${tempos:-80} runs=${runs:-1}
else
  tempos=${tempos:-"20 80 160"} runs=${runs:-2}
fi
for tool in Xvfb xdotool pulseaudio parec python3; do
  command -v "$tool" >/dev/null || { echo "sync-check: $tool is missing (tools/install-deps.sh --test)" >&2; exit 2; }
done
[[ -x $bin ]] || { echo "sync-check: no program at $bin" >&2; exit 2; }
e2e="${E2E:-$(dirname "$bin")/cantiva-e2e}"
[[ -x $e2e ]] || { echo "sync-check: build cantiva-e2e first" >&2; exit 2; }

source "$here/tools/private-session.sh"
private_session cantiva-sync
start_display 90
start_sound_server sync module-always-sink
pactl set-default-sink sync

now() { echo "$EPOCHREALTIME"; }
calc() { awk "BEGIN { print ($1) }"; }

clicks() {  # wav, bpm, seconds: a 1 ms click on every beat, left channel only
  python3 - "$@" <<'PY'
import struct, sys, wave
path, bpm, secs = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
rate = 48000
n = int(secs * rate)
# The song's beat: 8 steps of the step clock, whose period is whole ms
# (94 ms at 80 BPM), so its beat is 752 ms, not 750.
beat = 8 * round(7500.0 / bpm) / 1000.0
left = [0] * n
k = 0
while int(k * beat * rate) < n:
    at = int(round(k * beat * rate))
    for i in range(48):
        if at + i < n:
            left[at + i] = 16000 if i % 2 == 0 else -16000
    k += 1
w = wave.open(path, "wb")
w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
w.writeframes(b"".join(struct.pack("<hh", v, 0) for v in left))
w.close()
PY
}

analyse() {  # wav, the pause and the resume press in s into the recording
  python3 - "$@" <<'PY'
import struct, sys, wave
path, pause, resume = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
w = wave.open(path)
rate, n = w.getframerate(), w.getnframes()
v = struct.unpack("<%dh" % (2 * n), w.readframes(n))
L, R = v[0::2], v[1::2]

def onsets(x, floor):
    # The first sample above 5 % of the hit's peak, the hit rising out of
    # 30 ms far quieter than it; hits at least 100 ms apart. The side stick
    # rises over its first 2-3 ms, the file's click at once: the song's
    # onsets come out up to about 2 ms late against the file's.
    found, i, m = [], 0, len(x)
    while i < m:
        if abs(x[i]) > floor:
            peak = max(abs(s) for s in x[i:i + int(0.02 * rate)])
            back = x[max(0, i - int(0.03 * rate)):max(0, i - 8)]
            if not back or max(abs(s) for s in back) < 0.2 * peak:
                j = max(0, i - int(0.002 * rate))
                while abs(x[j]) <= 0.05 * peak:
                    j += 1
                found.append(j / rate)
                i += int(0.1 * rate)
                continue
        i += 1
    return found

song = onsets(R, 600)
# The song's share of the left channel, from the song's hits after their
# first millisecond, where the file's clicks are over.
num = den = 0.0
for t in song:
    a, b = int((t + 0.003) * rate), int((t + 0.06) * rate)
    num += sum(L[i] * R[i] for i in range(a, min(b, n)))
    den += sum(R[i] * R[i] for i in range(a, min(b, n)))
k = num / den if den else 1.0
rest = [L[i] - k * R[i] for i in range(n)]
file = onsets(rest, 4000)
gate = (pause + resume) / 2
def first(xs, after): return next((t for t in xs if t > after), None)
res = []
for name, after in (("stop", 0.0), ("pause", gate)):
    s, f = first(song, after), first(file, after)
    if s is None or f is None:
        print("  %-5s song %s file %s: missing" % (name, s, f)); res.append("nan"); continue
    print("  %-5s song %.4f s  file %.4f s  offset %+.2f ms" % (name, s, f, (f - s) * 1000))
    res.append("%.2f" % ((f - s) * 1000))
print("  song's share of the left channel %.2f; %d song and %d file onsets" % (k, len(song), len(file)))
print("  song onsets: " + " ".join("%.4f" % t for t in song))
print("  file onsets: " + " ".join("%.4f" % t for t in file))
print("  pause %.3f s, resume %.3f s" % (pause, resume))
print("RESULT " + " ".join(res))
PY
}

analyse_long() {  # wav, bpm: every beat of the play
  python3 - "$@" <<'PY'
import array, sys, wave
path, bpm = sys.argv[1], float(sys.argv[2])
w = wave.open(path)
rate, n = w.getframerate(), w.getnframes()
v = array.array("h")
v.frombytes(w.readframes(n))
L, R = v[0::2], v[1::2]
beat = 8 * round(7500.0 / bpm) / 1000.0

def onsets(x, floor):
    # As in the short check: the first sample above 5 % of the hit's peak,
    # rising out of 30 ms far quieter than it; hits at least 100 ms apart.
    found, i, m = [], 0, len(x)
    while i < m:
        if abs(x[i]) > floor:
            peak = max(abs(s) for s in x[i:i + int(0.02 * rate)])
            back = x[max(0, i - int(0.03 * rate)):max(0, i - 8)]
            if not back or max(abs(s) for s in back) < 0.2 * peak:
                j = max(0, i - int(0.002 * rate))
                while abs(x[j]) <= 0.05 * peak:
                    j += 1
                found.append(j / rate)
                i += int(0.1 * rate)
                continue
        i += 1
    return found

song = onsets(R, 600)
num = den = 0.0
for t in song[:200]:
    a, b = int((t + 0.003) * rate), min(int((t + 0.06) * rate), n)
    for i in range(a, b):
        num += L[i] * R[i]
        den += R[i] * R[i]
k = num / den if den else 1.0
rest = array.array("d", (L[i] - k * R[i] for i in range(n)))
file = onsets(rest, 4000)
# Holes: 5 ms and more of digital silence in both channels (an underrun;
# what was due in one is not heard).
holes, i, run = [], 0, 0
while i < n:
    if L[i] == 0 and R[i] == 0:
        run += 1
    else:
        if run >= int(0.005 * rate):
            holes.append(((i - run) / rate, i / rate))
        run = 0
    i += 1
holes = [h for h in holes if song and h[0] > song[0] - 0.05]
def after_hole(t): return any(a - 0.01 <= t <= b + 0.2 for a, b in holes)
# The song's own steps: a note more than 20 ms off the steps around it (its
# step came late to the synth, or it sounded at once after a hole) was not
# heard on its step; it says nothing of the file and is shown apart.
phase = [s - round((s - song[0]) / beat) * beat for s in song] if song else []
def song_off(i):
    near = sorted(phase[max(0, i - 10):i + 11])
    return phase[i] - near[len(near) // 2]
# Each song click and the file's nearest, the file's last click excepted
# (the file ends a little after the play).
pairs, missing, offgrid, lost, heard, j = [], [], [], [], [], 0
for idx, s in enumerate(song):
    while j + 1 < len(file) and abs(file[j + 1] - s) <= abs(file[j] - s):
        j += 1
    near = file and abs(file[j] - s) < min(0.05, beat / 4)
    if near:
        heard.append((file[j] - s) * 1000)
    own = song_off(idx)
    if abs(own) > 0.02:
        offgrid.append((s, own * 1000, (file[j] - s) * 1000 if near else float("nan")))
    elif near:
        pairs.append((s, (file[j] - s) * 1000))
    elif after_hole(s):
        lost.append(s)
    elif not file or s < file[-1]:
        missing.append(s)
if not pairs:
    print("  no beat of the file was found beside the song's (%d song, %d file onsets)" % (len(song), len(file)))
    print("RESULT nan %d" % len(song))
    sys.exit(0)
offs = sorted(o for _, o in pairs)
worst = max(abs(o) for o in offs)
past = sum(1 for o in offs if abs(o) > 5)
print("  %d beats over %.0f s, %d holes in the sound; song's share of the left channel %.2f"
      % (len(song), song[-1] - song[0], len(holes), k))
print("  %d paired; %d song notes off their own steps, %d beats lost in holes, %d file beats missing"
      % (len(pairs), len(offgrid), len(lost), len(missing)))
print("  against every song note heard (%d beats): largest |offset| %.2f ms, %d past 5 ms"
      % (len(heard), max(abs(o) for o in heard), sum(1 for o in heard if abs(o) > 5)))
print("  against the song's notes heard on their steps: median %+.2f ms, min %+.2f, max %+.2f, largest |offset| %.2f ms, %d past 5 ms"
      % (offs[len(offs) // 2], offs[0], offs[-1], worst, past))
t0 = pairs[0][0]
minute = {}
for s, o in pairs:
    minute.setdefault(int((s - t0) // 60), []).append(o)
for m in sorted(minute):
    os_ = sorted(minute[m])
    print("  minute %d: %d beats, median %+.2f ms, min %+.2f, max %+.2f"
          % (m + 1, len(os_), os_[len(os_) // 2], os_[0], os_[-1]))
if offgrid:
    print("  song notes off their steps (s: ms off, file - song ms): "
          + " ".join("%.3f:%+.1f,%+.1f" % x for x in offgrid[:20]))
if holes:
    print("  holes (s, ms): " + " ".join("%.3f:%.0f" % (a, (b - a) * 1000) for a, b in holes[:20]))
if missing:
    print("  file beats missing at " + " ".join("%.3f" % t for t in missing[:20]))
print("RESULT %.2f %d" % (worst, len(missing)))
PY
}

busy=()
for _ in $(seq "$loops"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
  pids+=($!)
done
[[ $loops -gt 0 ]] && sleep 2  # the load is there before the first launch

# A long play: Play from Stop, every beat for $long seconds.
long_run() {  # bpm run
  local bpm=$1 run=$2 beat cpid rpid win wav load0 stalls=0
  beat=$(calc "60 / $bpm")
  rm -rf "$HOME/.config" "$HOME/Documents"
  mkdir -p "$HOME/.config/KvRegistration"
  "$e2e" settings "$HOME/.config/KvRegistration/Cantiva1Properties" >/dev/null
  clicks "$tmp/clicks.wav" "$bpm" "$(calc "$long + 6")"
  "$e2e" click-project "$tmp/song.ctv" "$bpm" "$tmp/clicks.wav"
  "$bin" "$tmp/song.ctv" >"$tmp/cantiva.$bpm.$run.log" 2>&1 &
  cpid=$!
  pids+=("$cpid")
  win=$(xdotool search --sync --onlyvisible --name '^Cantiva' | head -1)
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  sleep 1.8
  wav="$tmp/sync.$bpm.$run.wav"
  parec -d sync.monitor --latency-msec=20 --rate=48000 --channels=2 --format=s16le --file-format=wav "$wav" &
  rpid=$!
  pids+=("$rpid")
  for _ in $(seq 100); do
    [[ $(stat -c %s "$wav" 2>/dev/null || echo 0) -gt 4096 ]] && break
    sleep 0.05
  done
  load0=$(cut -d' ' -f1 /proc/loadavg)
  sleep 0.3
  xdotool key --window "$win" Return
  local start=$SECONDS
  if [[ $stall != 0 ]]; then
    while (( SECONDS - start < long )); do
      sleep "$stall"
      (( SECONDS - start < long )) || break
      kill -STOP "$ppid"; sleep 0.06; kill -CONT "$ppid"
      stalls=$((stalls + 1))
    done
  else
    sleep "$long"
  fi
  while (( SECONDS - start < long )); do sleep 1; done
  kill "$rpid"; wait "$rpid" 2>/dev/null || true
  xdotool key --window "$win" Escape 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$cpid" 2>/dev/null || break; sleep 0.1; done
  kill "$cpid" 2>/dev/null || true
  wait "$cpid" 2>/dev/null || true
  echo "$bpm BPM, run $run, ${long} s, $loops busy loops on $(nproc) cores, $stalls stalls, load $load0 -> $(cut -d' ' -f1 /proc/loadavg):"
  grep -h "underrun" "$tmp/cantiva.$bpm.$run.log" | sed 's/^/  /' || true
  out=$(analyse_long "$wav" "$bpm" 2>&1 || true)
  echo "$out" | grep -v '^RESULT'
  res=$(echo "$out" | grep '^RESULT' || echo "RESULT nan 0")
  set -- ${res#RESULT }
  all+=("$bpm $run $1 $2")
  awk "BEGIN { exit !(\"$1\" != \"nan\" && $1 <= 5 && $2 == 0) }" 2>/dev/null || bad=1
}

bad=0
all=()
if [[ $long != 0 ]]; then
  for bpm in $tempos; do
    for run in $(seq "$runs"); do long_run "$bpm" "$run"; done
  done
  echo "summary (BPM run largest_offset_ms missing_beats):"
  for line in "${all[@]}"; do echo "  $line"; done
  exit $bad
fi
for bpm in $tempos; do
  beat=$(calc "60 / $bpm")
  for run in $(seq "$runs"); do
    rm -rf "$HOME/.config" "$HOME/Documents"
    mkdir -p "$HOME/.config/KvRegistration"
    "$e2e" settings "$HOME/.config/KvRegistration/Cantiva1Properties" >/dev/null
    clicks "$tmp/clicks.wav" "$bpm" "$(calc "8 * $beat + 4")"
    "$e2e" click-project "$tmp/song.ctv" "$bpm" "$tmp/clicks.wav"
    "$bin" "$tmp/song.ctv" >"$tmp/cantiva.$bpm.$run.log" 2>&1 &
    cpid=$!
    pids+=("$cpid")
    win=$(xdotool search --sync --onlyvisible --name '^Cantiva' | head -1)
    xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
    sleep 1.8  # Play responds one second after the start-up dialogue
    wav="$tmp/sync.$bpm.$run.wav"
    parec -d sync.monitor --latency-msec=20 --rate=48000 --channels=2 --format=s16le --file-format=wav "$wav" &
    rpid=$!
    pids+=("$rpid")
    for _ in $(seq 100); do
      [[ $(stat -c %s "$wav" 2>/dev/null || echo 0) -gt 4096 ]] && break
      sleep 0.05
    done
    rec_start=$(now)
    sleep 0.3
    xdotool key --window "$win" Return
    # Pause in the middle of the second beat (a different place in a step
    # on each run), then Play again.
    sleep "$(calc "1.4 * $beat + 0.3 + 0.037 * $run")"
    pause_at=$(calc "$(now) - $rec_start")
    xdotool key --window "$win" Pause
    sleep 1.5
    resume_at=$(calc "$(now) - $rec_start")
    xdotool key --window "$win" Return
    sleep "$(calc "1.2 * $beat + 0.8")"
    kill "$rpid"; wait "$rpid" 2>/dev/null || true
    xdotool key --window "$win" Escape 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$cpid" 2>/dev/null || break; sleep 0.1; done
    kill "$cpid" 2>/dev/null || true
    wait "$cpid" 2>/dev/null || true
    echo "$bpm BPM, run $run:"
    out=$(analyse "$wav" "$pause_at" "$resume_at" 2>&1 || true)
    echo "$out" | grep -v '^RESULT'
    res=$(echo "$out" | grep '^RESULT' || echo "RESULT nan nan")
    all+=("$bpm $run ${res#RESULT }")
    for ms in ${res#RESULT }; do
      awk "BEGIN { exit !(\"$ms\" != \"nan\" && $ms <= 5 && $ms >= -5) }" 2>/dev/null || bad=1
    done
  done
done
echo "summary (BPM run offset_from_stop_ms offset_from_pause_ms):"
for line in "${all[@]}"; do echo "  $line"; done
exit $bad
