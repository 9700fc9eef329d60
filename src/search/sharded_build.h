#pragma once
// The first build of a large index, made on several threads: the notes are
// split into consecutive runs, each run is indexed into a database of its own
// on its own thread, and the runs are compacted into one index whose
// documents are numbered in the order of the notes. It holds the same
// documents under the same numbers as one writer adding the notes one by one
// into an empty index, so every query answers alike; compaction also fills
// the engine's blocks, which keeps the index small.
//
// The build happens in a new folder beside the index folder, with the stamp
// and the id → hash record written; only then is the index folder, whose
// index must be empty, swapped for it. A failure or a crash leaves either the
// empty index or the whole new one in place; a build folder left behind by a
// crash is removed by the next build.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "search/index_schema.h"

namespace search {

struct ShardNote {
  const NoteText* note;
  std::uint64_t hash;
};

// Makes `dir` an index of `notes` (ids all different), built on at most
// `threads` threads. The caller holds the engine's writer lock on `dir`.
// Errors: "search add: {}" (building the runs), "search commit: {}"
// (compacting, recording, putting the index in place).
base::Status build_sharded(const std::filesystem::path& dir, const std::vector<ShardNote>& notes, unsigned threads);

// The prefix of the build folders beside `dir`.
std::string build_folder_prefix(const std::filesystem::path& dir);

}  // namespace search
