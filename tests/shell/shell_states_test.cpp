/*
 * Checks which state objects register_shell_states puts into a StateRegistry, in what order, and
 * with what starting values. A static table pairs each expected type with a way to add it and a
 * way to look it up, and the first test uses it to probe the registration order by causing a
 * collision at each position in turn. The other tests read freshly registered objects back, and
 * check that install_app_states does the same registration itself.
 */
#include "shell/shell_states.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agents/running_children.h"
#include "shell/app_states.h"
#include "shell/global_chords.h"
#include "shell/pasteboard_grants.h"
#include "shell/quit_flush.h"
#include "shell/window_states.h"
#include "store/import_authorizations.h"
#include "support/temp_dir.h"
#include "vault/folder_authorizations.h"

namespace {

using commands::StateRegistry;

// Wraps one state type in two closures, so that types with no common base can sit in one vector
// and be walked by index.
struct Registered {
  std::string name;
  std::function<void(StateRegistry&)> add;
  std::function<bool(const StateRegistry&)> found;
};

template <class T>
Registered entry(std::string name) {
  // Neither lambda captures anything: T is fixed by the template instance, so the closures stay
  // valid after this call returns.
  return {std::move(name), [](StateRegistry& states) { states.emplace<T>(); },
          [](const StateRegistry& states) { return states.find<T>() != nullptr; }};
}

const std::vector<Registered>& table_order() {
  // The order is part of the test. The collision loop compares positions in this list with what
  // got registered, so a new shell state belongs at the place where register_shell_states adds it.
  static const std::vector<Registered> order = {
      entry<shell::GlobalChords>("GlobalChords"),
      entry<shell::LastBlurHide>("LastBlurHide"),
      entry<shell::NativeDialogOpen>("NativeDialogOpen"),
      entry<shell::LastPanelSummon>("LastPanelSummon"),
      entry<shell::HideOnBlur>("HideOnBlur"),
      entry<shell::CaptureReturn>("CaptureReturn"),
      entry<shell::quick_window::QuickPlaced>("quick_window::QuickPlaced"),
      entry<shell::quick_window::QuickReturn>("quick_window::QuickReturn"),
      entry<shell::QuitFlush>("QuitFlush"),
      entry<store::ImportAuthorizations>("store::ImportAuthorizations"),
      entry<shell::pasteboard::PasteboardGrants>("shell::pasteboard::PasteboardGrants"),
      entry<vault::FolderAuthorizations>("vault::FolderAuthorizations"),
      entry<vault::browser::VaultBrowserState>("vault::browser::VaultBrowserState"),
      entry<agents::ProviderState>("agents::ProviderState"),
  };
  return order;
}

TEST(ShellStates, RegisteredInTheTablesOrderAndATypeTwiceStopsTheAssembly) {
  const auto& order = table_order();
  {
    StateRegistry states;
    ASSERT_TRUE(shell::register_shell_states(states));
    // The size catches a state that is registered but absent from the table; the loop after it
    // catches the reverse.
    EXPECT_EQ(states.size(), order.size());
    for (const auto& r : order) EXPECT_TRUE(r.found(states)) << r.name;
  }
  // A type registered beforehand shows where its turn came: everything
  // before it was registered, nothing after.
  for (std::size_t i = 0; i < order.size(); ++i) {
    StateRegistry states;
    order[i].add(states);
    // With i = 2, NativeDialogOpen is there beforehand, so the call adds GlobalChords and
    // LastBlurHide and then stops: entries 0 to 2 are found, entries from 3 on are not.
    base::Status status = shell::register_shell_states(states);
    ASSERT_FALSE(status) << order[i].name;
    EXPECT_EQ(status.error(), "state object `" + order[i].name + "` is already registered");
    for (std::size_t j = 0; j < order.size(); ++j) EXPECT_EQ(order[j].found(states), j <= i) << order[j].name;
  }
}

TEST(ShellStates, InitialValues) {
  StateRegistry states;
  ASSERT_TRUE(shell::register_shell_states(states));

  auto chords = states.find<shell::GlobalChords>();
  const char* defaults[] = {"Alt+C", "Alt+Space", "Alt+Q", "Alt+A", "Alt+F"};
  const char* actions[] = {"capture.summon", "app.toggleWindow", "quick.summon", "chat.summon", "palette.summon"};
  // Slot i has to hold both the i-th default and the i-th action, so slot 0 is Alt+C for
  // capture.summon. Both arrays are indexed up to kSlots and have to grow with it.
  for (std::size_t i = 0; i < shell::GlobalChords::kSlots; ++i) {
    EXPECT_EQ(chords->accelerator(i), defaults[i]);
    EXPECT_EQ(shell::GlobalChords::slot_of(actions[i]), i);
  }
  // Action names are matched with their case: the capital Q finds no slot.
  EXPECT_FALSE(shell::GlobalChords::slot_of("Quick.summon"));

  EXPECT_FALSE(states.find<shell::LastBlurHide>()->instant());
  EXPECT_EQ(states.find<shell::NativeDialogOpen>()->count(), 0u);
  EXPECT_FALSE(states.find<shell::LastPanelSummon>()->instant());
  EXPECT_TRUE(states.find<shell::HideOnBlur>()->enabled());
  EXPECT_EQ(states.find<shell::CaptureReturn>()->get(), shell::CaptureReturn::Flags{});
  EXPECT_FALSE(states.find<shell::quick_window::QuickPlaced>()->placed());
  EXPECT_EQ(states.find<shell::quick_window::QuickReturn>()->snapshot(), shell::quick_window::QuickReturn::Record{});
  auto flush = states.find<shell::QuitFlush>();
  EXPECT_EQ(flush->snapshot().attempt, 0u);
  EXPECT_EQ(flush->snapshot().pending, 0u);
  EXPECT_FALSE(flush->snapshot().failed);
  EXPECT_TRUE(flush->snapshot().failures.empty());
  EXPECT_FALSE(states.find<shell::pasteboard::PasteboardGrants>()->last_handed_out());
}

TEST(ShellStates, AppStatesRegisterTheShellStatesOnce) {
  testing_support::TempDir config;
  StateRegistry states;
  ASSERT_TRUE(
      shell::install_app_states(states, {config.path(), std::nullopt}, std::make_shared<store::CorpusState>()));
  EXPECT_TRUE(states.find<shell::GlobalChords>());
  EXPECT_EQ(states.find<vault::browser::VaultBrowserState>()->places().config_dir, config.path());

  StateRegistry twice;
  ASSERT_TRUE(shell::register_shell_states(twice));
  // The shell states are in this registry already, so the call has to fail instead of replacing or
  // skipping them.
  EXPECT_FALSE(shell::install_app_states(twice, {}, std::make_shared<store::CorpusState>()));
}

}  // namespace
