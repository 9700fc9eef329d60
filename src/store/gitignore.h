#pragma once
// The vault's .gitignore lists the paths of secure notes so that version
// control leaves them out. A path is written as a pattern that matches
// exactly that file: characters that .gitignore reads as glob or syntax
// ("[", "]", "*", "?", "!", "\", a leading "#", trailing spaces) are escaped
// with a backslash. An ordinary path is written as it is.
//
// The store owns the file: every line added to it goes through
// gitignore_add here (or Notes::gitignore_add, which uses the same steps), or
// gitignore_ensure_lines for the fixed lines a new vault starts with, so each
// writer holds the ignore file's lock file (and escapes a note's path).
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "platform/beneath.h"

namespace store {

std::string gitignore_pattern(std::string_view path);

// Lists the vault-relative path `entry` in the .gitignore beneath `root`
// once, as its pattern, under the ignore file's lock (waits measured on
// `clock`); a file that is not there is made. For writers that hold the
// vault's root but not an open store (a note written into a contract vault).
// Errors: "a path with a line break cannot be listed in .gitignore: {}",
// resolve_in_root's refusals (a .gitignore that is a link among them), the
// lock's sentences, "couldn't read the existing file: {}" (an unreadable or
// non-UTF-8 file, which is never replaced) and the atomic write's.
base::Status gitignore_add(const platform::files::RootDir& root, std::string_view entry, base::Clock& clock);

// The ignore file's text holding `lines` (each a whole line, compared exactly
// with the file's lines, a trailing "\r" aside): every line of `existing` is
// kept as it is, and each wanted line it lacks is appended in order, after a
// line break when the text does not end with one.
std::string gitignore_with_lines(std::string_view existing, std::span<const std::string_view> lines);

// Makes the .gitignore beneath `root` hold `lines` (gitignore_with_lines)
// under the ignore file's lock (waits measured on `clock`). A missing file is
// made; a file that cannot be read counts as empty. Errors: resolve_in_root's
// refusals, the lock's sentences and the atomic write's.
base::Status gitignore_ensure_lines(const platform::files::RootDir& root, std::span<const std::string_view> lines,
                                    base::Clock& clock);

}  // namespace store
