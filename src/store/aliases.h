#pragma once
// Aliases: other names under which a note is found. Kept in the block line
// "aliases: [...]" (a compact JSON array of strings when the store writes it),
// compared ASCII case-insensitively, each trimmed and non-empty when added.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/front_matter.h"

namespace store {

// The list of the first block line whose exact key is "aliases": a JSON array
// of strings as it is, else the value without one pair of brackets, split at
// ",", each piece trimmed of white space and then of surrounding quotes, empty
// pieces dropped.
std::vector<std::string> frontmatter_aliases(const std::vector<std::string>& lines);

// The file stem without the note id's tail: when the stem ends with "-" and
// the id's last six characters lower-cased, and is longer than that ending.
std::optional<std::string> stem_without_id_tail(std::string_view stem, std::string_view note_id);

// The aliases a listing shows: the block's, then the path's file stem, the
// title's slug and the stem without its id tail, each when new.
std::vector<std::string> note_aliases(const std::filesystem::path& note_path, std::string_view title,
                                      std::string_view note_id, const std::vector<std::string>& lines);

// Rewrites the block's aliases line when a write changes the title or the
// file no longer follows it: keeps the old title (and its slug) when the new
// title is unrelated, keeps the file stem unless it is a default name or just
// the old title's slug of a retitle that only extended or shortened it, and
// adds the stem without its id tail. The new line goes first among the kept
// lines; an empty list removes the line. Fails only with the JSON writer's text.
base::Status maintain_aliases(NoteFrontmatter& frontmatter, const std::filesystem::path& note_path,
                              std::string_view old_title, std::string_view new_title, std::string_view note_id);

}  // namespace store
