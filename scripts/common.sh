# Shared by scripts/run, scripts/test and scripts/bench.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TARVEX_BUILD_DIR:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"
# Ninja keeps its own dependency log: with make, a build with nothing to do started a
# cmake process per target and step and took 190 CPU-seconds.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"

# tarvex_build [cmake options]: configures and builds everything configured.
# TARVEX_BUILD_TARGETS="a b" builds only those targets (and what they need).
# TARVEX_BUILD_OUTPUTS="file..." names files the build makes: a missing one forces it.
# A start with nothing changed skips both steps (each took seconds on a busy machine):
# the configure step when the folder is configured and every -D option given is
# already the cache's value, the build step when no source, folder or the cache is
# newer than the last good build of the same targets. A change of the lists of
# sources reaches CMake through its CONFIGURE_DEPENDS globs once the build runs.
tarvex_build() {
  local options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "$@")
  if ! tarvex_configured "${options[@]}"; then
    # CMake keeps a folder's first generator: one made by another starts afresh.
    if [ -f "$BUILD_DIR/CMakeCache.txt" ] &&
       ! grep -qx "CMAKE_GENERATOR:INTERNAL=$CMAKE_GENERATOR" "$BUILD_DIR/CMakeCache.txt"; then
      rm -rf "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/CMakeFiles"
    fi
    cmake -S "$ROOT" -B "$BUILD_DIR" "${options[@]}" >/dev/null || return
  fi
  local targets=() stamp
  for t in ${TARVEX_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
  stamp="$BUILD_DIR/CMakeFiles/tarvex-built-$(printf '%s' "${TARVEX_BUILD_TARGETS:-all}" | tr -c 'A-Za-z0-9_-' '_')"
  if tarvex_up_to_date "$stamp"; then
    return 0
  fi
  # Stamped with the time the build began: a file saved while it ran is newer.
  rm -f "$stamp"
  touch "$stamp.began.$$"
  cmake --build "$BUILD_DIR" -j "$JOBS" "${targets[@]}" || { rm -f "$stamp.began.$$"; return 1; }
  # It holds the cache's time as this build left it (the build may configure again).
  stat -c %y "$BUILD_DIR/CMakeCache.txt" > "$stamp.$$"
  touch -r "$stamp.began.$$" "$stamp.$$"
  rm -f "$stamp.began.$$"
  mv -f "$stamp.$$" "$stamp"
}

# tarvex_configured [cmake options]: whether BUILD_DIR has a build system and its cache
# holds each -DNAME[:TYPE]=VALUE given. Any other option counts as a change.
tarvex_configured() {
  local cache="$BUILD_DIR/CMakeCache.txt" opt name value line
  [ -f "$cache" ] || return 1
  [ -f "$BUILD_DIR/Makefile" ] || [ -f "$BUILD_DIR/build.ninja" ] || return 1
  grep -qx "CMAKE_GENERATOR:INTERNAL=$CMAKE_GENERATOR" "$cache" || return 1
  for opt in "$@"; do
    case "$opt" in
      -D?*=*) ;;
      *) return 1 ;;
    esac
    name="${opt#-D}"
    value="${name#*=}"
    name="${name%%=*}"
    name="${name%%:*}"
    line="$(grep -m1 "^$name:[A-Z]*=" "$cache")" || return 1
    [ "${line#*=}" = "$value" ] || return 1
  done
  return 0
}

# tarvex_up_to_date STAMP: whether the build that wrote STAMP still stands: the cache,
# every file and folder of the source tree (build folders and .git left out) older than
# it, the cache as that build left it and each of TARVEX_BUILD_OUTPUTS present. A new or removed file changes its folder.
tarvex_up_to_date() {
  local stamp="$1" out entry
  [ -f "$stamp" ] || return 1
  [ "$(stat -c %y "$BUILD_DIR/CMakeCache.txt")" = "$(cat "$stamp")" ] || return 1
  for out in ${TARVEX_BUILD_OUTPUTS:-}; do
    [ -e "$out" ] || return 1
  done
  local build
  build="$(cd "$BUILD_DIR" && pwd)" || return 1
  local prune=(-path "$ROOT/.git" -o -path "$build")
  for entry in "$ROOT"/*/; do
    [ -f "$entry/CMakeCache.txt" ] && prune+=(-o -path "${entry%/}")
  done
  [ -z "$(find "$ROOT" \( "${prune[@]}" \) -prune -o -newer "$stamp" -print -quit)" ]
}
