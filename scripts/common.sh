# What scripts/run, scripts/demo and scripts/bench share: the package list, the release build
# folder and the display check. Sourced from the repository root.

source scripts/deps.sh

ORVALIS_RELEASE_DIR=${ORVALIS_BUILD_DIR:-build-release}

# Installs what is missing and configures the release build (quick once done).
release_configure() {
  ensure_packages "${ORVALIS_BUILD_DEPS[@]}" "${ORVALIS_RUN_DEPS[@]}"
  echo "Configuring the release build in $ORVALIS_RELEASE_DIR/ ..."
  mkdir -p "$ORVALIS_RELEASE_DIR"
  local log="$ORVALIS_RELEASE_DIR/configure.log"
  cmake -S . -B "$ORVALIS_RELEASE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVALIS_TESTS=OFF -DORVALIS_BENCH=ON \
    -DORVALIS_ASAN_UBSAN=OFF -DORVALIS_TSAN=OFF \
    >"$log" 2>&1 || { cat "$log" >&2; return 1; }
}

# Configures, then builds the targets named (only those, not the whole tree).
release_build() {
  release_configure
  echo "Building $* in $ORVALIS_RELEASE_DIR/ (release) ..."
  cmake --build "$ORVALIS_RELEASE_DIR" --target "$@"
}

# Ends the script with status 2 unless a display can be reached, before anything is built.
# $1 names the command for the hint.
require_display() {
  [ -n "${QT_QPA_PLATFORM:-}" ] && return 0
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "Orvalis is a desktop program and needs a display; none is set (DISPLAY, WAYLAND_DISPLAY)." >&2
    echo "Without one, run it under a virtual display: xvfb-run $1" >&2
    exit 2
  fi
  # A local X display (":N") has its socket in /tmp/.X11-unix.
  local number
  if [ -z "${WAYLAND_DISPLAY:-}" ] && [[ "$DISPLAY" =~ ^:([0-9]+)(\.[0-9]+)?$ ]]; then
    number=${BASH_REMATCH[1]}
    if [ ! -S "/tmp/.X11-unix/X$number" ]; then
      echo "The display $DISPLAY is set but no X server listens on it." >&2
      echo "Start it from a desktop session, or under a virtual display: xvfb-run $1" >&2
      exit 2
    fi
  fi
}

# Says where the program's window goes; under xvfb-run nothing appears on a screen.
announce_display() {
  if [[ "${XAUTHORITY:-}" == */xvfb-run.*/* ]]; then
    echo "Starting $1 on the virtual display $DISPLAY (xvfb-run): its window shows on no screen."
    echo "It runs until you end it with Ctrl+C.${2:+ $2}"
  else
    echo "Starting $1 on display ${WAYLAND_DISPLAY:-${DISPLAY:-$QT_QPA_PLATFORM}} ..."
  fi
}
