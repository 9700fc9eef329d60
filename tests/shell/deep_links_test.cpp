// velkin:// links in the running application, on the recording desktop: the
// links taken from the command line, and each link acting on the vault the
// registry names as active.
#include "shell/deep_links.h"

#include <gtest/gtest.h>

#include "platform/launcher_fake.h"
#include "shell/fake_desktop.h"
#include "store/corpus_state.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"
#include "workspace/open_requests.h"

namespace {

TEST(LaunchLinks, OnlyVelkinLinksAfterTheProgramAreTaken) {
  EXPECT_EQ(shell::launch_links({"velkin://open?id=program-path", "--verbose", "velkin://open?id=a&kind=note",
                                 "https://velkin.app", "VELKIN://reveal?id=b", "velkin:open?id=c", "velkin://",
                                 "notes", "velkin://open?id=d"}),
            (std::vector<std::string>{"velkin://open?id=a&kind=note", "VELKIN://reveal?id=b", "velkin://open?id=d"}));
  EXPECT_TRUE(shell::launch_links({"velkin"}).empty());
}

class DeepLinkDesktop : public ::testing::Test {
 protected:
  DeepLinkDesktop() {
    desktop_.add_app_windows();
    // The links below name this note by the id in its front matter, not by its path.
    home_.write("Vault/Inbox/a.md", "---\nid: 01A\n---\n# A\n");
  }
  // Kept out of the constructor so that a test can also handle a link before any registry exists.
  void register_vault() {
    auto registry = std::make_shared<store::CorpusState>();
    auto store = vault::open_store(vault_, false);
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(registry->insert("default", std::move(*store)));
    desktop_.states().add(registry);
  }
  std::optional<std::string> request() const {
    auto path = vault_ / workspace::kOpenRequestFile;
    // A missing file gives no value, which keeps "no request was written" apart from an empty
    // request.
    if (!std::filesystem::exists(path)) return std::nullopt;
    return testing_support::read_file(path);
  }

  // Must stay above vault_, whose initializer uses it: members are initialized in the order they
  // are declared.
  testing_support::TempDir home_;
  std::filesystem::path vault_ = home_ / "Vault";
  shell::FakeDesktop desktop_;
  platform::FakeLauncher launcher_;
};

TEST_F(DeepLinkDesktop, AnOpenLinkSurfacesTheItemInTheMainWindow) {
  register_vault();
  shell::handle_deep_link(desktop_, "velkin://open?id=01A&kind=note", launcher_);
  EXPECT_EQ(request(), R"({"id":"01A","kind":"note"})");
  EXPECT_EQ(desktop_.requests(),
            (std::vector<std::string>{"show main", "focus main", "emit main velkin:open-request"}));
  ASSERT_EQ(desktop_.messages().size(), 1u);
  // The event carries no data; the item to open is in the request file checked above.
  EXPECT_TRUE(desktop_.messages()[0].payload.is_null());
  EXPECT_TRUE(desktop_.visible("main"));
}

TEST_F(DeepLinkDesktop, RevealShowsTheFileOfTheActiveVault) {
  register_vault();
  shell::handle_deep_link(desktop_, "velkin://reveal?id=01A&vault=Vault", launcher_);
  // A link that names a vault other than the active one does nothing, so the launcher still has a
  // single call after both links.
  shell::handle_deep_link(desktop_, "velkin://reveal?id=01A&vault=Other", launcher_);
  ASSERT_EQ(launcher_.calls().size(), 1u);
  // Canonical because the launcher is given the resolved path, which differs when the temporary
  // directory lies behind a symbolic link.
  EXPECT_EQ(launcher_.calls()[0].target, (std::filesystem::canonical(vault_) / "Inbox/a.md").string());
  EXPECT_TRUE(desktop_.requests().empty());
}

TEST_F(DeepLinkDesktop, WithoutTheVaultRegistryOrAGoodLinkNothingHappens) {
  shell::handle_deep_link(desktop_, "velkin://open?id=01A", launcher_);
  register_vault();
  // Refused for an id with path parts, an unknown kind and an unknown action, now with the
  // registry present, so that only the link can be the reason.
  for (std::string_view url : {"velkin://open?id=../x", "velkin://open?id=01A&kind=folder", "velkin://close?id=01A"}) {
    shell::handle_deep_link(desktop_, url, launcher_);
  }
  EXPECT_EQ(request(), std::nullopt);
  EXPECT_TRUE(desktop_.requests().empty());
  EXPECT_TRUE(launcher_.calls().empty());
}

}  // namespace
