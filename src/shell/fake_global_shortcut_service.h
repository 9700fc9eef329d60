#pragma once
// A global-shortcut facility without a window system, for tests: it keeps
// the set of registered combinations, refuses a combination that the test
// says another application holds ("taken by another application") or that
// is registered already ("already registered"), and records every call in
// order as "register Alt+C" / "unregister Alt+C" (normalised texts, failed
// calls included). run_on_event_thread runs the task at once.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/global_shortcut_service.h"

namespace shell {

class FakeGlobalShortcutService final : public GlobalShortcutService {
 public:
  // Another application holds this combination (a text that parses).
  void hold_elsewhere(std::string_view accelerator);

  // Whether the combination of this text is registered here now.
  bool registered(std::string_view accelerator) const;
  // The calls since the last take_calls(), in order.
  std::vector<std::string> take_calls();

  base::Status register_shortcut(const Accelerator& accelerator) override;
  base::Status unregister_shortcut(const Accelerator& accelerator) override;
  void run_on_event_thread(const std::function<void()>& task) override { task(); }

 private:
  std::set<std::string> registered_;
  std::set<std::string> held_elsewhere_;
  std::vector<std::string> calls_;
};

}  // namespace shell
