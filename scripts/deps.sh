# Debian packages the project needs, in one place (libxcb1-dev: the start-up benchmark watches
# the X display for the window; Qt Charts' CMake files ask for Qt OpenGL's, which its package
# does not pull in). Sourced by the scripts in this folder.
# Idempotent: installs only what is missing, running `apt-get update` once and only then.

ORVALIS_BUILD_DEPS=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev
  libhidapi-dev libserialport-dev libudev-dev
  libxcb1-dev qt6-charts-dev libqt6opengl6-dev
)
# Chinese texts must render, so a CJK font is a run dependency; the report draws its Chinese in
# WenQuanYi Micro Hei, whose glyphs a PDF reader maps back to the ideographs (Noto CJK shares
# some with the radicals, so their text would read back as radicals). Qt's own translations give
# its buttons and dialogs the window's language. Xvfb lets the program run where there is no
# display (xvfb-run scripts/run); scripts/run and scripts/demo ask the display whether it
# answers (xdpyinfo, in x11-utils) before building.
# The station reaches the central database through Qt's PostgreSQL driver (libqt6sql6-psql).
ORVALIS_RUN_DEPS=(fonts-noto-cjk fonts-wqy-microhei xvfb xauth libqt6charts6 qt6-translations-l10n x11-utils
  libqt6sql6-psql)
# An independent .xls reader checks the workbook writer; poppler's pdftotext and pdfinfo read
# the reports back; the mingw-w64 cross compiler compiles every source for Windows, for syntax
# only; lld links the test build's many programs. The central database's tests start a
# throw-away PostgreSQL server of their own from its binaries (postgresql).
ORVALIS_TEST_DEPS=(python3 python3-xlrd poppler-utils g++-mingw-w64-x86-64-posix lld postgresql)
# scripts/fuzz builds the libFuzzer targets with clang and its fuzzer runtime.
ORVALIS_FUZZ_DEPS=(clang libclang-rt-dev)

ensure_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
