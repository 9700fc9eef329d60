#pragma once
// The first look at a vault that starts being served: opened read-only and
// walked, so its secure notes join the process-wide fingerprints that keep
// their text away from agents and the web.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "helper/served_vault.h"

namespace helper {

// Never fails its caller; a problem is one line on standard error and the
// vault is served all the same.
void open_vault(const std::filesystem::path& root);

// Openings run one after another on a thread of their own, so the helper
// answers at once while a large vault is still being walked; the requests
// that rely on the secure notes being known wait for them (`wait`). Once the
// last opening asked for has ended, the memory the walk used is handed back
// to the system.
class VaultOpenings {
 public:
  // `open` does the work of one opening (open_vault in the helper).
  explicit VaultOpenings(VaultOpener open);
  VaultOpenings(const VaultOpenings&) = delete;
  VaultOpenings& operator=(const VaultOpenings&) = delete;
  // Lets the opening under way end; those not begun are dropped.
  ~VaultOpenings();

  // Queues an opening of the root and returns at once.
  void start(const std::filesystem::path& root);
  // Returns once every opening asked for so far has ended.
  void wait();

  // An opener for ServedVault that queues on `openings`.
  static VaultOpener queueing(std::shared_ptr<VaultOpenings> openings);

 private:
  void work();

  VaultOpener open_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::filesystem::path> queued_;
  bool busy_ = false;
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace helper
