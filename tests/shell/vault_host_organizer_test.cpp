// The running application's vault host reaches the organizer through its
// state object: the transition lock around a switch and the reset after it.
#include <gtest/gtest.h>

#include "organizer/organizer_state.h"
#include "shell/fake_desktop.h"
#include "shell/vault_host.h"

namespace {

TEST(VaultHostOrganizer, HoldsTheTransitionAndResetsTheHandle) {
  shell::FakeDesktop desktop;
  auto host = shell::make_vault_host(desktop, {});
  ASSERT_TRUE(host->hold_organizer_transition && host->reset_organizer);
  EXPECT_TRUE(host->hold_organizer_transition());  // no organizer yet: nothing to hold
  host->reset_organizer();

  auto organizer = std::make_shared<organizer::OrganizerState>();
  desktop.states().add(organizer);
  organizer->handle.enqueue("/v", {"/v/wiki/a.md"});
  {
    auto held = host->hold_organizer_transition();
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->owns_lock());
  }
  host->reset_organizer();
  EXPECT_TRUE(organizer->handle.pending().empty());
  EXPECT_TRUE(organizer->handle.hold_until());

  organizer->handle.inner().transition_poisoned = true;
  auto refused = host->hold_organizer_transition();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Librarian transition lock poisoned");
}

}  // namespace
