/*
 * Answers host lookups from a script and counts them, the count choosing which scripted answer
 * comes next. One mutex guards both maps, so a lookup may run on another thread than the test's.
 */
#include "scripted_resolver.h"

#include <algorithm>

namespace web_testing {

void ScriptedResolver::answer(std::string host, std::vector<std::vector<platform::IpAddress>> answers) {
  std::lock_guard lock(mutex_);
  answers_[std::move(host)] = std::move(answers);
}

base::Result<std::vector<platform::IpAddress>> ScriptedResolver::resolve(std::string_view host, std::uint16_t) {
  std::lock_guard lock(mutex_);
  // Counted before the name is searched for, so failed lookups count too.
  int n = lookups_[std::string(host)]++;
  auto found = answers_.find(host);
  if (found == answers_.end() || found->second.empty()) {
    return base::fail("failed to lookup address information: Name or service not known");
  }
  const auto& list = found->second;
  // With two answers, lookups 0, 1 and 2 get entries 0, 1 and 1. The list is not empty here, so
  // size() - 1 cannot wrap.
  return list[std::min<std::size_t>(static_cast<std::size_t>(n), list.size() - 1)];
}

int ScriptedResolver::lookups(std::string_view host) const {
  std::lock_guard lock(mutex_);
  auto found = lookups_.find(host);
  return found == lookups_.end() ? 0 : found->second;
}

}  // namespace web_testing
