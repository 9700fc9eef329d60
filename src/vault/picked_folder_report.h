#pragma once
// What a folder the user picked holds, shown before it becomes a vault or is
// copied into one: its kind (a contract vault, an empty folder, or any other
// folder), what it looks like to the user (this application's vault,
// another editor's vault, a Markdown folder), how many Markdown files, other
// files and sub-folders lie below it, and warnings. The inspection only
// reads.
//
// Counts cover the whole tree except entries whose names begin with "."
// (neither counted nor entered: .git, .obsidian and .velkin stay out of the
// walk) and symbolic links (never followed; counted for a warning only).
// Sockets, pipes and devices are ignored.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace vault::inspect {

struct InspectReport {
  std::string path;    // canonical, invalid UTF-8 replaced
  std::string label;   // the folder's own name, or "Notes"
  std::string kind;    // "tavrin", "empty" or "markdown"
  std::string source;  // "Velkin vault", "Obsidian vault", "ZenNotes vault" or "Markdown folder"
  std::uint64_t markdown_files = 0;  // regular files whose extension is exactly "md"
  std::uint64_t other_files = 0;
  std::uint64_t folders = 0;  // at any depth
  std::vector<std::string> warnings;

  bool operator==(const InspectReport&) const = default;
};

inline constexpr std::string_view kChooseExistingFolder = "Choose an existing folder.";
inline constexpr std::string_view kEmptyFolderWarning =
    "This folder is empty. Go back and choose Create a new vault instead.";
inline constexpr std::string_view kNoMarkdownWarning =
    "No Markdown files were found; other supported files will still appear.";

// {path, label, kind, source, markdownFiles, otherFiles, folders, warnings}
// in that order.
base::OrderedJson to_json(const InspectReport& report);

// Errors: kChooseExistingFolder (not a folder, links followed), "open {}:
// {}" (the path as given, when it cannot be canonicalised), "read {}: {}"
// (the root or any folder below it cannot be listed). No partial report.
base::Result<InspectReport> inspect_vault_path(const std::filesystem::path& path);

// Whether the vault's .velkin/settings.json switches the Librarian on: the
// boolean `brainEnabled` of a JSON object; true when the file is missing, is
// not JSON, or holds no such boolean; false when it exists but cannot be read.
bool read_vault_brain_enabled(const std::filesystem::path& root);

}  // namespace vault::inspect
