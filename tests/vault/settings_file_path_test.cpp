// Where the front end's settings files live in demo mode.
#include "vault/settings_file_path.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;

// Each write adds one condition for the redirect: first the demo.on marker, then a registry file
// that names the vault.
TEST(DemoMode, SettingsAndViewstateGoToTheUsersVault) {
  TempDir dir;
  const vault::AppFolders config{dir / "config", dir / "home"};
  EXPECT_EQ(vault::settings_file_path(config, "settings"), std::nullopt);  // not in demo mode
  dir.write("config/demo.on", "");
  EXPECT_EQ(vault::settings_file_path(config, "settings"), std::nullopt);  // no registry file
  // Only the .bak copy is written, so the vault path has to come from the backup when corpus.json
  // is absent. The doubled braces are fmt escapes for single JSON braces.
  dir.write("config/corpus.json.bak",
            fmt::format(R"({{"version":1,"corpus":{{"absPath":"{}"}}}})", (dir / "mine").string()));
  EXPECT_EQ(vault::settings_file_path(config, "settings"), dir / "mine/.velkin/settings.json");
  EXPECT_EQ(vault::settings_file_path(config, "viewstate"), dir / "mine/.velkin/viewstate.json");
  // Demo mode redirects by name: "organizer" gets no path even though both conditions are now met.
  EXPECT_EQ(vault::settings_file_path(config, "organizer"), std::nullopt);
  EXPECT_EQ(vault::settings_file_path(vault::AppFolders{}, "settings"), std::nullopt);
}

}  // namespace
