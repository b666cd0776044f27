# Sourced by the measuring scripts. private_session PREFIX makes a temporary
# folder ($tmp) the HOME and runtime folder, routes ALSA's default PCM to
# PulseAudio, and at exit ends only the processes the script put in $pids,
# by process id, then removes the folder.
private_session() {
  tmp="$(mktemp -d "/tmp/$1.XXXXXX")"
  pids=()
  trap private_session_cleanup EXIT
  export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR/pulse"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CONFIG_DIRS PULSE_SERVER DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
  printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' >"$HOME/.asoundrc"
}

private_session_cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
