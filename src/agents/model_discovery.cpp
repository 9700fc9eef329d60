/*
 * Answers model-list requests from memory and runs the injected fetch when the remembered answer
 * is too old or a refresh is asked for. A call checks the provider's name, takes that provider's
 * fetch lock, consults its lane, and then returns a copy or fetches and records the outcome. A
 * failure is recorded beside the last good list and does not replace it. The free functions at the
 * end forward to one shared instance.
 */
#include "agents/model_discovery.h"

#include "agents/model_fetch.h"
#include "agents/provider_table.h"

namespace agents::catalog {

namespace {

// Whole seconds elapsed since `then` stay below `window`.
bool within(base::SteadyTime then, base::SteadyTime now, std::chrono::seconds window) {
  // The cast drops fractions: a failure 59.9 s old counts as 59 and is still held under the 60 s
  // window, while at 60.0 s it is not.
  return std::chrono::duration_cast<std::chrono::seconds>(now - then) < window;
}

}  // namespace

ModelDiscovery::ModelDiscovery(ModelFetcher fetch, base::Clock& clock) : fetch_(std::move(fetch)), clock_(clock) {}

std::shared_ptr<std::mutex> ModelDiscovery::fetch_lock_for(std::string_view provider) {
  std::lock_guard lock(locks_mutex_);
  auto it = fetch_locks_.find(provider);
  if (it == fetch_locks_.end()) it = fetch_locks_.emplace(std::string(provider), std::make_shared<std::mutex>()).first;
  return it->second;
}

base::Result<std::vector<DiscoveredModel>> ModelDiscovery::discover(std::string_view provider, bool refresh) {
  if (auto known = agents::check_provider(provider); !known) return base::fail(known.error());
  std::shared_ptr<std::mutex> fetch_lock = fetch_lock_for(provider);

  // Read before waiting for the lock, so that a fetch completed at or after this moment satisfies
  // even a call with `refresh` set.
  const base::SteadyTime start = clock_.steady_now();
  std::lock_guard fetching(*fetch_lock);
  {
    std::lock_guard lock(lanes_mutex_);
    auto lane = lanes_.find(provider);
    if (lane != lanes_.end()) {
      // Another call finished a good fetch while this one waited.
      if (!lane->second.last_error && lane->second.fetched_at && *lane->second.fetched_at >= start) {
        return lane->second.models;
      }
      if (!refresh) {
        const base::SteadyTime now = clock_.steady_now();
        // A call that waited behind a failed fetch ends here too, unless it asked for a refresh,
        // which fetches again.
        if (lane->second.last_error && within(lane->second.last_error->second, now, kErrorHeldFor)) {
          if (!lane->second.models.empty()) return lane->second.models;
          return base::fail(lane->second.last_error->first);
        }
        if (!lane->second.last_error && lane->second.fetched_at && within(*lane->second.fetched_at, now, kFreshFor)) {
          return lane->second.models;
        }
      }
    }
  }

  base::Result<std::vector<DiscoveredModel>> fetched = fetch_(provider);
  const base::SteadyTime completed = clock_.steady_now();
  std::lock_guard lock(lanes_mutex_);
  Lane& lane = lanes_.try_emplace(std::string(provider)).first->second;
  if (fetched) {
    lane.models = *fetched;
    lane.last_error.reset();
    lane.fetched_at = completed;
    return fetched;
  }
  // `fetched_at` keeps its old value, but the freshness test is skipped while an error is set, so
  // an older list answers for 60 s and then a new fetch is tried.
  lane.last_error.emplace(fetched.error(), completed);
  if (!lane.models.empty()) return lane.models;
  return base::fail(fetched.error());
}

std::optional<DiscoveredModel> ModelDiscovery::cached_model(std::string_view provider, std::string_view model_id) {
  std::lock_guard lock(lanes_mutex_);
  auto lane = lanes_.find(provider);
  if (lane == lanes_.end()) return std::nullopt;
  for (const DiscoveredModel& model : lane->second.models) {
    if (model.id == model_id) return model;
  }
  return std::nullopt;
}

std::size_t ModelDiscovery::lane_count() {
  std::lock_guard lock(lanes_mutex_);
  return lanes_.size();
}

std::size_t ModelDiscovery::fetch_lock_count() {
  std::lock_guard lock(locks_mutex_);
  return fetch_locks_.size();
}

ModelDiscovery& discovery() {
  static ModelDiscovery instance([](std::string_view provider) { return discover_uncached(provider); });
  return instance;
}

base::Result<std::vector<DiscoveredModel>> discover(std::string_view provider, bool refresh) {
  return discovery().discover(provider, refresh);
}

std::optional<DiscoveredModel> cached_model(std::string_view provider, std::string_view model_id) {
  return discovery().cached_model(provider, model_id);
}

}  // namespace agents::catalog
