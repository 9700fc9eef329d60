#pragma once
// The vault's .gitignore lists the paths of secure notes so that version
// control leaves them out. A path is written as a pattern that matches
// exactly that file: characters that .gitignore reads as glob or syntax
// ("[", "]", "*", "?", "!", "\", a leading "#", trailing spaces) are escaped
// with a backslash. An ordinary path is written as it is.
#include <string>
#include <string_view>

namespace corpus {

std::string gitignore_pattern(std::string_view path);

}  // namespace corpus
