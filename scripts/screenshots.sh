#!/usr/bin/env bash
# Pictures of the program's windows on a real X display (Xvfb, the xcb platform, the installed
# fonts), saved as PNG files, with a report of the faces the texts are drawn in.
# Usage: scripts/screenshots.sh [outdir]          (default outdir: build/screenshots/png)
# VERUP_BUILD_DIR names the build directory to use (default: build/screenshots); it is
# configured when it does not exist yet.
set -euo pipefail
cd "$(dirname "$0")/.."

outdir="${1:-build/screenshots/png}"
dir="${VERUP_BUILD_DIR:-build/screenshots}"

for tool in xvfb-run xauth; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/deps.sh test" >&2; exit 1; }
done

if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" -j "$(nproc)" --target verup_screenshots

mkdir -p "$outdir"
# The port list shows the adapters of a made-up machine: a sysfs and /dev with an FTDI cable and
# an ACM modem, as the kernel lays them out.
machine=$(mktemp -d)
trap 'rm -rf "$machine"' EXIT
usb_port() {  # name bus-port driver product [interface-to-tty]
  local usb="$machine/sys/devices/pci0000:00/0000:00:14.0/usb1/1-$2"
  local interface="$usb/1-$2:1.0" device
  mkdir -p "$interface" "$machine/sys/bus/usb/drivers/$3" "$machine/dev"
  printf '%s\n' "$4" > "$usb/product"
  printf '0403\n' > "$usb/idVendor"
  device=$interface
  [ "$1" = "${1#ttyUSB}" ] || { device=$interface/$1; mkdir -p "$device"; }
  ln -s "$machine/sys/bus/usb/drivers/$3" "$device/driver"
  mkdir -p "$device/tty/$1" "$machine/sys/class/tty"
  ln -s "$device" "$device/tty/$1/device"
  ln -s "$device/tty/$1" "$machine/sys/class/tty/$1"
  touch "$machine/dev/$1"
}
usb_port ttyUSB0 2 ftdi_sio "FT232R USB UART"
usb_port ttyACM0 3 cdc_acm "USB Modem"
export VERUP_SYS_ROOT="$machine/sys" VERUP_DEV_ROOT="$machine/dev"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$dir/src/gui/verup_screenshots" "$outdir"
