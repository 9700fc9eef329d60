#include "search/sharded_build.h"

#include <fmt/core.h>
#include <xapian.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/random.h"
#include "platform/path_ops.h"
#include "search/index_document.h"
#include "search/index_state.h"
#include "search/note_hashes.h"

namespace search {

namespace {

namespace fs = std::filesystem;

// Fewer notes than this per run and a thread costs more than it saves.
constexpr std::size_t kMinRunNotes = 1000;

// A run hands its documents to the disk every so many notes. The engine
// keeps what it has not written in ordered maps; kept small, they stay in
// the caches, and a build of tens of thousands of notes takes less time and
// a fraction of the memory of one large flush (on the tldr pages, flushing
// every 1500 notes rather than every 10000 cut the peak from 240 to 90 MB).
constexpr std::size_t kRunFlushNotes = 1500;

// `dir` without a trailing separator, so that its parent is the folder it
// stands in.
fs::path without_trailing_separator(const fs::path& dir) { return dir.has_filename() ? dir : dir.parent_path(); }

// Removes build folders that a stopped process left beside `dir`. Only a
// holder of the writer lock builds, so none of them is in use (a process
// that has just swapped its build in may still be removing its own; either
// removal may then fail, which is harmless).
void remove_left_behind(const fs::path& dir) {
  const std::string prefix = build_folder_prefix(dir);
  std::error_code ec;
  for (const fs::directory_entry& entry : platform::files::folder_entries(dir.parent_path(), ec)) {
    if (entry.path().filename().string().starts_with(prefix)) {
      std::error_code ignored;
      platform::files::remove_all(entry.path(), ignored);
    }
  }
}

// Removes the build folder on every way out.
struct BuildFolder {
  fs::path path;
  ~BuildFolder() {
    std::error_code ignored;
    platform::files::remove_all(path, ignored);
  }
};

// Indexes notes[from, to) into a new database at `path`; the error text, if
// any.
std::string build_run(const fs::path& path, const std::vector<ShardNote>& notes, std::size_t from, std::size_t to) {
  try {
    Xapian::WritableDatabase run(path.string(), Xapian::DB_CREATE | Xapian::DB_BACKEND_GLASS | Xapian::DB_NO_SYNC);
    for (std::size_t i = from; i < to; ++i) {
      run.add_document(build_document(*notes[i].note, notes[i].hash));
      if ((i - from + 1) % kRunFlushNotes == 0) run.commit();
    }
    run.commit();
    run.close();
  } catch (const Xapian::Error& error) {
    return describe_error(error);
  } catch (const std::exception& error) {
    return error.what();
  }
  return {};
}

}  // namespace

std::string build_folder_prefix(const fs::path& dir) {
  std::string prefix = ".";
  prefix += without_trailing_separator(dir).filename().string();
  prefix += ".build-";
  return prefix;
}

base::Status build_sharded(const fs::path& given, const std::vector<ShardNote>& notes, unsigned threads) {
  const fs::path dir = without_trailing_separator(given);
  remove_left_behind(dir);
  BuildFolder build{dir.parent_path() / (build_folder_prefix(dir) + base::random_alnum(10))};
  std::error_code ec;
  platform::files::create_directory(build.path, ec);
  if (ec) return base::fail(fmt::format("search add: {}", ec.message()));

  const std::size_t runs =
      std::clamp<std::size_t>(notes.size() / kMinRunNotes, 1, std::max(1u, threads));
  const std::size_t per = (notes.size() + runs - 1) / runs;
  std::vector<std::string> errors(runs);
  std::vector<fs::path> paths;
  for (std::size_t r = 0; r < runs; ++r) paths.push_back(build.path / fmt::format("run-{}", r));
  {
    std::vector<std::jthread> pool;
    for (std::size_t r = 1; r < runs; ++r) {
      pool.emplace_back([&, r] { errors[r] = build_run(paths[r], notes, r * per, std::min(notes.size(), (r + 1) * per)); });
    }
    errors[0] = build_run(paths[0], notes, 0, std::min(notes.size(), per));
  }
  for (const std::string& error : errors) {
    if (!error.empty()) return base::fail(fmt::format("search add: {}", error));
  }

  const fs::path whole = build.path / "index";
  try {
    Xapian::Database all;
    for (const fs::path& path : paths) all.add_database(Xapian::Database(path.string(), Xapian::DB_BACKEND_GLASS));
    // Documents are renumbered run after run, so the numbers follow the notes.
    all.compact(whole.string(), Xapian::Compactor::FULLER);
    all.close();
    Xapian::WritableDatabase writer(whole.string(), Xapian::DB_OPEN | Xapian::DB_BACKEND_GLASS);
    writer.set_metadata(std::string(kNoteHashesKey),
                        encode_note_hashes(writer.get_revision() + 1, notes.size(), [&](auto&& put) {
                          for (const ShardNote& shard_note : notes) put(shard_note.note->id, shard_note.hash);
                        }));
    writer.commit();
    writer.close();
  } catch (const Xapian::Error& error) {
    return base::fail(fmt::format("search commit: {}", describe_error(error)));
  } catch (const std::exception& error) {
    return base::fail(fmt::format("search commit: {}", error.what()));
  }
  if (auto stamped = write_stamp(whole); !stamped) return base::fail(fmt::format("search commit: {}", stamped.error()));

  // The empty index steps aside and the new one takes its name. Should the
  // second rename fail, the empty index goes back; should that fail too, the
  // folder is missing and the next open creates it afresh.
  const fs::path aside = build.path / "replaced";
  platform::files::rename(dir, aside, ec);
  if (ec) return base::fail(fmt::format("search commit: {}", ec.message()));
  platform::files::rename(whole, dir, ec);
  if (ec) {
    std::error_code ignored;
    platform::files::rename(aside, dir, ignored);
    return base::fail(fmt::format("search commit: {}", ec.message()));
  }
  return {};
}

}  // namespace search
