/*
 * Keeps the time at which each path was last marked and answers whether that mark is still fresh.
 * Marking and lookup pass paths through the same normalization, so different spellings of one file
 * meet at one key. The mutex guards the map, while the generation counter is atomic and stands
 * outside it.
 */
#include "store/suppress_set.h"

#include "platform/path_ops.h"

namespace store {
namespace {

bool within_window(base::SteadyTime marked, base::SteadyTime now) {
  if (marked > now) return true;
  // The cast drops fractions: 1.9 seconds counts as 1 and is inside, 2.0 is outside.
  return std::chrono::duration_cast<std::chrono::seconds>(now - marked) < kSuppressWindow;
}

}  // namespace

std::filesystem::path normalize_event_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto canonical = platform::files::canonical(path, ec);
  if (!ec) return canonical;
  auto name = path.filename();
  if (name.empty() || name == "." || name == "..") return path;
  auto parent = path.parent_path();
  // A bare name such as "a.md" has an empty parent, so the current folder stands in for it.
  if (parent.empty()) parent = ".";
  auto canonical_parent = platform::files::canonical(parent, ec);
  if (ec) return path;
  return canonical_parent / name;
}

std::shared_ptr<SuppressSet> SuppressSet::create(base::Clock& clock) { return std::make_shared<SuppressSet>(clock); }

void SuppressSet::mark(const std::filesystem::path& path) {
  generation_.fetch_add(1, std::memory_order_seq_cst);
  auto normalized = normalize_event_path(path);
  std::lock_guard lock(mutex_);
  auto now = clock_.steady_now();
  std::erase_if(marks_, [&](const auto& entry) { return !within_window(entry.second, now); });
  marks_[normalized] = now;
}

bool SuppressSet::contains(const std::filesystem::path& path) const {
  auto normalized = normalize_event_path(path);
  std::lock_guard lock(mutex_);
  auto found = marks_.find(normalized);
  return found != marks_.end() && within_window(found->second, clock_.steady_now());
}

}  // namespace store
