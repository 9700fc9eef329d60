#pragma once
// The small JSON files a vault keeps in its .velkin folder, known by short
// names.
//
//   "settings"   settings.json    per-vault settings (front end, organizer)
//   "views"      views.json       named views
//   "main"       main.json        the hand-arranged Main tree
//   "viewstate"  viewstate.json   the front end's view state
//   "organizer"  organizer.json   the organizer's state
//   "background" background.json  legacy slot
//
// The reading and writing themselves are CorpusStore::dot_read / dot_write;
// where the files go in demo mode is the vault layer's settings_file_path.
// Writers that hold only a vault's root (creating a vault, switching to
// another) write the settings file through the two functions at the end, the
// same way: atomically, never a torn file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/beneath.h"

namespace store {
class CorpusStore;

// The file in .velkin for a name (matched exactly), or
// "unknown settings file: {}".
base::Result<std::string> settings_file_name(std::string_view name);

// The vault's own "secureLocalAi" switch from its settings text: true only
// for a JSON object whose "secureLocalAi" is the boolean true. A read error,
// text that is not JSON, another JSON value, a missing key or a non-boolean
// all keep on-device models away from secure notes.
bool secure_local_ai_setting(const base::Result<std::string>& settings_text);

// Replaces .velkin/settings.json beneath `root` atomically with `text`; the
// .velkin folder must exist. Errors: resolve_in_root's refusals, the atomic
// write's.
base::Status write_vault_settings(const platform::files::RootDir& root, std::string_view text);

// Copies .velkin/settings.json of the vault at `previous` into the vault at
// `next` unless `next` already has one (a settings file that appears
// meanwhile wins, never replaced); nothing to copy is no error. The copy is
// written atomically. Errors: "create {}: {}" (the new .velkin), "carry
// settings: {}".
base::Status carry_vault_settings(const std::filesystem::path& previous, const std::filesystem::path& next);

}  // namespace store
