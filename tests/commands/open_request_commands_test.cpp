// workspace_take_open_request through velkin-dispatch, on a vault of the
// test's own: what the main window gets when it takes the waiting request.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "workspace/open_requests.h"

namespace {

namespace fs = std::filesystem;

class OpenRequestCommand : public ::testing::Test {
 protected:
  OpenRequestCommand() { tmp_.write("vault/Welcome.md", "---\nid: welcome\n---\n# Welcome\n"); }

  testing_support::ChildResult take() {
    return testing_support::run_child(
        VELKIN_DISPATCH_BIN,
        {"--home", (tmp_ / "home").string(), "--config", (tmp_ / "config").string(), "--vault",
         (tmp_ / "vault").string(), "workspace_take_open_request"},
        {"HOME=" + (tmp_ / "elsewhere").string(), "PATH=/usr/bin:/bin"});
  }
  fs::path request() const { return tmp_ / "vault/.velkin/workspace-open.json"; }

  testing_support::TempDir tmp_;
};

// Null while no request waits; a request is answered once, as written
// (an item that does not exist is the front end's to report), and gone.
TEST_F(OpenRequestCommand, AWaitingRequestIsTakenOnce) {
  auto none = take();
  EXPECT_EQ(none.exit_status, 0) << none.err;
  EXPECT_EQ(none.out, "null\n");

  for (const std::string id : {"welcome", "Inbox/no such note.md"}) {
    ASSERT_TRUE(workspace::write_open_request(tmp_ / "vault", id, "note"));
    auto taken = take();
    EXPECT_EQ(taken.exit_status, 0) << taken.err;
    EXPECT_EQ(taken.out, R"({"id":")" + id + R"(","kind":"note"})" + "\n");
    EXPECT_FALSE(fs::exists(request()));
    EXPECT_EQ(take().out, "null\n");
  }
}

// An invalid request is reported and stays in its slot, untouched, until a
// new request replaces it.
TEST_F(OpenRequestCommand, AnInvalidRequestIsReportedAndStaysUntilReplaced) {
  for (const std::string text : {R"({"id":"welcome"})", R"({"id":"welcome","kind":7})", "{\"id\":"}) {
    SCOPED_TRACE(text);
    tmp_.write("vault/.velkin/workspace-open.json", text);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto refused = take();
      EXPECT_EQ(refused.exit_status, 1);
      EXPECT_EQ(refused.out.rfind("\"invalid open request: ", 0), 0u) << refused.out;
      EXPECT_EQ(testing_support::read_file(request()), text);
    }
  }
  ASSERT_TRUE(workspace::write_open_request(tmp_ / "vault", "welcome", "board"));
  EXPECT_EQ(take().out, "{\"id\":\"welcome\",\"kind\":\"board\"}\n");
}

}  // namespace
