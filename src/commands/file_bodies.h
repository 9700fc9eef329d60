#pragma once
// The vault work behind the front end's file commands that is shared with
// other callers: a file's bytes replaced under its revision, a vault file
// shown in the file manager (the "reveal" link uses it too), and which
// applications of a list are installed.
//
// Failures are the user's sentences: "corpus lock poisoned",
// "corpus root unavailable: {}" (the root id), or the store's own sentence,
// unchanged.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/launcher.h"
#include "store/corpus_state.h"

namespace corpus {

// New bytes for the existing file a wire id names, given as strict Base64
// ("bad file payload: {}" with the decoder's reason, before the registry is
// locked), written when `expected_revision` is the file's current revision
// (ManagedFiles::write_file_bytes_if_revision, under the file's lock file);
// with `backup` the former bytes are kept once as "<name>.bak". Answers the
// new bytes' revision.
base::Result<std::string> corpus_write_file_bytes_inner(CorpusState& state, std::string_view wire_id,
                                                        std::string_view base64, std::optional<bool> backup,
                                                        std::string_view expected_revision);

// The file a wire id names (a note id or a vault-relative path) shown
// selected in the file manager. The registry's lock is held only to find
// the file; "not a file: {}" (the absolute path) unless it is a regular
// file; the launcher's failure is its bare cause.
base::Status corpus_reveal_file_inner(CorpusState& state, std::string_view wire_id, platform::Launcher& launcher);

// The document applications the front end offers to open a file with, in
// the order offered.
inline constexpr std::string_view kOpenWithApps[] = {"Numbers",     "Microsoft Excel", "Microsoft Word", "Pages",
                                                     "LibreOffice", "TextEdit",        "Preview",        "Safari"};

// The next name from `cursor` on (advancing it past the name) that names an
// installed application, or none when the list is used up.
std::optional<std::string_view> find_installed_app(std::span<const std::string_view>& cursor,
                                                   platform::Launcher& launcher);

// Every installed application of the open-with list, in list order.
std::vector<std::string> installed_open_with_apps(platform::Launcher& launcher);

}  // namespace corpus
