#pragma once
// The front end's per-vault settings slots (.velkin/<file>, named as in
// store/settings_files.h) read and written on behalf of the running
// application: the active vault's own files, except that in demo mode the
// "settings" and "viewstate" slots stay with the user's configured vault
// (settings_file_path), so the user's choices are the ones shown and kept
// while the demo vault is open.
//
// The slots are the front end's opaque text: nothing is parsed and the last
// writer wins. The Main tree and the views are shared with outside agents
// and are written only under their revision guard, so their slots refuse a
// plain write; so do the organizer's own state and the legacy slot.
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/corpus_state.h"
#include "vault/registry_file.h"

namespace vault {

inline constexpr std::string_view kMainSlotRefusal = "write .velkin/main.json through corpus_main_write";
inline constexpr std::string_view kViewsSlotRefusal = "write .velkin/views.json through corpus_views_write";
inline constexpr std::string_view kOrganizerSlotRefusal =
    "`organizer` is the daemon's own state \u2014 not writable from the app";
inline constexpr std::string_view kBackgroundSlotRefusal = "the legacy background slot is read-only";

// The slot's text; "{}" for a missing file. The demo-mode file is read as
// UTF-8 text ("read {}: {}" with the slot name and the system's error);
// otherwise the active vault's (CorpusStore::dot_read, under the registry's
// lock): "corpus lock poisoned", "corpus root unavailable: {}",
// "unknown settings file: {}", "read {}: {}".
base::Result<std::string> read_settings_slot(const AppFolders& folders, store::CorpusState& state,
                                             std::string_view name);

// Stores `contents` unchanged. Refused before anything else: the four
// sentences above for "main", "views", "organizer" and "background", and
// "unknown settings file: {}". The demo-mode file: its folder is created
// with its missing ancestors (the system's error text alone on failure),
// then the atomic write. Otherwise CorpusStore::dot_write on the active
// vault, with the vault's write guards.
base::Status write_settings_slot(const AppFolders& folders, store::CorpusState& state, std::string_view name,
                                 std::string_view contents);

}  // namespace vault
