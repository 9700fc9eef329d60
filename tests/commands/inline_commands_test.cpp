// The short commands the dispatcher answers itself, by name: links, demo
// mode, a folder's absolute path, the AI read, pasted images, the raw
// metadata block, managed-file availability and the two registry edits.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>

#include "base/base64.h"
#include "base/json.h"
#include "commands/command_table.h"
#include "commands/model_locality.h"
#include "platform/launcher_fake.h"
#include "store/revision.h"
#include "store/root_operations.h"
#include "support/temp_dir.h"
#include "vault/registry_file.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;
using Kind = platform::FakeLauncher::Kind;

constexpr std::string_view kOnlyWebLinks = "only http(s) and mailto links open from here.";
constexpr std::string_view kPrivateKey = "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n";

class InlineCommandsTest : public VaultCommandsTest {
 protected:
  InlineCommandsTest() { host_.states().add<platform::Launcher>(launcher_); }

  std::string revision(std::string_view rel) { return store::revision_of(tmp_.read(rel)); }
  std::string config_file() { return tmp_.read("config/corpus.json"); }

  std::shared_ptr<platform::FakeLauncher> launcher_ = std::make_shared<platform::FakeLauncher>();
};

TEST_F(InlineCommandsTest, OpenUrlAdmitsOnlyWebAndMailLinks) {
  struct Case {
    std::string url;
    std::string outcome;  // the link opened, or the refusal
    bool opened;
  };
  const std::vector<Case> cases = {
      {"  https://example.com/a?b=c \n", "https://example.com/a?b=c", true},
      {"HTTPS://EXAMPLE.com/Path", "HTTPS://EXAMPLE.com/Path", true},
      {"http://x", "http://x", true},
      {"mailto:someone@example.com", "mailto:someone@example.com", true},
      {"https://", std::string(kOnlyWebLinks), false},
      {"mailto:", std::string(kOnlyWebLinks), false},
      {"ftp://example.com", std::string(kOnlyWebLinks), false},
      {"file:///etc/passwd", std::string(kOnlyWebLinks), false},
      {"javascript:alert(1)", std::string(kOnlyWebLinks), false},
      {"", std::string(kOnlyWebLinks), false},
      {" \u3000 ", std::string(kOnlyWebLinks), false},
      {"https://exa mple.com", std::string(kOnlyWebLinks), false},
      {"https://a\tb", std::string(kOnlyWebLinks), false},
      {"https://a\nb", std::string(kOnlyWebLinks), false},
      {"https://a\u0085b", std::string(kOnlyWebLinks), false},
      {"https://a\u00a0b", std::string(kOnlyWebLinks), false},
      {"https://a\x7f", std::string(kOnlyWebLinks), false},
      {"https://x.test/?t=ghp_Ab1xxxxxxxxxxxxxxxxx",
       "blocked: that link carries private content \u2014 it won't be opened.", false},
  };
  for (const Case& c : cases) {
    std::size_t before = launcher_->calls().size();
    Reply reply = call_json("open_url", Json{{"url", c.url}});
    if (c.opened) {
      EXPECT_EQ(reply, Reply(Json(nullptr))) << c.url;
      ASSERT_EQ(launcher_->calls().size(), before + 1) << c.url;
      EXPECT_EQ(launcher_->calls().back(), (platform::FakeLauncher::Call{Kind::open_url, c.outcome}));
    } else {
      EXPECT_EQ(reply, failure(c.outcome)) << c.url;
      EXPECT_EQ(launcher_->calls().size(), before) << c.url;
    }
  }

  launcher_->fail_with("Failed to execute child process \u201cgio\u201d (No such file or directory)");
  EXPECT_EQ(call("open_url", R"({"url":"https://example.com"})"),
            failure("Failed to execute child process \u201cgio\u201d (No such file or directory)"));
  EXPECT_EQ(call("open_url"),
            failure("invalid args `url` for command `open_url`: command open_url missing required key url"));
}

TEST_F(InlineCommandsTest, DemoModeIsTheMarkersPresence) {
  EXPECT_EQ(call("demo_mode"), Reply(Json(false)));
  write("config/demo.on", "1");
  EXPECT_EQ(call("demo_mode"), Reply(Json(true)));
}

TEST_F(InlineCommandsTest, CorpusAbsResolvesInsideTheNamedRoot) {
  add_root("default", "home");
  add_root("work", "work");
  EXPECT_EQ(call("corpus_abs", R"({"rootId":"work","rel":"Projects/a"})"),
            Reply(Json((tmp_ / "work/Projects/a").string())));
  EXPECT_EQ(call("corpus_abs", R"({"rootId":"nope","rel":"a"})"), failure("corpus root unavailable: nope"));
  EXPECT_EQ(call("corpus_abs", R"({"rootId":"work","rel":"../a"})"), failure("invalid folder name: \"..\""));
  // The folder path is checked before the registry's lock is taken.
  poison();
  EXPECT_EQ(call("corpus_abs", R"({"rootId":"work","rel":"/etc"})"), failure("folder path must be relative: /etc"));
  EXPECT_EQ(call("corpus_abs", R"({"rootId":"work","rel":"a"})"), failure("corpus lock poisoned"));
  EXPECT_EQ(call("corpus_abs", R"({"rel":"a"})"),
            failure("invalid args `rootId` for command `corpus_abs`: command corpus_abs missing required key rootId"));
}

TEST_F(InlineCommandsTest, ReadAiHandsSecureNotesOnlyToAnOnDeviceModelThatMaySeeThem) {
  add_root("default", "home");
  add_root("work", "work");
  write("work/Projects/plain.md", "---\nid: P1\n---\nhello\n");
  write("home/Projects/secure.md", "---\nid: S1\nsecure: true\nlocal_ai_allowed: true\n---\nsecret plan\n");
  write("home/Projects/hidden.md", "---\nid: S2\nsecure: true\nlocal_ai_allowed: false\n---\nx\n");

  EXPECT_EQ(
      text("corpus_read_ai", R"({"id":"work:P1","modelId":"m","endpoint":"https://api.test"})"),
      fmt::format(R"({{"body":"---\nid: P1\n---\nhello\n","revision":"{}"}})", revision("work/Projects/plain.md")));
  const std::string remote = "This note is secure and can never be sent to a remote model.";
  EXPECT_EQ(call("corpus_read_ai", R"({"id":"S1","modelId":"m","endpoint":"http://localhost:1"})"), failure(remote));

  // The registry of on-device models is asked with the model and endpoint given.
  std::vector<std::string> asked;
  host_.states().add<commands::ModelLocality>(std::make_shared<commands::ModelLocality>(
      commands::ModelLocality{[&](std::string_view model, std::string_view endpoint) {
        asked.push_back(fmt::format("{} {}", model, endpoint));
        return model == "local";
      }}));
  EXPECT_EQ(call("corpus_read_ai", R"({"id":"S1","modelId":"local","endpoint":"http://localhost:1"})").value()["body"],
            "---\nid: S1\nsecure: true\nlocal_ai_allowed: true\n---\nsecret plan\n");
  EXPECT_EQ(call("corpus_read_ai", R"({"id":"S2","modelId":"local","endpoint":"e"})"),
            failure("This secure note is hidden from AI \u2014 turn Local AI access back on for it (or for this "
                    "vault) to use it here."));
  EXPECT_EQ(call("corpus_read_ai", R"({"id":"S1","modelId":"cloud","endpoint":"e"})"), failure(remote));
  EXPECT_EQ(asked, (std::vector<std::string>{"local http://localhost:1", "local e", "cloud e"}));

  EXPECT_EQ(
      call("corpus_read_ai", R"({"id":"nope:x","modelId":"m","endpoint":"e"})").error().rfind("note not found", 0), 0u);
  EXPECT_EQ(call("corpus_read_ai", R"({"id":"P1","modelId":"m"})"),
            failure("invalid args `endpoint` for command `corpus_read_ai`: command corpus_read_ai missing required "
                    "key endpoint"));
}

TEST_F(InlineCommandsTest, ImageAssetsAreCheckedThenStoredInTheNamedRoot) {
  add_root("default", "home");
  add_root("lab", "lab", /*contract=*/true);
  const std::string png = base::base64_encode("\x89PNG\r\n\x1a\n rest");
  auto args = [](std::string_view root, std::string_view name, std::string_view base64) {
    return Json{{"rootId", root}, {"name", name}, {"base64", base64}};
  };
  EXPECT_EQ(call_json("corpus_create_image_asset", args("lab", "shot.png", png)),
            Reply(Json("lab:storage/images/shot.png")));
  EXPECT_EQ(tmp_.read("lab/storage/images/shot.png"), "\x89PNG\r\n\x1a\n rest");
  EXPECT_EQ(call_json("corpus_create_image_asset", args("default", "shot.png", png)), Reply(Json("Storage/shot.png")));

  EXPECT_EQ(call_json("corpus_create_image_asset", args("lab", "shot.png", png + "\n")),
            failure("bad image payload: Invalid input length: " + std::to_string(png.size() + 1)));
  EXPECT_EQ(call_json("corpus_create_image_asset", args("lab", "shot.png", "iVB!")),
            failure("bad image payload: Invalid symbol 33, offset 3."));
  EXPECT_EQ(call_json("corpus_create_image_asset", args("lab", "shot.txt", png)).error().rfind("chat images must", 0),
            0u);
  EXPECT_EQ(call_json("corpus_create_image_asset", args("nope", "shot.png", png)),
            failure("corpus root unavailable: nope"));

  // Size: the text's length is judged before decoding, the bytes after
  // (the body directly: the payloads are tens of megabytes).
  const std::string too_large = "image is larger than 25 MB";
  auto create = [&](const std::string& base64) {
    return store::store_image_asset(*state_, "lab", "a.png", base64);
  };
  EXPECT_EQ(create(std::string(33333342, '!')).error(), too_large);
  EXPECT_EQ(create(std::string(33333340, '!')).error(), "bad image payload: Invalid symbol 33, offset 0.");
  EXPECT_EQ(create(base::base64_encode(std::string(25000001, 'x'))).error(), too_large);
  poison();
  EXPECT_EQ(call_json("corpus_create_image_asset", args("lab", "shot.png", png)), failure("corpus lock poisoned"));
}

TEST_F(InlineCommandsTest, WriteFrontmatterRawGuardsTheRevisionAndSecureState) {
  add_root("default", "home");
  const std::string rel = "home/Projects/n.md";
  write(rel, "---\nid: N\n---\nbody " + std::string(kPrivateKey));
  auto raw = [&](std::string_view block, std::string expected) {
    return call_json("corpus_write_frontmatter_raw",
                     Json{{"id", "N"}, {"block", block}, {"expectedRevision", expected}});
  };

  EXPECT_EQ(raw("tags: a", "fnv1a64:0000000000000000").error().rfind("revision conflict: expected", 0), 0u);
  EXPECT_EQ(raw("tags: a", " "), failure("expectedRevision is required; read the item immediately before editing it"));
  EXPECT_EQ(raw("a: 1\n---", revision(rel)), failure("the metadata block can't contain a bare --- line"));

  // Nothing changes: nothing is written and the revision stays.
  const std::string before = revision(rel);
  EXPECT_EQ(raw("---\nid: changed\n---", before), Reply(Json(before)));

  // Becoming secure lists the note in .gitignore; the secret in the body
  // then keeps the protection from being removed.
  Reply secured = raw("secure: true", before);
  ASSERT_TRUE(secured) << secured.error();
  EXPECT_EQ(tmp_.read(rel), "---\nid: N\nsecure: true\n---\nbody " + std::string(kPrivateKey));
  EXPECT_EQ(*secured, Json(revision(rel)));
  EXPECT_NE(tmp_.read("home/.gitignore").find("Projects/n.md"), std::string::npos);
  EXPECT_EQ(raw("secure: false", revision(rel)),
            failure("Remove the detected secret from the note before removing secure protection"));

  write(rel, "---\nid: N\nsecure: true\n---\nclean\n");
  ASSERT_TRUE(raw("", revision(rel)));
  EXPECT_EQ(tmp_.read(rel), "---\nid: N\n---\nclean\n");
  EXPECT_EQ(tmp_.read("home/.gitignore").find("Projects/n.md"), std::string::npos);

  store("default").set_read_only(true);
  EXPECT_EQ(raw("x: 1", revision(rel)), failure(std::string(store::kReadOnlyRefusal)));
}

TEST_F(InlineCommandsTest, ManagedFileCreationFollowsTheActiveRoot) {
  EXPECT_EQ(call("corpus_managed_file_creation_available"), failure("corpus root unavailable: default"));
  add_root("default", "home");
  EXPECT_EQ(call("corpus_managed_file_creation_available"), Reply(Json(true)));
  store("default").set_read_only(true);
  EXPECT_EQ(call("corpus_managed_file_creation_available"), Reply(Json(false)));
  poison();
  EXPECT_EQ(call("corpus_managed_file_creation_available"), failure("corpus lock poisoned"));
}

class RegistryEditCommandsTest : public InlineCommandsTest {
 protected:
  RegistryEditCommandsTest() {
    vault::CorpusConfig config;
    config.corpus = {(tmp_ / "home").string(), false};
    config.brains.push_back(
        {"lab", "Lab", (tmp_ / "lab").string(), std::nullopt, std::nullopt, vault::TavrinPerms::ChatsInbox});
    config.folders.push_back({"notes", "Notes", (tmp_ / "notes").string(), true});
    vault::AppFolders folders;
    folders.config = tmp_ / "config";
    EXPECT_TRUE(vault::write_corpus_config(folders, config));
  }
  std::optional<vault::CorpusConfig> config() { return vault::read_config(tmp_ / "config/corpus.json"); }
};

TEST_F(RegistryEditCommandsTest, SetActiveBrainMarksALinkedVault) {
  EXPECT_EQ(call("corpus_set_active_brain", R"({"id":"notes"})"), failure("no such vault"));  // a linked folder
  EXPECT_EQ(call("corpus_set_active_brain", R"({"id":"Lab"})"), failure("no such vault"));
  EXPECT_EQ(config()->active_brain_id, std::nullopt);
  EXPECT_EQ(call("corpus_set_active_brain", R"({"id":"lab"})"), Reply(Json(nullptr)));
  EXPECT_EQ(config()->active_brain_id, "lab");
}

TEST_F(RegistryEditCommandsTest, SetBrainPermsWritesTheFileAndTheOpenRoot) {
  add_root("lab", "lab", /*contract=*/true);
  EXPECT_EQ(call("corpus_set_brain_perms", R"({"id":"lab","perms":"read-only"})"), Reply(Json(nullptr)));
  EXPECT_EQ(config()->brains[0].perms, vault::TavrinPerms::ReadOnly);
  EXPECT_TRUE(store("lab").read_only());
  EXPECT_EQ(call("corpus_set_brain_perms", R"({"id":"lab","perms":{"chats+inbox":null}})"), Reply(Json(nullptr)));
  EXPECT_EQ(config()->brains[0].perms, vault::TavrinPerms::ChatsInbox);
  EXPECT_FALSE(store("lab").read_only());

  const std::string unchanged = config_file();
  EXPECT_EQ(call("corpus_set_brain_perms", R"({"id":"lab","perms":"readonly"})"),
            failure("invalid args `perms` for command `corpus_set_brain_perms`: unknown variant `readonly`, expected "
                    "`chats+inbox` or `read-only`"));
  EXPECT_EQ(call("corpus_set_brain_perms", R"({"id":"nope","perms":"read-only"})"), failure("no such vault"));
  EXPECT_EQ(config_file(), unchanged);

  // A poisoned registry only skips the open root: the file is written.
  poison();
  EXPECT_EQ(call("corpus_set_brain_perms", R"({"id":"lab","perms":"read-only"})"), Reply(Json(nullptr)));
  EXPECT_EQ(config()->brains[0].perms, vault::TavrinPerms::ReadOnly);
}

TEST_F(RegistryEditCommandsTest, RegistryEditsWaitForTheConfigurationLockOffTheCallingThread) {
  for (std::string_view name : {"corpus_set_active_brain", "corpus_set_brain_perms"}) {
    ASSERT_EQ(table_.find(name)->kind, commands::CommandKind::Async) << name;
    std::unique_lock held(vault::vault_config_lock());
    std::promise<Reply> replied;
    std::future<Reply> reply = replied.get_future();
    dispatcher_.dispatch(name, commands::Args(Json{{"id", "lab"}, {"perms", "read-only"}}), "main",
                         [&replied](Reply r) { replied.set_value(std::move(r)); });
    EXPECT_EQ(reply.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << name;
    held.unlock();
    EXPECT_EQ(reply.get(), Reply(Json(nullptr))) << name;
  }
  EXPECT_EQ(config()->active_brain_id, "lab");
  EXPECT_EQ(config()->brains[0].perms, vault::TavrinPerms::ReadOnly);
}

}  // namespace
