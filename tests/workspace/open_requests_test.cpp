// Open requests: the request file's bytes, the open operation's checks, and
// the velkin:// link handler (taking the file is the store's,
// tests/store/open_request_file_test.cpp).
#include "workspace/open_requests.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include "platform/launcher_fake.h"
#include "support/temp_dir.h"

namespace {

using base::Json;

class OpenRequests : public ::testing::Test {
 protected:
  workspace::OpenRoot open(std::string id = "default") {
    workspace::HeadlessRoot entry{.id = id, .label = "Notes", .path = dir_.path(), .read_only = false,
                                  .is_default = id == "default"};
    auto root = workspace::open_root_entry(entry);
    EXPECT_TRUE(root) << root.error();
    return std::move(*root);
  }
  std::string request_file() { return dir_.read(std::string(workspace::kOpenRequestFile)); }
  bool has_request() { return std::filesystem::exists(dir_ / workspace::kOpenRequestFile); }
  testing_support::TempDir dir_;
  platform::FakeLauncher launcher_;
};

TEST_F(OpenRequests, RequestWritesTheFileThenLaunches) {
  dir_.write("Inbox/a b.md", "---\nid: 01A\n---\n# A\n");
  auto root = open();
  auto reply = workspace::request_open(root, "Inbox/a b.md", "note", launcher_);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(),
            R"({"deepLink":"velkin://open?id=Inbox%2Fa%20b.md&kind=note","id":"Inbox/a b.md","kind":"note","queued":true})");
  EXPECT_EQ(request_file(), R"({"id":"Inbox/a b.md","kind":"note"})");
  ASSERT_EQ(launcher_.calls().size(), 1u);
  EXPECT_EQ(launcher_.calls()[0].target, "velkin://open?id=Inbox%2Fa%20b.md&kind=note");

  // A failed launch is reported, yet the request stays for the next start.
  launcher_.fail_with("no opener");
  auto failed = workspace::request_open(root, "01A", "note", launcher_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "launch Velkin: no opener");
  EXPECT_EQ(request_file(), R"({"id":"01A","kind":"note"})");
}

TEST_F(OpenRequests, RefusalsWriteNothing) {
  dir_.write("Inbox/s.md", "---\nid: 01S\nsecure: true\n---\n# S\n");
  auto linked = open("work");
  EXPECT_EQ(workspace::request_open(linked, "01S", "bogus", launcher_).error(),
            "opening a connected root is not available yet; use the default workspace");
  auto root = open();
  EXPECT_EQ(workspace::request_open(root, "01S", "Note", launcher_).error(), "kind must be note, board, or file");
  EXPECT_EQ(workspace::request_open(root, "01S", "note", launcher_).error(), "item is unavailable to connected agents");
  EXPECT_EQ(workspace::request_open(root, "missing", "note", launcher_).error(),
            "item is unavailable to connected agents");
  EXPECT_FALSE(has_request());
  EXPECT_TRUE(launcher_.calls().empty());
}

struct RecordingHost final : workspace::DeepLinkHost {
  base::Result<std::vector<workspace::HeadlessRoot>> registered_roots() override { return roots; }
  void focus_main_window() override { events.push_back("focus"); }
  void emit_open_request() override { events.push_back("event"); }
  void reveal(const std::filesystem::path& root, std::string_view id) override {
    events.push_back("reveal " + root.filename().string() + " " + std::string(id));
  }
  base::Result<std::vector<workspace::HeadlessRoot>> roots;
  std::vector<std::string> events;
};

class DeepLinks : public ::testing::Test {
 protected:
  DeepLinks() {
    std::filesystem::create_directories(vault_);
    host_.roots = std::vector<workspace::HeadlessRoot>{
        {.id = "default", .label = "Notes", .path = vault_, .read_only = false, .is_default = true}};
  }
  std::optional<std::string> request() {
    auto path = vault_ / workspace::kOpenRequestFile;
    if (!std::filesystem::exists(path)) return std::nullopt;
    return testing_support::read_file(path);
  }
  testing_support::TempDir dir_;
  std::filesystem::path vault_ = dir_ / "My Vault";
  RecordingHost host_;
};

TEST_F(DeepLinks, OpenWritesTheRequestAndTellsTheWindow) {
  workspace::handle_deep_link("velkin://open?id=Inbox%2Fa+b.md&vault=elsewhere", host_);
  EXPECT_EQ(request(), R"({"id":"Inbox/a b.md","kind":"note"})");
  EXPECT_EQ(host_.events, (std::vector<std::string>{"focus", "event"}));
  workspace::handle_deep_link("velkin://open?kind=file&id=one&&id=two&kind=board", host_);
  EXPECT_EQ(request(), R"({"id":"two","kind":"board"})");
}

TEST_F(DeepLinks, RefusedLinksLeaveNoTrace) {
  std::string long_id(513, 'a');
  const std::string refused[] = {
      "velkin://open?id=x&kind=Note",  "velkin://open?id=a/../b",     "velkin://open?id=..",
      "velkin://open?id=%2Fetc",       "velkin://open?id=a%5Cb",      "velkin://open?id=a%0Ab",
      "velkin://open?id=" + long_id,   "velkin://open?kind=note",     "velkin://open?id=",
      "https://open?id=x",             "velkin://other?id=x",         "velkin:open?id=x",
      "velkin://reveal?id=x&vault=my%20vault", "velkin://open?id=a%7Fb",     "velkin://open?id=a%C2%85b",
      "velkin://open?id=a/..",        "velkin://open?id=../a",
  };
  for (const auto& url : refused) workspace::handle_deep_link(url, host_);
  EXPECT_EQ(request(), std::nullopt);
  EXPECT_TRUE(host_.events.empty());

  // Without a registered active vault nothing is written anywhere.
  host_.roots = base::fail("Velkin corpus config is missing or invalid: x");
  workspace::handle_deep_link("velkin://open?id=x", host_);
  host_.roots = std::vector<workspace::HeadlessRoot>{
      {.id = "work", .label = "W", .path = vault_, .read_only = false, .is_default = false}};
  workspace::handle_deep_link("velkin://open?id=x", host_);
  EXPECT_EQ(request(), std::nullopt);
  EXPECT_TRUE(host_.events.empty());

  EXPECT_TRUE(workspace::deep_link_id_acceptable(std::string(512, 'a')));
  EXPECT_FALSE(workspace::deep_link_id_acceptable(long_id));
}

TEST_F(DeepLinks, RevealNeedsTheActiveVaultsName) {
  workspace::handle_deep_link("velkin://reveal?id=Inbox/a.md&vault=My+Vault", host_);
  workspace::handle_deep_link("velkin://reveal?id=b.md", host_);
  EXPECT_EQ(host_.events, (std::vector<std::string>{"reveal My Vault Inbox/a.md", "reveal My Vault b.md"}));
  EXPECT_EQ(request(), std::nullopt);
}

TEST_F(DeepLinks, RevealItemResolvesInsideTheRoot) {
  std::filesystem::create_directories(vault_ / "Inbox");
  testing_support::write_file(vault_ / "Inbox/a.md", "---\nid: 01A\n---\n# A\n");
  platform::FakeLauncher launcher;
  ASSERT_TRUE(workspace::reveal_item(vault_, "01A", launcher));
  ASSERT_EQ(launcher.calls().size(), 1u);
  EXPECT_EQ(launcher.calls()[0].target, (std::filesystem::canonical(vault_) / "Inbox/a.md").string());
  EXPECT_FALSE(workspace::reveal_item(vault_, "../x.md", launcher));
}

}  // namespace
