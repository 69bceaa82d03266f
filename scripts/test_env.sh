# Test environment helpers, sourced by scripts/test.

# A private PulseAudio: default output ci_speaker (null sink, 48 kHz mono; read back
# from ci_speaker.monitor); default input ci_mic, a remap of ci_micfeed's monitor
# (feed it with: paplay -d ci_micfeed file.wav). Qt hides *.monitor sources.
# Each run gets its own runtime folder, so runs side by side never share a server.
start_audio() {
  TARVEX_RUNTIME_DIR=$(mktemp -d /tmp/tarvex-runtime.XXXXXX) || return 1
  chmod 700 "$TARVEX_RUNTIME_DIR"
  export XDG_RUNTIME_DIR="$TARVEX_RUNTIME_DIR"
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  AUDIO_PID=
  cat > "$XDG_RUNTIME_DIR/tarvex-audio.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=ci_speaker rate=48000 channels=1 sink_properties=device.description=CI-Speaker
load-module module-null-sink sink_name=ci_micfeed rate=48000 channels=1 sink_properties=device.description=CI-Mic-Feed
load-module module-remap-source source_name=ci_mic master=ci_micfeed.monitor source_properties=device.description=CI-Mic
set-default-sink ci_speaker
set-default-source ci_mic
PA
  # Off the session bus: a server on one claims org.PulseAudio1 there and will not start
  # while another has it (the tests run under keychain share one bus: tst_trial_scripts's
  # server failed beside tst_sound_server_faults's). This server is found by PULSE_SERVER.
  env -u DBUS_SESSION_BUS_ADDRESS pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 --disallow-exit -n \
    -F "$XDG_RUNTIME_DIR/tarvex-audio.pa" --log-target=file:"$XDG_RUNTIME_DIR/pulse.log" || return 1
  local i=0
  until pactl info >/dev/null 2>&1; do
    i=$((i+1)); if [ $i -gt 100 ]; then cat "$XDG_RUNTIME_DIR/pulse.log"; return 1; fi; sleep 0.2
  done
  AUDIO_PID=$(cat "$XDG_RUNTIME_DIR/pulse/pid"); export AUDIO_PID
  # The server's main thread takes in what the clients write; at its normal priority a
  # busy machine held it past the speaker's one-frame lead and frames written on time
  # were lost. Real-time where this user may have it (its I/O threads already are).
  chrt -r -p 3 "$AUDIO_PID" >/dev/null 2>&1 || true
}

# Returns once PulseAudio has exited and its folder is gone. PulseAudio removes its own
# files on its way out: a folder removed before it has exited could be left behind, empty.
# It is not this shell's child, so its end is awaited by asking (up to 10 s, then killed).
stop_audio() {
  if [ -n "${AUDIO_PID:-}" ] && kill "$AUDIO_PID" 2>/dev/null; then
    local i=0
    while kill -0 "$AUDIO_PID" 2>/dev/null; do
      i=$((i+1))
      if [ $i -gt 200 ]; then kill -KILL "$AUDIO_PID" 2>/dev/null; break; fi
      sleep 0.05
    done
  fi
  AUDIO_PID=
  [ -n "${TARVEX_RUNTIME_DIR:-}" ] && rm -rf "$TARVEX_RUNTIME_DIR"
  return 0
}

# keychain CMD...: runs CMD on a private session bus with a throw-away unlocked
# gnome-keyring, so QtKeychain has a Secret Service; returns CMD's exit code.
keychain() {
  local kr rc
  kr=$(mktemp -d /tmp/tarvex-keyring.XXXXXX) || return 1
  mkdir -p "$kr/data" "$kr/cache" "$kr/config"
  XDG_DATA_HOME="$kr/data" XDG_CACHE_HOME="$kr/cache" XDG_CONFIG_HOME="$kr/config" \
  dbus-run-session -- sh -c '
    printf %s test-only-keyring | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    k=$!; i=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
      i=$((i+1)); [ $i -gt 100 ] && { echo "keychain: gnome-keyring did not start" >&2; kill $k; exit 97; }
      sleep 0.05
    done
    "$@"; rc=$?; kill $k 2>/dev/null; wait $k 2>/dev/null; exit $rc' keychain "$@"
  rc=$?
  rm -rf "$kr"
  return $rc
}
