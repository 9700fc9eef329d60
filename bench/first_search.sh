#!/usr/bin/env bash
# The first search of a fresh vault (no .velkin folder: the walk, every
# note read, the whole index built), whole processes, on the tldr corpus
# (38k notes), beside the peer in the same run: the sqlite3 shell reading
# the same Markdown files (its fsdir table) into one FTS5 table, a full
# build of an equivalent index from the same folder.
#  - `velkin notes search docker --limit 20` and the sqlite3 build under
#    hyperfine, each run on a vault made fresh again (--prepare removes
#    .velkin, or the database);
#  - the peak resident memory of each (/usr/bin/time -v), the median of a
#    few runs.
# The vault is a private copy of the corpus, reached through a private HOME
# and configuration folder (VELKIN_CORPUS_ROOT names it).
#
# Run: bench/first_search.sh [BUILD_DIR]   (default: build)
# Environment: VELKIN_CORPUS (the .tar.zst), VELKIN_BIN (another velkin to
# measure), RUNS (hyperfine runs, 5), MEMORY_RUNS (3).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=bench/lib.sh
source "$root/bench/lib.sh"
build="${1:-$root/build}"
velkin="${VELKIN_BIN:-$build/apps/velkin}"
corpus="${VELKIN_CORPUS:-$root/../shared/corpora/tldr-pages.tar.zst}"
runs="${RUNS:-5}"
memory_runs="${MEMORY_RUNS:-3}"
need_tools hyperfine sqlite3 /usr/bin/time
if [ ! -x "$velkin" ]; then
  echo "missing $velkin: build velkin in $build first" >&2
  exit 1
fi
if [ ! -f "$corpus" ]; then
  echo "missing corpus $corpus (set VELKIN_CORPUS)" >&2
  exit 1
fi

scratch="$(mktemp -d /tmp/velkin-bench-first-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
tar --zstd -xf "$corpus" -C "$scratch"
folder="$(find "$scratch" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
notes="$(find "$folder" -name '*.md' | wc -l)"
db="$scratch/peer.db"

home="$scratch/home"
mkdir -p "$home/config"
export HOME="$home" XDG_CONFIG_HOME="$home/config" VELKIN_CORPUS_ROOT="$folder"

search=("$velkin" notes search docker --limit 20)
sql="$scratch/peer.sql"
cat >"$sql" <<SQL
CREATE VIRTUAL TABLE notes USING fts5(id UNINDEXED, body);
INSERT INTO notes SELECT name, data FROM fsdir('$folder') WHERE name LIKE '%.md';
SQL
peer=(sqlite3 "$db" ".read $sql")
fresh_vault="rm -rf $(printf '%q' "$folder/.velkin")"
fresh_db="rm -f $(printf '%q' "$db")"

# Once each, to check that both work.
"${search[@]}" >/dev/null
"${peer[@]}"
rm -rf "$folder/.velkin" "$db"

quote() { printf '%q ' "$@"; }
echo "first search of a fresh vault on $folder ($notes notes), beside an FTS5 build of the same files"
hyperfine --runs "$runs" -N \
  --prepare "$fresh_vault" -n "velkin notes search docker --limit 20 (fresh vault)" "$(quote "${search[@]}")" \
  --prepare "$fresh_db" -n "sqlite3 FTS5 build from the files" "$(quote "${peer[@]}")"

median() { sort -n | awk '{v[NR]=$1} END {if (NR==0) print "nan"; else if (NR%2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
peak_kb() {
  local reset="$1"
  shift
  for _ in $(seq 1 "$memory_runs"); do
    bash -c "$reset"
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
  done | median
}
echo
echo "peak resident memory (median of $memory_runs runs)"
echo "velkin first search: $(peak_kb "$fresh_vault" "${search[@]}") KB"
echo "sqlite3 FTS5 build:  $(peak_kb "$fresh_db" "${peer[@]}") KB"
