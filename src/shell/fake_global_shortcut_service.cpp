/*
 * Keeps both sets and the call list as normalised accelerator texts, so a test and the shell can
 * spell one combination differently and still mean the same entry.
 */
#include "shell/fake_global_shortcut_service.h"

#include <utility>

namespace shell {

namespace {

std::string normalised(std::string_view text) {
  // Text that does not parse is kept as given instead of failing.
  auto accelerator = parse_accelerator(text);
  return accelerator ? accelerator_text(*accelerator) : std::string(text);
}

}  // namespace

void FakeGlobalShortcutService::hold_elsewhere(std::string_view accelerator) {
  held_elsewhere_.insert(normalised(accelerator));
}

bool FakeGlobalShortcutService::registered(std::string_view accelerator) const {
  return registered_.contains(normalised(accelerator));
}

std::vector<std::string> FakeGlobalShortcutService::take_calls() { return std::exchange(calls_, {}); }

base::Status FakeGlobalShortcutService::register_shortcut(const Accelerator& accelerator) {
  std::string text = accelerator_text(accelerator);
  calls_.push_back("register " + text);
  // Checked before the insert, so a combination refused here is not added to registered_, and this
  // reason wins over "already registered".
  if (held_elsewhere_.contains(text)) return base::fail("taken by another application");
  if (!registered_.insert(text).second) return base::fail("already registered");
  return {};
}

base::Status FakeGlobalShortcutService::unregister_shortcut(const Accelerator& accelerator) {
  std::string text = accelerator_text(accelerator);
  calls_.push_back("unregister " + text);
  if (registered_.erase(text) == 0) return base::fail("not registered");
  return {};
}

}  // namespace shell
