#!/usr/bin/env bash
# The panels in the real engine (WebKitGTK under Xvfb): each shortcut
# (capture Alt+C, quick note Alt+Q, Alt+A's chat pane) to its first frame,
# beside a key typed into the visible main window to its frame (the same path
# through xdotool, the X server and WebKit, with no window to show); a
# streamed chat reply's pieces from the fake model server's write to their
# paint, beside the page's frame interval; the capture panel's Enter to the
# note on disk; and keys typed into the chat's message box while a
# 20,000-token reply streams and once it is on screen, beside the same keys
# with no reply. The machine's load is printed before and after: the figures
# are read against it. bench/frontend_panels.mts measures through the
# end-to-end harness.
#
# Run: bench/frontend_panels.sh [BUILD_DIR]   (default: build)
# Environment: VELKIN_BIN (another velkin), ROUNDS (presses per panel,
# default 15), LONG_TOKENS (the long reply's tokens, default 20000), EXPORT (a
# file for the figures as JSON).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
build="$(cd "${1:-$root/build}" && pwd)"
velkin="${VELKIN_BIN:-$build/apps/velkin}"
need_tools node Xvfb WebKitWebDriver dbus-daemon xdotool
if [ ! -e "$velkin" ]; then
  echo "missing $velkin: build velkin in $build first" >&2
  exit 1
fi
need_node_modules "$root"
echo "velkin: $velkin"
echo "load before: $(uptime)"
cd "$root/frontend"
VELKIN_BIN="$velkin" ROUNDS="${ROUNDS:-15}" EXPORT="${EXPORT:-}" node --import tsx "$root/bench/frontend_panels.mts"
echo "load after: $(uptime)"
