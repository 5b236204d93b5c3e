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
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$dir/src/gui/verup_screenshots" "$outdir"
