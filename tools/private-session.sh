# Sourced by the measuring scripts. private_session PREFIX makes a temporary
# folder ($tmp) the HOME and runtime folder, routes ALSA's default PCM to
# PulseAudio, and at exit ends only the processes the script put in $pids,
# by process id (a stopped one first gets its SIGCONT so it can end), then
# removes the folder, or keeps it and says so when the script set keep=1.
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
  for pid in "${pids[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [[ ${keep:-0} == 1 ]]; then echo "kept $tmp"; else rm -rf "$tmp"; fi
}

# start_display FIRST: Xvfb on the first free display number from FIRST;
# exports DISPLAY, sets xpid, and returns once the server answers.
# -noreset: an X server resets (fonts, keymap) each time its last client
# leaves, and the next client waits ~80 ms for it. A desktop's server never
# does, its window manager staying connected; neither may this one.
start_display() {
  local disp=$1
  while [[ -e /tmp/.X11-unix/X$disp || -e /tmp/.X$disp-lock ]]; do disp=$((disp + 1)); done
  Xvfb ":$disp" -screen 0 1600x1200x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
  xpid=$!
  pids+=("$xpid")
  export DISPLAY=":$disp"
  for _ in $(seq 100); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.05; done
}

# start_sound_server SINK [modules...]: a private PulseAudio server in the
# runtime folder with a null sink named SINK (and any further -L modules);
# exports PULSE_SERVER, sets ppid, and returns once the server answers.
start_sound_server() {
  local sink=$1 extra=()
  shift
  for m in "$@"; do extra+=(-L "$m"); done
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no \
    --disable-shm=yes -L "module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse/native" \
    -L "module-null-sink sink_name=$sink rate=48000 channels=2" "${extra[@]}" >"$tmp/pulse.log" 2>&1 &
  ppid=$!
  pids+=("$ppid")
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
}
