#pragma once
// Model discovery with its per-provider cache: the list a provider's program
// reported last answers for 300 seconds after a success; after a failure
// nothing is started again for 60 seconds, and an earlier good list keeps
// answering in place of the failure. Times come from the monotonic clock.
//
// Fetches of one provider never overlap: each provider has its own fetch
// lock, held across the fetch, and a call that waited behind a successful
// fetch takes its list instead of starting the program again. The lane
// table's lock is held only for a lookup or an update, so cached answers
// (and `cached_model`) stay available while a fetch runs. Lock order: the
// provider's fetch lock, then the lane table's lock.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/discovered_model.h"
#include "base/clock.h"
#include "base/result.h"

namespace agents::catalog {

inline constexpr std::chrono::seconds kFreshFor{300};
inline constexpr std::chrono::seconds kErrorHeldFor{60};

// One uncached fetch of a provider's list (discover_uncached in the real
// catalogue).
using ModelFetcher = std::function<base::Result<std::vector<DiscoveredModel>>(std::string_view provider)>;

class ModelDiscovery final : public ModelCatalogue {
 public:
  explicit ModelDiscovery(ModelFetcher fetch, base::Clock& clock = base::real_clock());

  // The provider's list (a copy), or the unknown-provider sentence (nothing
  // is touched then), or the failure sentence when no good list exists.
  // Blocks for a fetch when one is needed.
  base::Result<std::vector<DiscoveredModel>> discover(std::string_view provider, bool refresh) override;

  // The first cached record with that id, whatever the list's age; never
  // fetches.
  std::optional<DiscoveredModel> cached_model(std::string_view provider, std::string_view model_id) override;

  // How many providers have a lane and a fetch lock (tests).
  std::size_t lane_count();
  std::size_t fetch_lock_count();

 private:
  struct Lane {
    std::vector<DiscoveredModel> models;
    std::optional<std::pair<std::string, base::SteadyTime>> last_error;
    std::optional<base::SteadyTime> fetched_at;
  };

  std::shared_ptr<std::mutex> fetch_lock_for(std::string_view provider);

  ModelFetcher fetch_;
  base::Clock& clock_;
  std::mutex lanes_mutex_;
  std::map<std::string, Lane, std::less<>> lanes_;
  std::mutex locks_mutex_;
  std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> fetch_locks_;
};

// The process's catalogue over the agent programs themselves.
ModelDiscovery& discovery();

// The process's catalogue's answers.
base::Result<std::vector<DiscoveredModel>> discover(std::string_view provider, bool refresh);
std::optional<DiscoveredModel> cached_model(std::string_view provider, std::string_view model_id);

}  // namespace agents::catalog
