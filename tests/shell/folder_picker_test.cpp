// The commands' folder picker as the shell provides it over its desktop.
#include <gtest/gtest.h>

#include "shell/fake_desktop.h"
#include "shell/window_states.h"

namespace {

// The start folder and the prompt come from the caller of pick_folder, so the test checks that
// both reach the dialog unchanged.
TEST(DesktopFolderPicker, ShowsTheDialogAtItsStartWhileKeepingTheMainWindowUp) {
  shell::FakeDesktop desktop;
  auto dialogs = desktop.states().emplace<shell::NativeDialogOpen>();
  desktop.set_chosen_folder(std::filesystem::path("/srv/notes"));

  auto picked = desktop.pick_folder("Choose a Velkin vault", "/srv");
  ASSERT_TRUE(picked);
  EXPECT_EQ(*picked, std::optional<std::filesystem::path>("/srv/notes"));
  EXPECT_EQ(desktop.last_folder_start(), std::optional<std::filesystem::path>("/srv"));
  // The fake notes the open-dialog count while the choice is being made. One here and zero
  // afterwards shows that the count is raised only for as long as the picker is up.
  EXPECT_EQ(desktop.dialogs_open_during_last_choice(), 1u) << "the blur rule must see the picker";
  EXPECT_EQ(dialogs->count(), 0u) << "lowered again once the picker closed";
  EXPECT_EQ(desktop.requests().back(), "choose_folder Choose a Velkin vault");

  // Cancelling is a success that holds an empty optional, so it stays distinct from a failed
  // result.
  desktop.set_chosen_folder(std::nullopt);
  auto cancelled = desktop.pick_folder("Choose a Velkin vault", "/srv");
  ASSERT_TRUE(cancelled);
  EXPECT_FALSE(cancelled->has_value());
}

}  // namespace
