#pragma once
// The process-wide registry of opened vault roots, behind one lock. The
// active vault is always the root "default"; linked vaults and linked
// folders sit beside it under root ids of their own (wire_ids.h).
//
// Every operation takes the lock for its whole duration; a holder that
// leaves by an exception poisons it, and every later operation answers
// "corpus lock poisoned". Holders do file-system work under the lock (walks,
// writes), so one lock serialises all access to all roots.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/poison_mutex.h"
#include "base/result.h"
#include "store/corpus_store.h"
#include "store/wire_ids.h"

namespace store {

inline constexpr std::string_view kCorpusLockPoisoned = "corpus lock poisoned";

struct CorpusRegistry {
  std::string default_root_id{kDefaultRootId};
  std::map<std::string, CorpusStore, std::less<>> roots;

  // Errors: "invalid corpus root id: {}" (the id quoted), "duplicate corpus
  // root id: {}". A refused store is dropped.
  base::Status insert(std::string_view root_id, CorpusStore store);

  // The store under `root_id`, or "corpus root unavailable: {}".
  base::Result<CorpusStore*> root(std::string_view root_id);

  // Which root a wire id names, and the item's id in it. "{rootId}:{id}" goes
  // to that root only when it is registered (and is not "default"), and
  // the default root does not itself hold an item whose id is the whole text
  // while the named root lacks the item part. Everything else — no ":",
  // an unknown root, a default-root file named "a:b.md" — belongs to the
  // default root, whole.
  std::pair<std::string, std::string> route_wire_id(std::string_view wire_id);
};

class CorpusState {
 public:
  using Guard = base::PoisonMutex<CorpusRegistry>::Guard;

  CorpusState() : registry_(std::string(kCorpusLockPoisoned)) {}

  // The registry under its lock, for callers that look a root up and call
  // the store's own operations.
  base::Result<Guard> lock() { return registry_.lock(); }

  base::Status insert(std::string_view root_id, CorpusStore store);

  // Swaps a freshly opened store in for a refreshed root. The new store
  // takes over the old one's suppress set and read-only flag; its cache is
  // empty, so the next listing walks again. Errors: "the selected vault is
  // unavailable", "the refreshed vault does not match the selected vault".
  base::Status replace_root(std::string_view root_id, CorpusStore store);

  base::Result<bool> has_root(std::string_view root_id);
  base::Result<std::string> default_root_id();
  // The active root's folder; "corpus root unavailable: {}".
  base::Result<std::filesystem::path> default_root_path();
  // The id of the registered root whose folder `folder` is (canonical paths
  // compared by component; a path that cannot be canonicalised is compared
  // as given).
  base::Result<std::optional<std::string>> root_id_for_path(const std::filesystem::path& folder);

  // Routes a wire id (CorpusRegistry::route_wire_id) and runs `action` with
  // the root's store and the item's id in that root, under the lock.
  template <class Action>
  auto with_item(std::string_view wire_id, Action&& action)
      -> std::invoke_result_t<Action&, CorpusStore&, const std::string&> {
    auto guard = registry_.lock();
    if (!guard) return base::fail(std::move(guard.error()));
    auto [root_id, item] = (*guard)->route_wire_id(wire_id);
    auto store = (*guard)->root(root_id);
    if (!store) return base::fail(std::move(store.error()));
    return action(**store, item);
  }

  // Runs `action` with the store of `root_id` under the lock.
  template <class Action>
  auto with_root(std::string_view root_id, Action&& action) -> std::invoke_result_t<Action&, CorpusStore&> {
    auto guard = registry_.lock();
    if (!guard) return base::fail(std::move(guard.error()));
    auto store = (*guard)->root(root_id);
    if (!store) return base::fail(std::move(store.error()));
    return action(**store);
  }

 private:
  base::PoisonMutex<CorpusRegistry> registry_;
};

// Runs `action(store, root_id, item)` under the registry's lock for the
// root that a wire id names (CorpusRegistry::route_wire_id) and the item's
// id in it; the root id lets the caller compose the answer's wire ids.
// Failures: "corpus lock poisoned", "corpus root unavailable: {}".
template <class Action>
auto with_wire_item(CorpusState& state, std::string_view wire_id, Action&& action)
    -> std::invoke_result_t<Action&, CorpusStore&, const std::string&, const std::string&> {
  auto guard = state.lock();
  if (!guard) return base::fail(std::move(guard.error()));
  auto [root_id, item] = (*guard)->route_wire_id(wire_id);
  auto store = (*guard)->root(root_id);
  if (!store) return base::fail(std::move(store.error()));
  return action(**store, root_id, item);
}

// Runs `action(store)` on the active vault the way the operations without a
// wire id do: the default root id is copied under the lock, the lock is let
// go, and the root is looked up again under a second taking, so a vault
// switch in between is answered with "corpus root unavailable: {}".
template <class Action>
auto with_default_root(CorpusState& state, Action&& action) -> std::invoke_result_t<Action&, CorpusStore&> {
  auto root_id = state.default_root_id();
  if (!root_id) return base::fail(std::move(root_id.error()));
  return state.with_root(*root_id, std::forward<Action>(action));
}

}  // namespace store
