#pragma once
// The small part of the agent's view of a vault that queries, board edits and
// open requests stand on: opening a configured root, turning a reference into
// an id inside its root, the remote read test that decides which notes agents
// may see, the item deep link, and placing a reference in Main.
//
// These are interim forms kept in their own namespace: the full item
// interface (listing, search, the tree filter) and the Main operations live
// beside them and take their place when both are in the tree.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/corpus_store.h"
#include "workspace/headless_config.h"

namespace workspace::interim {

// A vault store opened for one entry of the headless configuration.
struct OpenRoot {
  HeadlessRoot entry;
  corpus::CorpusStore store;

  bool is_default() const { return entry.is_default; }
  const std::string& id() const { return entry.id; }
};

// "Velkin root is unavailable: {}" when the path is no folder; the store's
// opening errors unchanged.
base::Result<OpenRoot> open_root_entry(const HeadlessRoot& entry);

// Resolves a reference from an agent against the configured roots: with an
// explicit root id that root (a "<rootId>:" prefix of it stripped, a wire id
// of another configured root refused in the default root); without one, a
// prefix that names a configured root selects it, "main:" ids and anything
// else stay in the root "default".
struct ResolvedItem {
  OpenRoot root;
  std::string id;
};
base::Result<ResolvedItem> resolve_item(const std::vector<HeadlessRoot>& roots, std::string_view reference,
                                        const std::optional<std::string>& root_id);

// The note's whole text when a remote reader may have it, else the store's
// refusal: "not available to AI: {}", "This note is secure and can never be
// sent to a remote model.", the reference or read errors.
base::Result<std::string> read_for_remote_ai(corpus::CorpusStore& store, std::string_view reference);
// The same with the vault's secure keywords already read (secure_keywords),
// for callers that test many notes in one pass.
base::Result<std::string> read_for_remote_ai(corpus::CorpusStore& store, std::string_view reference,
                                             const std::vector<std::string>& keywords);
std::vector<std::string> secure_keywords(const corpus::CorpusStore& store);

// Whether an outside agent may see the item a local reference names: a note
// the remote read accepts, a board without secret-shaped text, a file in the
// Library or Storage zone. Never fails.
bool item_visible_to_agents(corpus::CorpusStore& store, std::string_view reference);

// "velkin://open?id={}&kind={}" for an item of the default root; none for
// other roots and for ids with a backslash, a ".." segment or a control
// character.
std::optional<std::string> deep_link(bool available, std::string_view id, std::string_view kind);

// "<rootId>:<id>" in a connected root; the id itself in the default root and
// when it is empty.
std::string qualify_id(const OpenRoot& root, std::string_view id);

// Puts a leaf for `reference` under the Main folder `parent` ("main:" is the
// top level; a folder that does not exist means the top level too) unless
// Main already references it anywhere. Takes the lock of .velkin/main.json.
base::Status place_in_main(const OpenRoot& root, std::string_view reference, std::string_view parent);

}  // namespace workspace::interim
