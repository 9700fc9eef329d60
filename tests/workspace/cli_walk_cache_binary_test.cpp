// The velkin executable answers listing and search byte for byte the same
// whether the vault's persisted walk exists, is warm, or is damaged.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "store/walk_cache.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class CliWalkCache : public ::testing::Test {
 protected:
  CliWalkCache() {
    home_.write("Vault/Inbox/plan.md",
                "---\nid: 01PLAN0000000000000000000A\ncreated: 2024-05-01T10:00:00Z\n---\n\n# Plan\n\nbuy milk\n");
    home_.write("Vault/Inbox/idea.md", "# Idea\n\nsome milk for the idea\n");
    home_.write("Vault/Inbox/codes.md", "---\nsecure: true\n---\n# Codes\n\nmilk codes\n");
    home_.write("Vault/Projects/alpha.md", "# Alpha\n\nfirst project, no dairy\n");
    home_.write("Vault/Projects/deep/beta.md", "---\naliases: [Second]\n---\n# Beta\n\nmilk again\n");
    home_.write("Vault/Board/sketch.excalidraw", R"({"type":"excalidraw","version":2,"elements":[]})");
    // The listing's order from the kept sort keys: pinned first, then newest,
    // then by id for the same time; a warm run must give the same order.
    home_.write("Vault/Projects/pinned.md", "---\npinned: true\n---\n# Pinned\n\nkept on top, milk\n");
    home_.write("Vault/Projects/tie-b.md",
                "---\nid: 01TIEB0000000000000000000A\nupdated: 2024-05-02T10:00:00Z\n---\n# Tie B\n\nmilk\n");
    home_.write("Vault/Projects/tie-a.md",
                "---\nid: 01TIEA0000000000000000000A\nupdated: 2024-05-02T10:00:00Z\n---\n# Tie A\n\nmilk\n");
    // A copy that carries another note's id: the first path keeps it.
    home_.write("Vault/Projects/tie-c.md",
                "---\nid: 01TIEA0000000000000000000A\nupdated: 2024-05-02T10:00:00Z\n---\n# Tie C\n\nmilk\n");
  }

  std::string answer(const std::vector<std::string>& args) {
    std::vector<std::string> env{"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                 "VELKIN_CORPUS_ROOT=" + (home_ / "Vault").string()};
    testing_support::ChildResult result = testing_support::run_child(VELKIN_BIN, args, env);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  }

  // Every answer compared, in order.
  std::vector<std::string> answers() {
    return {answer({"notes", "list"}), answer({"notes", "search", "milk"}), answer({"notes", "search", "second"}),
            answer({"folders", "list"}), answer({"notes", "list", "--limit", "2"})};
  }

  fs::path cache_path() const { return home_ / "Vault" / std::string(store::kWalkCacheRel); }

  testing_support::TempDir home_;
};

TEST_F(CliWalkCache, AnswersAreTheSameColdWarmAndDamaged) {
  const std::vector<std::string> cold = answers();
  ASSERT_TRUE(fs::is_regular_file(cache_path()));
  // Notes changed moments ago are not trusted to the cache; once they have
  // settled, the next run keeps them and the one after reads none of them.
  std::this_thread::sleep_for(store::kSettleTime + std::chrono::milliseconds(200));
  EXPECT_EQ(answers(), cold);
  EXPECT_EQ(answers(), cold);
  const std::string kept = testing_support::read_file(cache_path());
  EXPECT_NE(kept.find("Projects/deep/beta.md"), std::string::npos);
  EXPECT_EQ(kept.find("milk codes"), std::string::npos);

  testing_support::write_file(cache_path(), kept.substr(0, kept.size() - 7));
  EXPECT_EQ(answers(), cold);
  EXPECT_EQ(testing_support::read_file(cache_path()).size(), kept.size());

  // A change between two runs shows in the next.
  home_.write("Vault/Projects/alpha.md", "# Alpha\n\nfirst project, with milk now\n");
  const std::string hits = answer({"notes", "search", "milk"});
  EXPECT_NE(hits.find("Alpha"), std::string::npos);
  EXPECT_EQ(cold[1].find("Alpha"), std::string::npos);

  // A note made secure or secret-shaped between two warm runs leaves the
  // listing and the hits of the next.
  ASSERT_NE(cold[0].find("Beta"), std::string::npos);
  ASSERT_NE(cold[0].find("Idea"), std::string::npos);
  home_.write("Vault/Projects/deep/beta.md", "---\naliases: [Second]\nsecure: true\n---\n# Beta\n\nmilk again\n");
  home_.write("Vault/Inbox/idea.md",
              "# Idea\n\nsome milk\n-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7x\n-----END RSA PRIVATE KEY-----\n");
  for (const std::string& reply : {answer({"notes", "list"}), answer({"notes", "search", "milk"})}) {
    EXPECT_EQ(reply.find("Beta"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("Idea"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Pinned"), std::string::npos) << reply;
  }
}

}  // namespace
