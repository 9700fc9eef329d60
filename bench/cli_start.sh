#!/usr/bin/env bash
# How fast the headless command line starts, whole processes, next to
# ripgrep in the same run, on a small vault (the first NOTES notes of the
# tldr corpus, 300 by default):
#  - `velkin roots`, `velkin notes list` and `velkin notes search docker`
#    (warm: the first runs build the walk cache and the index) beside
#    `rg -l -i docker <folder>`, and `velkin roots` beside `true` (the
#    cost of starting any process on this machine), under hyperfine
#    (medians);
#  - how many shared libraries `velkin roots` maps (the loader's own count,
#    LD_DEBUG=files), the program's and the peer build's (BEFORE_BIN).
# The vault is private, reached through a private HOME and configuration
# folder (VELKIN_CORPUS_ROOT names it).
#
# Run: bench/cli_start.sh [BUILD_DIR]   (default: build)
# Environment: VELKIN_CORPUS (the .tar.zst), VELKIN_BIN, BEFORE_BIN (another
# velkin measured beside it, e.g. a build of an older commit), NOTES (300),
# RUNS (hyperfine runs, 30).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
velkin="${VELKIN_BIN:-$build/apps/velkin}"
corpus="${VELKIN_CORPUS:-$root/../shared/corpora/tldr-pages.tar.zst}"
count="${NOTES:-300}"
runs="${RUNS:-30}"
for tool in hyperfine rg true; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
[ -x "$velkin" ] || { echo "missing $velkin: build velkin in $build first" >&2; exit 1; }

scratch="$(mktemp -d /tmp/velkin-bench-start-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
tar --zstd -xf "$corpus" -C "$scratch"
unpacked="$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
folder="$scratch/vault"
mkdir -p "$folder"
# The English pages, where there are any, in a stable order.
mapfile -t notes < <(find "$unpacked" -name '*.md' -path '*/pages/*' | sort)
[ "${#notes[@]}" -gt 0 ] || mapfile -t notes < <(find "$unpacked" -name '*.md' -not -path '*/.*' | sort)
for note in "${notes[@]:0:$count}"; do
  relative="${note#"$unpacked"/}"
  mkdir -p "$folder/$(dirname "$relative")"
  cp "$note" "$folder/$relative"
done
rm -rf "$unpacked"

home="$scratch/home"
mkdir -p "$home/config"
export HOME="$home" XDG_CONFIG_HOME="$home/config" VELKIN_CORPUS_ROOT="$folder"

programs=("$velkin")
[ -n "${BEFORE_BIN:-}" ] && programs+=("$BEFORE_BIN")
libraries() { LD_DEBUG=files "$@" 2>&1 >/dev/null | grep -o 'file=[^ ]*' | sort -u | wc -l; }
commands=()
for program in "${programs[@]}"; do
  "$program" notes list >/dev/null
  "$program" notes search docker >/dev/null
  echo "$program roots maps $(libraries "$program" roots) shared libraries"
  commands+=(-n "$(basename "$program") roots" "$program roots"
             -n "$(basename "$program") notes list" "$program notes list"
             -n "$(basename "$program") notes search docker" "$program notes search docker")
done
echo "on $folder ($(find "$folder" -name '*.md' | wc -l) notes), beside rg"
hyperfine --warmup 3 --runs "$runs" -N "${commands[@]}" -n "rg -l -i docker" "rg -l -i docker $folder" \
  -n "true (a process start)" "$(command -v true)"
