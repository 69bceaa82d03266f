# The trial of scripts/run --local, sourced: run_local_trial [program options].
# Starts the development server on 127.0.0.1, points the program at it, prints the
# sign-in to use and runs the program; the server stops when the program ends.
# Everything the trial writes (settings, caches, logs, recordings) stays under
# $TARVEX_LOCAL_RUN_DIR (default: the build folder's local-run/): the trial's home
# folder is there too, so no stored real session is ever sent to the development
# server and nothing of the trial lands in the user's files.
run_local_trial() {
  local run_dir="${TARVEX_LOCAL_RUN_DIR:-$BUILD_DIR/local-run}"
  coproc DEVSERVER { exec "$BUILD_DIR/devserver/tarvex-devserver"; }
  server_pid=$DEVSERVER_PID
  trap 'kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true' EXIT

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
    echo "  callsign ${entry%% *}   password ${entry#* }"
  done
  echo "The trial keeps its settings and recordings under $run_dir"

  # The X server's cookie is found through the real home folder unless named.
  if [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
  fi
  export HOME="$run_dir/home"
  export XDG_CONFIG_HOME="$run_dir/config"
  export XDG_DATA_HOME="$run_dir/data"
  export XDG_CACHE_HOME="$run_dir/cache"
  export XDG_STATE_HOME="$run_dir/state"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  "$BUILD_DIR/src/tarvex" "$@"
}
