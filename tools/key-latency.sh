#!/usr/bin/env bash
# Key to sound through the real output: a private PulseAudio server with a
# null sink, the built-in synth on the program's output into it, notes from
# the virtual MIDI input (external keyboard) and from the on-screen keys'
# path, each timed against a reference click played through the same sink
# and found in the sink's monitor. Prints for each path
#   path=<external|onscreen> notes=<n> missed=<n> p50_ms=<x> p99_ms=<x> max_ms=<x>
# (with -p also external-play and onscreen-play: the same keys while a dense
# song plays, its steps stamped as the step clock stamps them), then the
# output's buffer, its latency, the synth's stamp latency, the messages that
# came late for their buffer, a reopen's time and the load.
#
# Usage: tools/key-latency.sh [-n notes per path] [-b build/bin folder] [-r | -p]
#   -n  notes per path (default 100)
#   -r  each note comes to an idling output (10 s of silence), as a first key
#       after a pause
#   -p  each path also while a song plays, note by note in turn with the song
#       stopped
# Needs: pulseaudio pulseaudio-utils libasound2-plugins, libpulse-dev at build.
set -euo pipefail

here="$(cd "$(dirname "$0")/.." && pwd)"
notes=100 bindir="$here/build/bin" how=""
while getopts "n:b:rp" opt; do
  case $opt in
    n) notes=$OPTARG ;; b) bindir=$OPTARG ;; r) how=idle ;; p) how=play ;;
    *) sed -n 2,19p "$0"; exit 2 ;;
  esac
done
for tool in pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "key-latency: $tool is missing (tools/install-deps.sh --test)" >&2; exit 2; }
done
probe="$bindir/cantiva-sound-path"
[[ -x $probe ]] || { echo "key-latency: no $probe (build it; it needs libpulse-dev)" >&2; exit 2; }

source "$here/tools/private-session.sh"
private_session cantiva-keys
start_sound_server probe
pactl set-default-sink probe

# ALSA's complaints about the cards a container lacks are left out.
rc=0
"$probe" key "$notes" probe $how 2> >(grep -v '^ALSA lib' >&2) || rc=$?
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $rc
