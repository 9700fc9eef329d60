#pragma once
// File paths out of the texts that drags and the clipboard carry on the
// Linux desktop: "text/uri-list" (RFC 2483: one URI per line, CR LF or LF,
// "#" lines are comments) and the file managers' "x-special/gnome-copied-files"
// (a first line "copy" or "cut", then one URI per line). Pure text work, no
// GTK, so it is tested on its own.
//
// Only local file URIs give a path: "file:///abs/path" or
// "file://localhost/abs/path" (or "file:/abs/path"), percent-escapes
// decoded into bytes. Other schemes, other hosts, malformed escapes, an
// escaped "/" or NUL, and a query or fragment give none.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

std::optional<std::string> file_path_from_uri(std::string_view uri);

// The paths of the list's file URIs, in order; other entries are left out.
std::vector<std::string> file_paths_from_uri_list(std::string_view text);

// The paths of the copied files, in order; empty when the text is not in
// that format.
std::vector<std::string> file_paths_from_copied_files(std::string_view text);

}  // namespace desktop
