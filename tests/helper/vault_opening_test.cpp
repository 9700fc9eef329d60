// The served vault is opened (walked for its secure notes) in the
// background: the helper answers /health and the file commands meanwhile,
// and only the commands that need the secure notes wait for the opening.
#include <gtest/gtest.h>

#include <future>

#include "base/json.h"
#include "helper/open_vault.h"
#include "vault_fixture.h"

namespace helper_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(VaultOpenings, RunInOrderAndWaitCoversEveryOneAsked) {
  std::mutex mutex;
  std::vector<fs::path> opened;
  auto openings = std::make_shared<helper::VaultOpenings>([&](const fs::path& root) {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(mutex);
    opened.push_back(root);
  });
  openings->wait();  // nothing asked yet
  helper::VaultOpener opener = helper::VaultOpenings::queueing(openings);
  opener("/a");
  opener("/b");
  openings->wait();
  std::lock_guard lock(mutex);
  EXPECT_EQ(opened, (std::vector<fs::path>{"/a", "/b"}));
}

TEST(VaultOpenings, OnlyCommandsThatNeedSecureNotesWaitForTheOpening) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  VaultServer vault;
  vault.write("note.md", "words");
  helper::Helper& state = vault.server.helper();
  state.openings = std::make_shared<helper::VaultOpenings>([released](const fs::path&) { released.wait(); });
  state.served_vault = std::make_unique<helper::ServedVault>(vault.server.config_dir() / "vault.json", nullptr,
                                                             helper::VaultOpenings::queueing(state.openings));
  state.commands.add("probe", [](helper::Helper&, const base::Json&) -> helper::RpcResult { return "done"; });
  state.commands.add_vault("vault_probe", [](helper::Helper&, const helper::VaultConfig&, const base::Json&)
                                              -> helper::RpcResult { return "vault done"; });

  // The first request finds the vault and starts its opening, which holds.
  EXPECT_EQ(vault.result("vault_read", {{"path", "note.md"}}), "words");
  auto probe = std::async(std::launch::async, [&] { return vault.call("probe"); });
  auto vault_probe = std::async(std::launch::async, [&] { return vault.call("vault_probe"); });
  Reply health = exchange(vault.server.port(), request_bytes("GET /health HTTP/1.1", {vault.server.host_header()}));
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(vault.result("vault_info")["id"], vault.id);
  EXPECT_EQ(vault.result("vault_list", {{"path", ""}}).size(), 1u);
  EXPECT_EQ(probe.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(vault_probe.wait_for(0ms), std::future_status::timeout);

  release.set_value();
  EXPECT_EQ(outcome(probe.get()), R"(200 {"result":"done"})");
  EXPECT_EQ(outcome(vault_probe.get()), R"(200 {"result":"vault done"})");
}

}  // namespace
}  // namespace helper_test
