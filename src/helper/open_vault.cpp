#include "helper/open_vault.h"

#include <malloc.h>

#include <cstdio>
#include <fmt/core.h>

#include "store/corpus_store.h"
#include "vault/open_store.h"

namespace helper {

void open_vault(const std::filesystem::path& root) {
  // Read-only: the helper creates, repairs and writes nothing while opening.
  auto store = vault::open_store(root, true);
  base::Status walked = store ? store->ensure_walked() : base::Status(base::fail(store.error()));
  if (!walked) {
    std::fputs(fmt::format("velkin-helper: couldn't read the vault's secure notes: {}\n", walked.error()).c_str(),
               stderr);
  }
}

VaultOpenings::VaultOpenings(VaultOpener open) : open_(std::move(open)) {}

VaultOpenings::~VaultOpenings() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    queued_.clear();
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void VaultOpenings::start(const std::filesystem::path& root) {
  std::lock_guard lock(mutex_);
  queued_.push_back(root);
  // The thread is made with the first opening: a helper without a vault
  // never has it.
  if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  changed_.notify_all();
}

void VaultOpenings::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closing_ || (queued_.empty() && !busy_); });
}

VaultOpener VaultOpenings::queueing(std::shared_ptr<VaultOpenings> openings) {
  return [openings = std::move(openings)](const std::filesystem::path& root) { openings->start(root); };
}

void VaultOpenings::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !queued_.empty(); });
    if (closing_) return;
    std::filesystem::path root = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      if (open_) open_(root);
    } catch (const std::exception& error) {
      // The helper keeps serving the vault, as it does when the walk fails.
      std::fputs(fmt::format("velkin-helper: couldn't read the vault's secure notes: {}\n", error.what()).c_str(),
                 stderr);
    }
    lock.lock();
    busy_ = false;
    if (queued_.empty()) {
      // A walk of a large vault leaves tens of megabytes of freed records in
      // the allocator's arenas; an idle helper gives them back.
      lock.unlock();
      ::malloc_trim(0);
      lock.lock();
      changed_.notify_all();
    }
  }
}

}  // namespace helper
