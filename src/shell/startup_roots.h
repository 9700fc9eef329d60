#pragma once
// Opening the vault roots at start-up: the active vault under the root id
// "default", the connected contract vaults and the linked folders, each
// opened as a store, readable by the web view, watched and inserted into the
// vault registry that start-up then publishes, then walked in the background.
// A root that cannot be opened is reported and left out; start-up always goes
// on. Roots added while the application runs (switching, connecting,
// linking) are opened elsewhere.
//
// Problems are single lines on `diagnostics` (the walk's from StartupWarmup's
// thread), each naming the root id first and the failing operation's
// sentence in parentheses:
//   "velkin: corpus root {} unavailable ({}) — its file commands disabled"
//   "velkin: corpus watcher unavailable for root {} ({}) — external edits won't auto-refresh"
//   "velkin: could not warm the secure-note ledger for root {} ({}) — egress backstop degraded to read_for_ai only"
//   "velkin: could not mirror adopted vault {} into Main ({})"
//   "velkin: corpus root {} disabled ({})"
#include <filesystem>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/desktop.h"
#include "store/corpus_state.h"
#include "store/root_watchers.h"
#include "vault/registry_file.h"
#include "vault/registry_records.h"

namespace shell {

// One root to open.
struct StartupRoot {
  std::string id;
  std::filesystem::path path;
  // Opened as a linked plain folder (CorpusStore::open_adopted) instead of a
  // vault the application prepares and writes.
  bool adopted = false;
  bool operator==(const StartupRoot&) const = default;
};

struct StartupRoots {
  std::vector<StartupRoot> roots;  // in opening order
  // The connected vaults' permissions by id; of two with one id, the later.
  std::map<std::string, vault::TavrinPerms, std::less<>> perms;
};

// Which roots this run opens. In demo mode only the demo vault (seeded when
// needed; when it cannot be prepared, as if demo mode were off). Otherwise,
// when a vault was set up before: "default" at the configured vault folder
// (adopted as the registry's vault entry says), then each connected vault
// whose folder holds a valid contract marker (one without is left out
// silently), then each linked folder. Otherwise none. The permissions come
// from the registry whenever a vault was set up before. Loading the
// registry may migrate the older files (its own lines on `diagnostics`).
StartupRoots startup_roots(const vault::AppFolders& folders, std::ostream& diagnostics);

// Opens the roots of startup_roots in order and inserts each into
// `registry`, which nobody else uses yet. For each root:
//  1. opened (an adopted one with CorpusStore::open_adopted, any other with
//     vault::open_store, writable); a failure skips the root;
//  2. set read-only when its permission is "read-only": every write is then
//     refused with store::kReadOnlyRefusal;
//  3. its canonical folder allowed in the desktop's asset scope;
//  4. watched through `watchers` (live for "default", linked otherwise);
//     without a watcher when the folder cannot be watched;
//  5. when adopted, given a Main tree from its contents if it has none;
//  6. inserted under its id; refused for an invalid or duplicate id.
// A root that passed step 1 keeps its asset-scope entry and its watcher for
// the rest of the run, even when a later step failed (step 6 included).
void open_startup_roots(Desktop& desktop, const vault::AppFolders& folders, store::CorpusState& registry,
                        store::RootWatchers& watchers, std::ostream& diagnostics);

// Walks every root of `registry` once (note cache, id map, secure-note
// fingerprints) on a thread of its own, so that the windows do not wait for
// the walk of a large vault: a command that needs a root meanwhile waits on
// the registry's lock (or walks the root itself), and whatever would leave
// the machine waits until every secure note has been read
// (store::secret::SecureFingerprints::wait_until_warm). A root that cannot be
// walked is reported on `diagnostics`, which must outlive this object.
// Destroying it waits for the walks.
class StartupWarmup {
 public:
  StartupWarmup(std::shared_ptr<store::CorpusState> registry, std::ostream& diagnostics);
  StartupWarmup(const StartupWarmup&) = delete;
  StartupWarmup& operator=(const StartupWarmup&) = delete;
  ~StartupWarmup();

 private:
  std::thread thread_;
};

}  // namespace shell
