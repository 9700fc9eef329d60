#pragma once
// The vault's .gitignore lists the paths of secure notes so that version
// control leaves them out. A path is written as a pattern that matches
// exactly that file: characters that .gitignore reads as glob or syntax
// ("[", "]", "*", "?", "!", "\", a leading "#", trailing spaces) are escaped
// with a backslash. An ordinary path is written as it is.
//
// The store owns the file: every line added to it goes through
// gitignore_add here (or Notes::gitignore_add, which uses the same steps), so
// each writer escapes its pattern and holds the ignore file's lock file.
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/beneath.h"

namespace corpus {

std::string gitignore_pattern(std::string_view path);

// Lists the vault-relative path `entry` in the .gitignore beneath `root`
// once, as its pattern, under the ignore file's lock (waits measured on
// `clock`); a file that is not there is made. For writers that hold the
// vault's root but not an open store (a note written into a contract vault).
// Errors: "a path with a line break cannot be listed in .gitignore: {}",
// resolve_in_root's refusals (a .gitignore that is a link among them), the
// lock's sentences, "couldn't read the existing file: {}" (an unreadable or
// non-UTF-8 file, which is never replaced) and the atomic write's.
base::Status gitignore_add(const fsutil::RootDir& root, std::string_view entry, base::Clock& clock);

}  // namespace corpus
