#pragma once
// What every listing derives from a note's text and path: its title, the
// plain text of a Markdown line, the snippet, the title slug that names its
// file, default names, file stems and free note names.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace store {

inline constexpr std::string_view kUntitled = "Untitled";
inline constexpr std::size_t kSnippetChars = 140;
inline constexpr std::size_t kSlugChars = 60;

// The plain text of the first level-one heading ("#" then white space) whose
// text is not empty; else of the first line with any plain text; else
// "Untitled". Never empty.
std::string derive_title(std::string_view body);

// A Markdown line without heading marks, one quote mark, list and check-box
// prefixes (repeated until nothing changes), with images replaced by their
// text (or "Image"), links by their text, "*", "_" and "`" removed, trimmed.
std::string plain_title_text(std::string_view line);

// The plain text of the lines after the title's line (HTML comments removed,
// empty results dropped), joined with spaces, at most 140 characters.
std::string note_snippet(std::string_view body);

// Lower-case letters and digits, every other run of characters one "-",
// at most 60 characters, no trailing "-"; "untitled" when nothing is left.
std::string title_slug(std::string_view title);

// "untitled" or "untitled (N)", trimmed and case-insensitive.
bool is_untitled_name(std::string_view name);

// The last component without its last extension (".hidden" stays whole);
// the path itself when the last component is not a plain name.
std::string file_stem_title(const std::filesystem::path& path);

// The first free vault-relative path for a note file named `name` in
// `folder` (empty for the root): "folder/name", then "folder/stem (2).ext",
// "(3)" and so on. A candidate is free when nothing is there (checked without
// following a symbolic link) or when it is the note's own current path.
std::string unique_note_path(const std::filesystem::path& root, std::string_view folder, std::string_view name,
                             std::optional<std::string_view> own_rel = std::nullopt);

}  // namespace store
