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

# Ends the script with status 2 unless a display answers, before anything is built.
# $1 names the command for the hint.
require_display() {
  [ -n "${QT_QPA_PLATFORM:-}" ] && return 0
  if [ -n "${DISPLAY:-}" ]; then
    # Asking the X server itself: a socket file, or a name that resolves, is no answer.
    ensure_packages x11-utils
    timeout 10 xdpyinfo >/dev/null 2>&1 && return 0
    display_missing "The display $DISPLAY is set but does not answer." "$1"
  fi
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    local socket=$WAYLAND_DISPLAY
    [[ "$socket" == /* ]] || socket="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$socket"
    [ -S "$socket" ] && return 0
    display_missing "The Wayland display $WAYLAND_DISPLAY is set but no compositor listens on $socket." "$1"
  fi
  display_missing "Orvalis is a desktop program and needs a display; none is set (DISPLAY, WAYLAND_DISPLAY)." "$1"
}

# Says why there is no display and how to run without one, then ends with status 2. The virtual
# display is installed first, so the command suggested works as it is given.
display_missing() {
  echo "$1" >&2
  ensure_packages xvfb xauth >&2
  echo "Start it from a desktop session, or run it under a virtual display: xvfb-run $2" >&2
  exit 2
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
