#pragma once
// The contract marker tavrin.json at a vault's root: testing it, finding a
// copy that another program moved into an asset folder, and restoring it from
// that copy or from the backup .velkin/tavrin.json (a byte copy of the marker
// that every repair pass keeps current), and writing a marker whole.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/beneath.h"
#include "platform/file_system.h"

namespace vault::inspect {

// The folder's tavrin.json is a valid marker; links are followed, so a link
// to a valid marker counts.
bool is_tavrin_vault(const std::filesystem::path& folder);

// The path is a regular file (a symbolic link never is) holding a valid marker.
bool is_tavrin_marker_file(const std::filesystem::path& file);

// The first of assets, attachements, _assets that is a real folder (not a
// link) holding a marker file.
std::optional<std::filesystem::path> find_misplaced_marker(const std::filesystem::path& folder);

// True only when nothing exists at <folder>/tavrin.json but a marker can be
// restored, from a misplaced copy or from the backup. Only reads.
bool has_tavrin_marker(const std::filesystem::path& folder);

// Best-effort repair. The failure, if any, is written to `notices` as
// "[velkin] vault marker heal skipped: {}" and goes no further: opening a
// vault never fails because its marker could not be mended.
void heal_tavrin_marker(const std::filesystem::path& folder);
void heal_tavrin_marker(const std::filesystem::path& folder, std::ostream& notices);

// The repair itself, returning its failure sentence.
base::Status try_heal_tavrin_marker(const std::filesystem::path& folder);

// Replaces tavrin.json at the root held by `dir` with `text` atomically,
// under the marker's lock file (waits measured on `clock`); the lock file and
// the write go through `fs`. Only a valid marker is written. Errors:
// "tavrin.json: not a valid contract marker", lock texts, the atomic write's.
base::Status write_tavrin_marker(const platform::files::RootDir& dir, std::string_view text,
                                 base::Clock& clock = base::real_clock(),
                                 platform::files::FileSystem& fs = platform::files::real_file_system());

// Records this application in the marker's "apps" (role "chat-system", the
// time it connected) unless it is there, under the marker's lock file; the
// rest of the marker is kept. Errors: the read's, "tavrin.json is not a JSON
// object", the parser's, the atomic write's.
base::Status record_app_in_marker(const std::filesystem::path& folder);

}  // namespace vault::inspect
