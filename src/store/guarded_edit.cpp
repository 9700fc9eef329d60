/*
 * Runs one edit of a file under its lock: an optional read, an optional check, then apply, whose
 * Change decides what is written. The lock moves into the returned Edited, so the caller keeps it
 * for as long as it keeps that result, while an error return lets it go. The functions after
 * guarded_edit build ready-made steps: the readers differ in which failures count as nothing
 * found, and the checks judge what the reader handed over.
 */
#include "store/guarded_edit.h"

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/readers.h"
#include "store/revision.h"

namespace store {

base::Outcome<Edited> guarded_edit(const platform::files::BeneathPath& place, base::Clock& clock,
                                   const EditSteps& steps, platform::files::FileSystem& fs) {
  // Taken before the read, so no other writer that honours the lock can change the file between
  // the check and the write.
  auto lock = platform::files::acquire_file_lock(place, clock, fs);
  if (!lock) return base::fail(std::move(lock.error()));
  Found found;
  if (steps.read) {
    auto read = steps.read(place);
    if (!read) return std::unexpected(std::move(read.error()));
    found = std::move(*read);
  }
  if (steps.check) {
    // Runs before apply, which may alter found, so the check judges the content as it was read.
    if (auto checked = steps.check(found); !checked) return std::unexpected(std::move(checked.error()));
  }
  auto change = steps.apply(found);
  if (!change) return std::unexpected(std::move(change.error()));

  Edited edited{.written = false, .revision = std::nullopt, .lock = std::move(*lock)};
  // A done change may name another file as the one written; the read-back then follows it there.
  const platform::files::BeneathPath* written_at = &place;
  switch (change->kind()) {
    // Returns with written false and no revision, skipping both before_write and read_back.
    case Change::Kind::keep:
      return edited;
    case Change::Kind::replace: {
      // Called only once apply has succeeded and a write is due; a done change skips it.
      if (steps.before_write) steps.before_write();
      auto written = platform::files::write_atomic(place, change->bytes(), steps.temp_prefix, fs);
      if (!written) return base::fail(std::move(written.error()));
      break;
    }
    case Change::Kind::create: {
      if (steps.before_write) steps.before_write();
      auto written = platform::files::write_atomic_new(place, change->bytes(), steps.temp_prefix, fs);
      if (!written) return base::fail(std::move(written.error()));
      // A taken name arrives as a successful outcome, not as an error, so it has to be turned into
      // a conflict here.
      if (*written == platform::files::RenameOutcome::target_exists) {
        return base::fail(base::ErrorCode::conflict, fmt::format("already exists: {}", place.absolute().string()));
      }
      break;
    }
    case Change::Kind::remove: {
      if (steps.before_write) steps.before_write();
      if (auto removed = platform::files::remove_file(place); !removed) {
        return base::fail(base::system_error_text(removed.error()));
      }
      // Nothing is left to hash or read back, so a removal returns without a revision.
      edited.written = true;
      return edited;
    }
    case Change::Kind::done:
      if (change->at()) written_at = &*change->at();
      break;
  }
  edited.written = true;
  // A done change gets a revision only through read_back.
  if (change->kind() != Change::Kind::done) edited.revision = revision_of(change->bytes());
  // Being set switches the read-back on, and the revision then comes from the bytes on disk. A
  // failure here is returned although the file has already been written.
  if (steps.read_back) {
    auto saved = platform::files::read_file_bytes(*written_at);
    if (!saved) return base::fail(steps.read_back(saved.error()));
    edited.revision = revision_of(*saved);
  }
  return edited;
}

// A missing file is a failure for this reader, described like any other.
ReadStep read_bytes(ReadFailure describe) {
  return [describe = std::move(describe)](const platform::files::BeneathPath& place) -> base::Outcome<Found> {
    auto bytes = platform::files::read_file_bytes(place);
    if (!bytes) return base::fail(describe(bytes.error()));
    return Found(std::move(*bytes));
  };
}

ReadStep read_bytes_or_none(ReadFailure describe) {
  return [describe = std::move(describe)](const platform::files::BeneathPath& place) -> base::Outcome<Found> {
    auto bytes = platform::files::read_file_bytes(place);
    if (!bytes) {
      // Only a missing file counts as nothing found; a permission error, for example, still stops
      // the edit.
      if (bytes.error() == std::errc::no_such_file_or_directory) return Found();
      return base::fail(describe(bytes.error()));
    }
    return Found(std::move(*bytes));
  };
}

ReadStep read_if_readable() {
  return [](const platform::files::BeneathPath& place) -> base::Outcome<Found> {
    auto bytes = platform::files::read_file_bytes(place);
    if (!bytes) return Found();
    return Found(std::move(*bytes));
  };
}

ReadStep read_existing() {
  return [](const platform::files::BeneathPath& place) -> base::Outcome<Found> { return read_existing_text(place); };
}

CheckStep revision_matches(std::string expected) {
  return [expected = std::move(expected)](const Found& found) -> base::Outcome<void> {
    // Nothing found is compared as empty text, so a missing file and an empty one are judged
    // alike.
    return verify_revision(expected, found ? std::string_view(*found) : std::string_view());
  };
}

CheckStep utf8_or(std::string sentence) {
  return [sentence = std::move(sentence)](const Found& found) -> base::Outcome<void> {
    // Nothing found passes, as there are no bytes to judge.
    if (found && !base::is_valid_utf8(*found)) return base::fail(sentence);
    return {};
  };
}

}  // namespace store
