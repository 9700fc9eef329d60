#pragma once
// The small JSON files a vault keeps in its .velkin folder, known by short
// names, and the front-matter fields the organizer (the filer) may write.
//
//   "settings"   settings.json    per-vault settings (front end, organizer)
//   "views"      views.json       named views
//   "main"       main.json        the hand-arranged Main tree
//   "viewstate"  viewstate.json   the front end's view state
//   "organizer"  organizer.json   the organizer's state
//   "background" background.json  legacy slot
//
// The reading and writing themselves are CorpusStore::dot_read / dot_write.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vault/registry_file.h"

namespace corpus {
class CorpusStore;

// The file in .velkin for a name (matched exactly), or
// "unknown settings file: {}".
base::Result<std::string> settings_file_name(std::string_view name);

// Front-matter keys set_ai_field writes.
inline constexpr std::array<std::string_view, 9> kFilerWritableFields = {
    "summary", "tags", "links", "anchors", "area", "filed_by", "filed_at", "suggested_area", "area_confidence"};

// The vault's own "secureLocalAi" switch from its settings text: true only
// for a JSON object whose "secureLocalAi" is the boolean true. A read error,
// text that is not JSON, another JSON value, a missing key or a non-boolean
// all keep on-device models away from secure notes.
bool secure_local_ai_setting(const base::Result<std::string>& settings_text);

// Where "settings" and "viewstate" live while the application runs in demo
// mode (the file "demo.on" in the configuration folder): the .velkin folder
// of the user's own vault, as recorded in corpus.json (or its backup
// corpus.json.bak). None outside demo mode, for other names, or when the
// registry file cannot be read: the active vault's own file is used then.
std::optional<std::filesystem::path> settings_file_path(const AppFolders& folders, std::string_view name);
std::optional<std::filesystem::path> settings_file_path(std::string_view name);

// The next area folder in a listing of a vault's wiki/ folder: a real
// folder (not a link) whose name is UTF-8, does not begin with "." or "_",
// and is not "Templates". Entries that cannot be read are skipped. None at
// the end.
std::optional<std::string> next_dir_entry(std::filesystem::directory_iterator& listing);

}  // namespace corpus
