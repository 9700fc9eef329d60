#pragma once
// The agent's view of one vault root: opening a root of the headless
// configuration afresh as a vault store, turning the ids agents pass in into
// ids inside that root, and the ids handed back into wire ids
// ("<rootId>:<id>" for a connected root, bare in the default root).
//
// Nothing is cached: every operation reads the configuration and opens the
// root again, so a change made between two calls is always seen.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/corpus_store.h"
#include "store/note_meta.h"
#include "workspace/headless_config.h"
#include "workspace/records.h"

namespace workspace {

// A vault store opened for one entry of the headless configuration.
struct OpenRoot {
  HeadlessRoot entry;
  store::CorpusStore store;

  const std::string& id() const { return entry.id; }
  // Decides every default-versus-connected distinction (not the id).
  bool is_default() const { return entry.is_default; }
};

// "Velkin root is unavailable: {}" when the entry's path is not an existing
// folder; otherwise the store opened with the entry's read-only flag (its
// own failure unchanged).
base::Result<OpenRoot> open_root_entry(const HeadlessRoot& entry);

// The configured root with exactly this id ("default" when none is named):
// the configuration's failure, "unknown Velkin root: {}", or the opening's.
base::Result<OpenRoot> open_root(const std::optional<std::string>& root_id, const HeadlessEnvironment& env);

// A reference an agent passed, in the root it names.
struct ResolvedItem {
  OpenRoot root;
  std::string id;  // inside that root
};

// With an explicit root: that root and local_item_id. Without: a reference
// without ":" or beginning "main:" is taken whole in the default root; a
// prefix naming a configured root selects it and the rest is the id; any
// other prefix is taken whole in the default root.
base::Result<ResolvedItem> resolve_item(std::string_view reference, const std::optional<std::string>& root_id,
                                        const HeadlessEnvironment& env);

// A connected root strips its own "<rootId>:" prefix. The default root
// refuses a wire id of another configured root with
// "{} belongs to root {}, not default"; anything else is used unchanged.
base::Result<std::string> local_item_id(const OpenRoot& root, std::string_view wire_id,
                                        const HeadlessEnvironment& env);

// "<rootId>:<id>" in a connected root; empty ids stay empty; unchanged in the
// default root.
std::string qualify_id_for_root(const OpenRoot& root, std::string_view id);
// The listing records with their ids qualify_id_for_root'd.
NoteMetaRecord qualify_for_root(const OpenRoot& root, store::NoteMeta meta);
FolderMetaRecord qualify_folder_for_root(const OpenRoot& root, store::FolderMeta folder);

// "velkin://open?id={}&kind={}" with the id percent-encoded; none when not
// available (items of connected roots), or when the id holds a backslash, a
// ".." segment or a control character.
std::optional<std::string> deep_link(bool available, std::string_view id, std::string_view kind);

}  // namespace workspace
