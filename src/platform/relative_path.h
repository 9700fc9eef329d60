#pragma once
// The one splitter of vault-relative path texts. Every reader of a path a
// client or a file names goes through it, so the refusals that keep a path
// inside its root are stated once: ".." and NUL are refused by every caller;
// callers choose how strict to be about the rest.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

struct RelativePathRules {
  // A leading "/" and a leading "." component are refused: the path names
  // its start explicitly. When false they are dropped like any empty or "."
  // piece.
  bool refuse_explicit_start = true;
  // Characters refused anywhere in the text, beyond NUL.
  std::string_view refused_characters = {};
};

// `rel` split at "/": empty and "." pieces dropped; none for a ".." piece, a
// NUL byte, a refused character, or (when the rules say so) an explicit
// start. The pieces view `rel`.
std::optional<std::vector<std::string_view>> split_relative(std::string_view rel,
                                                            const RelativePathRules& rules = {});

// Whether a piece of the text between slashes is "..": a path that climbs out
// of the folder it starts in.
bool has_dot_dot_piece(std::string_view rel);

// `rel` normalised: components joined by "/" ("a//b", "a/./b" and a trailing
// "/" normalise; "" stays ""); none for a leading "/", a leading "."
// component, ".." anywhere, or a NUL byte.
std::optional<std::string> normalise_relative(std::string_view rel);

}  // namespace platform::files
