#!/usr/bin/env bash
# Installs every Debian package the suite needs. Idempotent: when everything is
# present it only asks dpkg and returns; otherwise one apt-get update, one install.
set -euo pipefail

PACKAGES=(
  # compilers, build and test tools
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Flashgate: Qt 6 widgets, serial port, test; QScintilla editor
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqscintilla2-qt6-dev
  # Pinloom, Azimuthview: Dear ImGui, GLFW, OpenGL, fonts
  libimgui-dev libglfw3-dev libgl-dev libopengl-dev fonts-dejavu-core
  # Anglelib
  libeigen3-dev
  # windows under a virtual display and screenshots
  xvfb xauth xdotool imagemagick x11-utils libx11-dev libxdamage-dev
  # running a test program as an unprivileged user (setpriv); stopping one
  # between two of its system calls (strace)
  util-linux strace
  # target programs and their tests
  gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi libunicorn-dev
  qemu-system-arm qemu-user
  # Elfscope: archiver and SHA-1
  7zip libssl-dev
  # Direct3D 12 builds through winelib
  wine wine64 wine64-tools libwine-dev
)
# Mesa's software Vulkan comes from bookworm-backports.
BACKPORTS_PACKAGES=(mesa-vulkan-drivers)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
bp_missing=()
for p in "${BACKPORTS_PACKAGES[@]}"; do
  v=$(dpkg-query -W -f='${Status} ${Version}' "$p" 2>/dev/null || true)
  case "$v" in
    "install ok installed"*bpo*) ;;
    *) bp_missing+=("$p") ;;
  esac
done

# Derives the backports suite from the machine's own Debian source entry.
add_backports() {
  local out=/etc/apt/sources.list.d/suite-backports.sources
  [ -f "$out" ] && return 0
  local src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ]; then
    # The first deb822 stanza whose suites include "bookworm" gives URIs and key.
    awk -v RS= '/(^|\n)Suites:[^\n]*bookworm([ \n]|$)/ { print; exit }' "$src" |
      sed -e 's/^Suites:.*/Suites: bookworm-backports/' -e '/^#/d' | $SUDO tee "$out" >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    awk '$1=="deb" && $3=="bookworm" { $3="bookworm-backports"; print; exit }' /etc/apt/sources.list |
      $SUDO tee /etc/apt/sources.list.d/suite-backports.list >/dev/null
  fi
}

# Elfscope runs the bundle archiver as "db" (7-Zip syntax, served by 7zip).
install_db_wrapper() {
  local src
  src="$(cd "$(dirname "$0")/.." && pwd)/tools/elfscope/db"
  if ! cmp -s "$src" /usr/local/bin/db; then
    $SUDO install -m 755 "$src" /usr/local/bin/db
  fi
}

if [ ${#missing[@]} -eq 0 ] && [ ${#bp_missing[@]} -eq 0 ]; then
  install_db_wrapper
  exit 0
fi

echo "deps: installing ${missing[*]} ${bp_missing[*]}"
if [ ${#bp_missing[@]} -ne 0 ]; then add_backports; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
if [ ${#missing[@]} -ne 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#bp_missing[@]} -ne 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends -t bookworm-backports "${bp_missing[@]}"
fi
install_db_wrapper
