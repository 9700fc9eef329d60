#include "helper/open_vault.h"

#include <cstdio>
#include <fmt/core.h>

#include "store/corpus_store.h"
#include "vault/open_store.h"

namespace helper {

void open_vault(const std::filesystem::path& root) {
  // Read-only: the helper creates, repairs and writes nothing while opening.
  auto store = corpus::open_store(root, true);
  base::Status walked = store ? store->ensure_walked() : base::Status(base::fail(store.error()));
  if (!walked) {
    std::fputs(fmt::format("velkin-helper: couldn't read the vault's secure notes: {}\n", walked.error()).c_str(),
               stderr);
  }
}

}  // namespace helper
