# The trial of scripts/run --local, sourced: run_local_trial [program options].
# Starts the development server on 127.0.0.1, points the program at it, prints the
# sign-in to use and runs the program; the server stops when the program ends.
# Everything the trial writes (settings, caches, logs, recordings) stays under
# $TARVEX_LOCAL_RUN_DIR (default: the build folder's local-run/): the trial's home
# folder is there too, so no stored real session is ever sent to the development
# server and nothing of the trial lands in the user's files.
# The program runs on a session bus of its own (trial_program), so nothing it starts
# through D-Bus outlives it. One trial at a time per folder: a second start is refused
# and leaves the running one as it is.
run_local_trial() {
  local run_dir
  run_dir="$(trial_run_dir)"
  local server_file="$run_dir/server.env"
  trial_take_lock "$run_dir" || return 1
  coproc DEVSERVER { exec "$BUILD_DIR/devserver/tarvex-devserver"; }
  server_pid=$DEVSERVER_PID
  trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; rm -f "'"$server_file"'"' EXIT

  local sign_ins=() line entry
  while IFS= read -r line <&"${DEVSERVER[0]}"; do
    case "$line" in
      TARVEX_API_URL=*|TARVEX_SERVER_HOSTNAME=*|TARVEX_SERVER_PORT=*) export "${line?}" ;;
      SIGN_IN=*) sign_ins+=("${line#SIGN_IN=}") ;;
      ready) break ;;
    esac
  done
  if [ -z "${TARVEX_SERVER_PORT:-}" ]; then
    echo "The development server did not start." >&2
    return 1
  fi

  echo "Development server: web API $TARVEX_API_URL, voice server $TARVEX_SERVER_HOSTNAME:$TARVEX_SERVER_PORT"
  echo "Sign in with one of these (new passwords each run):"
  for entry in "${sign_ins[@]}"; do
    echo "  Username ${entry%% *}   Password ${entry#* }"
  done
  echo "The trial keeps its settings and recordings under $run_dir"
  echo "A second station on this server: scripts/run --second (in another terminal)"
  # Where a second station finds this server while it runs (passwords stay out of it).
  printf '%s\n' "TARVEX_API_URL=$TARVEX_API_URL" "TARVEX_SERVER_HOSTNAME=$TARVEX_SERVER_HOSTNAME" \
    "TARVEX_SERVER_PORT=$TARVEX_SERVER_PORT" > "$server_file"

  trial_folders "$run_dir"
  trial_program "$@"
}

trial_run_dir() {
  printf '%s\n' "${TARVEX_LOCAL_RUN_DIR:-$BUILD_DIR/local-run}"
}

# trial_take_lock DIR: makes this shell the trial of DIR, or says that one runs and fails.
# The lock is held by this shell and inherited by the server and the program: the trial
# runs as long as any of them does, and the lock goes with the last. scripts/run takes it
# before it builds, so a second start does not build under a starting trial either.
trial_take_lock() {
  local dir="$1"
  [ -n "${trial_lock:-}" ] && return 0
  mkdir -p "$dir"
  exec {trial_lock}>>"$dir/trial.lock"
  if ! flock -n "$trial_lock"; then
    exec {trial_lock}>&-
    trial_lock=
    trial_already_running "$dir"
    return 1
  fi
}

# trial_running DIR: whether a trial holds DIR's lock (a lock left by one that ended
# does not count).
trial_running() {
  local dir="$1" fd
  [ -e "$dir/trial.lock" ] || return 1
  exec {fd}>>"$dir/trial.lock" || return 1
  if flock -n "$fd"; then
    exec {fd}>&-
    return 1
  fi
  exec {fd}>&-
  return 0
}

trial_already_running() {
  echo "A trial is already running (its settings are under $1) and is left as it is." >&2
  echo "A second station on it: scripts/run --second" >&2
}

# trial_program [program options]: the program on a D-Bus session bus of its own that ends
# with it. Its bus starts no service on demand, so there is no Secret Service to keep a
# session in (nor a keyring prompt) and no accessibility bus: nothing is left running.
trial_program() {
  dbus-run-session --config-file="$(dirname "${BASH_SOURCE[0]}")/trial_bus.conf" -- \
    "$BUILD_DIR/src/tarvex" "$@"
}

# run_second_station [program options]: a second program on the running trial's server,
# with folders of its own under $TARVEX_LOCAL_RUN_DIR/second. Its settings allow a second
# instance, so the single-instance guard (a socket in the shared runtime folder) does not
# hand it to the first program; such an instance always shows the sign-in. It keeps running
# when the first program exits, but the server goes with the first, so it reconnects in vain.
run_second_station() {
  local run_dir
  run_dir="$(trial_run_dir)"
  local server_file="$run_dir/server.env" line
  if ! trial_running "$run_dir" || [ ! -f "$server_file" ]; then
    echo "No trial is running: start one first with scripts/run --local" >&2
    return 1
  fi
  while IFS= read -r line; do
    case "$line" in
      TARVEX_API_URL=*|TARVEX_SERVER_HOSTNAME=*|TARVEX_SERVER_PORT=*) export "${line?}" ;;
    esac
  done < "$server_file"
  echo "Second station on web API $TARVEX_API_URL, voice server $TARVEX_SERVER_HOSTNAME:$TARVEX_SERVER_PORT"
  echo "Sign in with the other sample account printed by scripts/run --local"
  echo "The second station keeps its settings and recordings under $run_dir/second"
  trial_folders "$run_dir/second"
  allow_second_instance "$XDG_CONFIG_HOME/Tarvex/DesktopClient.conf"
  trial_program "$@"
}

# allow_second_instance FILE: the program's settings FILE with allow_multiple_app_instances on.
allow_second_instance() {
  local file="$1"
  mkdir -p "$(dirname "$file")"
  if [ -f "$file" ] && grep -q '^allow_multiple_app_instances=' "$file"; then
    sed -i 's/^allow_multiple_app_instances=.*/allow_multiple_app_instances=true/' "$file"
  elif [ -f "$file" ] && grep -q '^\[General\]$' "$file"; then
    sed -i 's/^\[General\]$/[General]\nallow_multiple_app_instances=true/' "$file"
  else
    { printf '[General]\nallow_multiple_app_instances=true\n\n'; [ -f "$file" ] && cat "$file"; } > "$file.new"
    mv "$file.new" "$file"
  fi
}

# trial_folders DIR: home, XDG and temporary folders of a trial program, all under DIR.
trial_folders() {
  local dir="$1"
  # The X server's cookie is found through the real home folder unless named.
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
  fi
  export HOME="$dir/home"
  export XDG_CONFIG_HOME="$dir/config"
  export XDG_DATA_HOME="$dir/data"
  export XDG_CACHE_HOME="$dir/cache"
  export XDG_STATE_HOME="$dir/state"
  export TMPDIR="$dir/tmp"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$TMPDIR"
}
