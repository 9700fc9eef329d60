#!/usr/bin/env bash
# The headless command line on a warm vault, whole processes, next to ripgrep
# in the same run, on the tldr corpus (38k notes):
#  - `velkin notes list`, `velkin notes search docker --limit 20` and
#    `rg -l -i docker <folder>` under hyperfine (medians, with warm-up runs
#    so that the vault's walk cache and search index exist and the page cache
#    is warm);
#  - the peak resident memory of each (/usr/bin/time -v), the medians of a
#    few runs.
# The vault is a private copy of the corpus, reached through a private HOME
# and configuration folder (VELKIN_CORPUS_ROOT names it), so no real
# settings are read or changed.
#
# Run: bench/cli_warm.sh [BUILD_DIR]   (default: build, the Release tree scripts/run makes)
# Environment: VELKIN_CORPUS (the .tar.zst), CORPUS_DIR (an unpacked copy to
# use instead; it gets a .velkin folder), VELKIN_BIN (another velkin to
# measure, e.g. an older build), RUNS (hyperfine runs, 10), MEMORY_RUNS (5),
# EXPORT (a file for hyperfine's JSON).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
build="${1:-$root/build}"
velkin="${VELKIN_BIN:-$build/apps/velkin}"
corpus="${VELKIN_CORPUS:-$root/../shared/corpora/tldr-pages.tar.zst}"
runs="${RUNS:-10}"
memory_runs="${MEMORY_RUNS:-5}"
need_tools hyperfine rg /usr/bin/time
if [ ! -x "$velkin" ]; then
  echo "missing $velkin: build velkin in $build first" >&2
  exit 1
fi

scratch="$(mktemp -d /tmp/velkin-bench-cli-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
if [ -n "${CORPUS_DIR:-}" ]; then
  folder="$CORPUS_DIR"
else
  if [ ! -f "$corpus" ]; then
    echo "missing corpus $corpus (set VELKIN_CORPUS or CORPUS_DIR)" >&2
    exit 1
  fi
  tar --zstd -xf "$corpus" -C "$scratch"
  folder="$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
fi
notes="$(find "$folder" -name '*.md' -not -path '*/.*' | wc -l)"

home="$scratch/home"
mkdir -p "$home/config"
export HOME="$home" XDG_CONFIG_HOME="$home/config" VELKIN_CORPUS_ROOT="$folder"

list=("$velkin" notes list)
search=("$velkin" notes search docker --limit 20)
grep_peer=(rg -l -i docker "$folder")

# The first runs build the walk cache and the search index; their exit
# status must be 0 for the figures to mean anything.
"${list[@]}" >/dev/null
"${search[@]}" >/dev/null

quote() { printf '%q ' "$@"; }
echo "velkin notes list / notes search on $folder ($notes notes), beside rg"
hyperfine_args=(--warmup 3 --runs "$runs" -N)
if [ -n "${EXPORT:-}" ]; then hyperfine_args+=(--export-json "$EXPORT"); fi
hyperfine "${hyperfine_args[@]}" \
  -n "velkin notes list" "$(quote "${list[@]}")" \
  -n "velkin notes search docker --limit 20" "$(quote "${search[@]}")" \
  -n "rg -l -i docker" "$(quote "${grep_peer[@]}")"

median() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
peak_kb() {
  for _ in $(seq 1 "$memory_runs"); do
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
  done | median
}
echo
echo "peak resident memory (median of $memory_runs runs)"
printf '  %-40s %8s KB\n' "velkin notes list" "$(peak_kb "${list[@]}")"
printf '  %-40s %8s KB\n' "velkin notes search docker --limit 20" "$(peak_kb "${search[@]}")"
printf '  %-40s %8s KB\n' "rg -l -i docker" "$(peak_kb "${grep_peer[@]}")"
