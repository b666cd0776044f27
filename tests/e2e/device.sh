#!/usr/bin/env bash
# Runs the tests that need a real sound device (OutputDevice, ServerOutput) against a
# private PulseAudio server with a null sink, whose monitor is the default
# capture source. Exit code 77 (skipped) when PulseAudio cannot start.
# Usage: device.sh <cantiva_tests binary>
set -uo pipefail
tests=$1
for tool in pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
tmp="$(mktemp -d /tmp/cantiva-device.XXXXXX)"
ppid=""
cleanup() {
  # Only the server this script started, by process id.
  [[ -n $ppid ]] && { kill "$ppid" 2>/dev/null; wait "$ppid" 2>/dev/null; }
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run"
unset PULSE_SERVER DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR/pulse"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$HOME/.asoundrc"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
  --disable-shm=yes -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native" \
  -L "module-null-sink sink_name=device rate=48000 channels=2" >"$tmp/pulse.log" 2>&1 &
ppid=$!
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
up=0
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && { up=1; break; }; sleep 0.05; done
[[ $up == 1 ]] || { echo "SKIPPED: PulseAudio did not start: $(tail -3 "$tmp/pulse.log")"; exit 77; }
pactl set-default-sink device
pactl set-default-source device.monitor
CANTIVA_TEST_SOUND_SERVER=1 "$tests" --gtest_filter='Paths/OutputDevice.*:Paths/ServerOutput.*' 2> >(grep -v '^ALSA lib' >&2)
