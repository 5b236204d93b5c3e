#!/usr/bin/env bash
# Installs the Debian packages that building (and running, and testing) the utility needs,
# only those missing. Usage: scripts/deps.sh build|run|test|fuzz|package|windows|windows-qt|windows-gui
set -euo pipefail

# gettext: xgettext and msgfmt make the terminal program's catalogs of its texts.
packages=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev
          fonts-ipafont-gothic qt6-translations-l10n libdbus-1-dev gettext)
case "${1:-build}" in
  build) ;;
  run) ;;
  # dbus-daemon: a private bus for the test of the sleep inhibitor. The driver test: QEMU, a static
  # busybox for its guests and socat for their lines. nlohmann-json3-dev: the terminal program's
  # tests read its JSON with it.
  test) packages+=(libgtest-dev xvfb xauth tmux desktop-file-utils groff-base dbus-daemon
                   qemu-system-x86 busybox-static socat nlohmann-json3-dev) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  # cpack -G DEB: dpkg-shlibdeps, and file to find the binaries; a fresh Debian root for the
  # package's install test.
  package) packages+=(dpkg-dev file debootstrap) ;;
  # The Windows build: MinGW-w64 with the posix thread model, Wine to run the tests, and
  # for Qt for Windows the host Qt of the same version (moc, rcc, uic) and apt-get source. The
  # simulator's host build configures the whole tree: libdbus-1-dev and gettext too.
  windows) packages=(g++ cmake ninja-build pkg-config libdbus-1-dev googletest
                     g++-mingw-w64-x86-64-posix wine wine64 gettext) ;;
  windows-qt) packages=(cmake ninja-build g++-mingw-w64-x86-64-posix dpkg-dev xz-utils perl
                        qt6-base-dev qt6-base-dev-tools) ;;
  # The window program's build and its distributable: msitools' wixl for the MSI; for the
  # tests, Xvfb and xdotool to see its windows under Wine, binutils' strings to read shortcuts.
  windows-gui) packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 zip wixl
                         msitools gettext qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
                         fonts-ipafont-gothic xvfb xauth xdotool netpbm unzip binutils) ;;
  *) echo "usage: $0 build|run|test|fuzz|package|windows|windows-qt|windows-gui" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run as root, or install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
