#!/usr/bin/env bash
# Boards in the real engine (WebKitGTK under Xvfb): opening a board of 2,000
# elements beside opening a note of the same text, the frame gaps while
# dragging an element beside the idle window's, and the Excalidraw chunk's
# Brotli size beside the main screen's scripts. bench/frontend_boards.mts
# does the measuring through the end-to-end harness.
#
# Run: bench/frontend_boards.sh [BUILD_DIR]   (default: build; a Release or
# RelWithDebInfo tree, as figures from a Check build say little)
# Environment: VELKIN_BIN (another velkin), EXPORT (a file for the figures as JSON).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
build="$(cd "${1:-$root/build}" && pwd)"
velkin="${VELKIN_BIN:-$build/apps/velkin}"
report="$build/frontend-dist-report.json"
need_tools node Xvfb WebKitWebDriver dbus-daemon
for file in "$velkin" "$report"; do
  if [ ! -e "$file" ]; then
    echo "missing $file: build velkin in $build first" >&2
    exit 1
  fi
done
need_node_modules "$root"
echo "velkin: $velkin"
cd "$root/frontend"
VELKIN_BIN="$velkin" FRONTEND_REPORT="$report" EXPORT="${EXPORT:-}" VELKIN_E2E_ARTIFACTS="${VELKIN_E2E_ARTIFACTS:-$build/artifacts}" \
  node --import tsx "$root/bench/frontend_boards.mts"
