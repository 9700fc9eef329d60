#!/usr/bin/env bash
# The main screen in the real engine (WebKitGTK under Xvfb) on the tldr
# corpus (38k notes): start to first rows, opening a note, typing into a
# 200 KB note, search as you type, scrolling the whole list, the scripts'
# Brotli size and the application's PSS. bench/frontend_main.mts does the
# measuring through the end-to-end harness; each figure is printed beside
# its goal.
#
# Run: bench/frontend_main.sh [BUILD_DIR]   (default: build)
# Environment: VELKIN_CORPUS (the .tar.zst), VELKIN_BIN (another velkin),
# EXPORT (a file for the figures as JSON).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
build="$(cd "${1:-$root/build}" && pwd)"
velkin="${VELKIN_BIN:-$build/apps/velkin}"
# The shared folder beside the checkout (or beside a worktree's parent).
corpus="${VELKIN_CORPUS:-$root/../shared/corpora/tldr-pages.tar.zst}"
if [ -z "${VELKIN_CORPUS:-}" ] && [ ! -e "$corpus" ]; then corpus="$root/../../shared/corpora/tldr-pages.tar.zst"; fi
report="$build/frontend-dist-report.json"
# The harness gives each launch an X server of its own (Xvfb), of the
# screen size the measuring script asks for.
need_tools node Xvfb WebKitWebDriver dbus-daemon tar zstd
for file in "$velkin" "$corpus" "$report"; do
  if [ ! -e "$file" ]; then
    echo "missing $file: build velkin in $build first (or set VELKIN_CORPUS)" >&2
    exit 1
  fi
done
need_node_modules "$root"

scratch="$(mktemp -d /tmp/velkin-bench-frontend-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
tar --zstd -xf "$corpus" -C "$scratch"
folder="$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
echo "velkin: $velkin"
echo "corpus: $(find "$folder" -name '*.md' -not -path '*/.*' | wc -l) Markdown files"

cd "$root/frontend"
VELKIN_BIN="$velkin" CORPUS_DIR="$folder" FRONTEND_REPORT="$report" EXPORT="${EXPORT:-}" \
  node --import tsx "$root/bench/frontend_main.mts"
