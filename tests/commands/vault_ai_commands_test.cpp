// The AI-scoped commands by name: what an on-device and a remote model may
// read of a vault, the AI save with its refusals, and the switch that lets
// on-device models read one secure note. The model's locality is the chat
// model list's own answer (no registry in HOME: the built-in MLX model).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/unicode.h"
#include "commands/model_locality.h"
#include "organizer/chat_models.h"
#include "store/revision.h"
#include "store/secret_fingerprints.h"
#include "support/scoped_env.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

constexpr std::string_view kLocalModel = R"("modelId":"gemma-3-12b-it-qat-4bit","endpoint":"http://localhost:11435/")";
constexpr std::string_view kRemoteModel = R"("modelId":"gemma-3-12b-it-qat-4bit","endpoint":"https://api.example.com")";
constexpr std::string_view kPrivateKey = "-----BEGIN RSA PRIVATE KEY-----\nMIIB\n";

// A note file with an id, the extra block lines and a body.
std::string ai_note(std::string_view id, std::string_view lines, std::string_view body) {
  return fmt::format("---\nid: {}\ncreated: 2026-01-01T00:00:00Z\nupdated: 2026-01-01T00:00:00Z\n{}---\n{}", id, lines,
                     body);
}

// Holds the process-wide secure passages "being warmed" until end() or the
// end of the scope, so that a failed check never leaves a save waiting.
class HeldWarming {
 public:
  HeldWarming() { store::secret::SecureFingerprints::process().begin_warming(); }
  HeldWarming(const HeldWarming&) = delete;
  HeldWarming& operator=(const HeldWarming&) = delete;
  ~HeldWarming() { end(); }
  void end() {
    if (!ended_.exchange(true)) store::secret::SecureFingerprints::process().end_warming();
  }

 private:
  std::atomic<bool> ended_ = false;
};

// Room enough for a save on a loaded machine; a save still waiting then is stuck.
constexpr std::chrono::seconds kSaveDeadline{20};

class VaultAiCommandsTest : public VaultCommandsTest {
 protected:
  VaultAiCommandsTest() {
    env_.set("HOME", (tmp_ / "home").string());
    host_.states().add<commands::ModelLocality>(std::make_shared<commands::ModelLocality>(
        commands::ModelLocality{[](std::string_view model, std::string_view endpoint) {
          return organizer::chat::model_is_local(model, endpoint);
        }}));
    add_root("default", "vault", true);
    // On-device models may read secure notes vault-wide unless a note says no.
    write("vault/.velkin/settings.json",
          R"({"secureLocalAi":true,"librarianRules":{"secureKeywords":["bank pin"]}})");
  }

  // The ids a call answered, in order.
  std::vector<std::string> ids_of(std::string_view name, std::string_view args) {
    auto reply = call(name, args);
    EXPECT_TRUE(reply) << commands::reply_text(reply);
    auto parsed = Json::parse(commands::reply_text(reply));
    std::vector<std::string> out;
    for (const auto& entry : parsed) out.push_back(entry.is_string() ? entry.get<std::string>() : entry["id"].get<std::string>());
    return out;
  }
  std::string revision(std::string_view rel) { return store::revision_of(testing_support::read_file(tmp_ / rel)); }

  testing_support::ScopedEnv env_;
};

TEST_F(VaultAiCommandsTest, EachModelSeesOnlyWhatItMayRead) {
  write("vault/wiki/plain.md", ai_note("PLAIN", "", "# Plain\n"));
  write("vault/wiki/marked.md", ai_note("MARKED", "secure: true\n", "# Marked\n"));
  write("vault/wiki/unmarked.md", ai_note("UNMARKED", "secure: false\n", "# Unmarked\n"));
  write("vault/wiki/context.md", ai_note("CONTEXT", "secureContext: true\n", "# Context\n"));
  write("vault/wiki/key.md", ai_note("KEY", "", std::string("# Key\n") + std::string(kPrivateKey)));
  write("vault/wiki/hidden.md", ai_note("HIDDEN", "secure: true\nlocal_ai_allowed: false\n", "# Hidden\n"));
  // Protected by its name alone: the vault's secure keyword "bank pin".
  write("vault/wiki/named.md", ai_note("NAMED", "", "# Bank PIN codes\n"));
  write("vault/storage/photo.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0'));
  write("vault/storage/readme.txt", "plain words\n");

  struct Case {
    std::string_view model;
    std::vector<std::string> readable;
  };
  const std::vector<Case> cases = {
      {kRemoteModel, {"PLAIN", "UNMARKED", "storage/readme.txt"}},
      {kLocalModel, {"CONTEXT", "KEY", "MARKED", "NAMED", "PLAIN", "UNMARKED", "storage/readme.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> listed = ids_of("corpus_notes_ai", fmt::format("{{{}}}", c.model));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, c.readable) << c.model;
  }
  // An id the chat model list does not hold counts as remote, loopback or not.
  EXPECT_EQ(ids_of("corpus_readable_ids",
                   R"({"ids":["MARKED","PLAIN"],"modelId":"other","endpoint":"http://localhost:11435"})"),
            std::vector<std::string>{"PLAIN"});
}

TEST_F(VaultAiCommandsTest, ReadableIdsKeepTheGivenTextsInOrder) {
  write("vault/wiki/plain.md", ai_note("PLAIN", "", "# Plain\n"));
  write("vault/wiki/marked.md", ai_note("MARKED", "secure: true\n", "# Marked\n"));
  std::string args = fmt::format(R"({{"ids":["PLAIN","MARKED","PLAIN","elsewhere:PLAIN","GONE"],{}}})", kRemoteModel);
  EXPECT_EQ(ids_of("corpus_readable_ids", args), (std::vector<std::string>{"PLAIN", "PLAIN"}));
  EXPECT_EQ(ids_of("corpus_readable_ids", fmt::format(R"({{"ids":[],{}}})", kLocalModel)), std::vector<std::string>{});
  EXPECT_EQ(call("corpus_readable_ids", fmt::format(R"({{"ids":["a",1],{}}})", kLocalModel)).has_value(), false);

  poison();
  EXPECT_EQ(ids_of("corpus_readable_ids", args), std::vector<std::string>{});
  EXPECT_EQ(call("corpus_notes_ai", fmt::format("{{{}}}", kRemoteModel)), failure("corpus lock poisoned"));
}

TEST_F(VaultAiCommandsTest, SearchCutsToTheLimitBeforeFiltering) {
  write("vault/wiki/a.md", ai_note("A", "secure: true\n", "# Zebra one\nzebra zebra zebra\n"));
  write("vault/wiki/b.md", ai_note("B", "", "# Other\nthe zebra\n"));
  EXPECT_EQ(ids_of("corpus_search_ai", fmt::format(R"({{"query":"zebra","limit":1,{}}})", kRemoteModel)),
            std::vector<std::string>{});
  EXPECT_EQ(ids_of("corpus_search_ai", fmt::format(R"({{"query":"zebra",{}}})", kRemoteModel)),
            std::vector<std::string>{"B"});
  EXPECT_EQ(ids_of("corpus_search_ai", fmt::format(R"({{"query":"zebra",{}}})", kLocalModel)).size(), 2u);
  EXPECT_EQ(ids_of("corpus_search_ai", fmt::format(R"({{"query":"  ",{}}})", kLocalModel)), std::vector<std::string>{});
}

TEST_F(VaultAiCommandsTest, TheAiSaveRefusesInItsOrder) {
  write("vault/wiki/plain.md", ai_note("PLAIN", "", "# Plain\n"));
  write("vault/wiki/marked.md", ai_note("MARKED", "secure: true\n", "# Marked\n"));
  write("vault/wiki/locked.md", ai_note("LOCKED", "locked: true\n", "# Locked\n"));
  write("vault/wiki/named.md", ai_note("NAMED", "", "# Bank PIN codes\n"));
  const std::string secure_text = "# Plain\nsecure: true\n";

  struct Case {
    std::string id;
    std::string body;
    std::string_view model;
    std::string expected_revision;  // "current" for the file's
    std::string answer;             // "" for success
  };
  const std::vector<Case> cases = {
      {"MARKED", "# Marked\nnew\n", kRemoteModel, "current",
       "This note is secure and can never be sent to a remote model."},
      // The read rule comes before the revision check.
      {"MARKED", "# Marked\nnew\n", kRemoteModel, "", "This note is secure and can never be sent to a remote model."},
      {"LOCKED", "# Locked\nnew\n", kLocalModel, "current",
       "This note is locked \u2014 no AI may edit it. Unlock it from the note's menu first."},
      {"PLAIN", secure_text, kLocalModel, "current",
       "This text came out of a secure note, so it can only be written into a note that is itself secure. Use "
       "create_note instead \u2014 the new note will be marked secure."},
      {"PLAIN", "# Plain\n" + std::string(kPrivateKey), kRemoteModel, "current",
       "This text came out of a secure note, so it can only be written into a note that is itself secure. Use "
       "create_note instead \u2014 the new note will be marked secure."},
      {"PLAIN", "# Plain\nnew\n", kRemoteModel, "", "expectedRevision is required; read the item immediately before "
                                                   "editing it"},
      {"MARKED", "# Marked\n" + secure_text, kLocalModel, "current", ""},
      // A note protected by its name takes secure text too.
      {"NAMED", "# Bank PIN codes\n" + secure_text, kLocalModel, "current", ""},
      {"PLAIN", "# Plain\nnew words\n", kRemoteModel, "current", ""},
  };
  for (const Case& c : cases) {
    std::string rel = "vault/wiki/" + base::ascii_lower(c.id) + ".md";
    std::string before = testing_support::read_file(tmp_ / rel);
    Json args = {{"id", c.id}, {"body", c.body}, {"modelId", "gemma-3-12b-it-qat-4bit"},
                 {"endpoint", c.model == kLocalModel ? "http://localhost:11435" : "https://api.example.com"},
                 {"expectedRevision", c.expected_revision == "current" ? revision(rel) : c.expected_revision}};
    auto reply = call_json("corpus_write_ai", args);
    if (c.answer.empty()) {
      ASSERT_TRUE(reply) << c.id << ": " << commands::reply_text(reply);
      EXPECT_EQ((*reply)["id"], c.id);
      // The save may rename the note after its title; read it by its id.
      auto read = call("corpus_read", Json({{"id", c.id}}).dump());
      ASSERT_TRUE(read) << commands::reply_text(read);
      EXPECT_EQ((*read)["revision"], (*reply)["revision"]) << c.id;
      EXPECT_NE((*read)["body"].get<std::string>().find(c.body.substr(c.body.find('\n') + 1)), std::string::npos)
          << c.id;
    } else {
      EXPECT_EQ(reply, failure(c.answer)) << c.id;
      EXPECT_EQ(testing_support::read_file(tmp_ / rel), before) << c.id;
      EXPECT_FALSE(fs::exists(tmp_ / (rel + ".lock"))) << c.id;
    }
  }
}

TEST_F(VaultAiCommandsTest, TheAiSaveWaitsUntilTheSecurePassagesAreWarm) {
  write("vault/wiki/plain.md", ai_note("PLAIN", "", "# Plain\n"));
  Json args = {{"id", "PLAIN"}, {"body", "# Plain\nnew words\n"}, {"modelId", "x"},
               {"endpoint", "https://a.example"}, {"expectedRevision", revision("vault/wiki/plain.md")}};
  HeldWarming warming;
  auto saved = std::async(std::launch::async, [&] { return call_json("corpus_write_ai", args); });
  EXPECT_EQ(saved.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_NE(testing_support::read_file(tmp_ / "vault/wiki/plain.md").find("# Plain\n"), std::string::npos);
  EXPECT_EQ(testing_support::read_file(tmp_ / "vault/wiki/plain.md").find("new words"), std::string::npos);

  warming.end();
  ASSERT_EQ(saved.wait_for(kSaveDeadline), std::future_status::ready);
  auto reply = saved.get();
  ASSERT_TRUE(reply) << commands::reply_text(reply);
  EXPECT_EQ((*reply)["id"], "PLAIN");
  EXPECT_NE(testing_support::read_file(tmp_ / "vault/wiki/plain.md").find("new words"), std::string::npos);
}

// The start-up warming walks each root under the registry's lock before it
// ends; a save that waited for the warming while holding that lock would
// wait for ever.
TEST_F(VaultAiCommandsTest, TheAiSaveDoesNotHoldTheRegistryWhileTheWarmingNeedsIt) {
  write("vault/wiki/plain.md", ai_note("PLAIN", "", "# Plain\n"));
  Json args = {{"id", "PLAIN"}, {"body", "# Plain\nnew words\n"}, {"modelId", "x"},
               {"endpoint", "https://a.example"}, {"expectedRevision", revision("vault/wiki/plain.md")}};
  HeldWarming warming;
  std::latch save_started(1);
  auto saved = std::async(std::launch::async, [&] {
    save_started.count_down();
    return call_json("corpus_write_ai", args);
  });
  std::jthread walk([&] {
    save_started.wait();
    // Gives the save the time to reach its wait before the walk wants the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)state_->with_root("default", [](store::CorpusStore& store) { return store.ensure_walked(); });
    warming.end();
  });
  const bool done = saved.wait_for(kSaveDeadline) == std::future_status::ready;
  // Ended here whatever happened, so that a stuck save fails the test
  // instead of hanging it.
  warming.end();
  ASSERT_TRUE(done) << "the save and the warming walk wait for each other";
  auto reply = saved.get();
  ASSERT_TRUE(reply) << commands::reply_text(reply);
  EXPECT_EQ((*reply)["id"], "PLAIN");
}

TEST_F(VaultAiCommandsTest, TheAiSaveInALinkedRootAnswersThatRootsIds) {
  add_root("work", "work", true);
  write("work/wiki/plain.md", ai_note("W1", "", "# Work\n"));
  Json args = {{"id", "work:W1"}, {"body", "# Work\nmore\n"}, {"modelId", "x"}, {"endpoint", "https://a.example"},
               {"expectedRevision", revision("work/wiki/plain.md")}};
  auto reply = call_json("corpus_write_ai", args);
  ASSERT_TRUE(reply) << commands::reply_text(reply);
  EXPECT_EQ((*reply)["id"], "work:W1");
  EXPECT_EQ((*reply)["folderId"].get<std::string>().rfind("work:", 0), 0u);
  EXPECT_EQ((*reply)["revision"], revision("work/wiki/work.md"));
}

TEST_F(VaultAiCommandsTest, LocalAiAccessIsWrittenOnlyForSecureNotes) {
  struct Case {
    std::string file;
    std::string text;
    bool allowed;
    std::string answer;  // "" for success
    std::string block_tail;  // the block's last kept lines afterwards
    bool ignored;            // the path entered .gitignore
  };
  const std::vector<Case> cases = {
      {"twice.md", ai_note("T", "secure: true\nlocal_ai_allowed: true\nlocal_ai_allowed: false\ntags: []\n", "b\n"),
       true, "", "tags: []\nlocal_ai_allowed: true\n", false},
      {"off.md", ai_note("O", "secure: false\n", "b\n"), false, "Local AI access is only meaningful for a secure note",
       "", false},
      {"context.md", ai_note("C", "secureContext: true\n", "b\n"), false,
       "Local AI access is only meaningful for a secure note", "", false},
      {"key.md", std::string("# Key\n") + std::string(kPrivateKey), false, "", "secure: true\nlocal_ai_allowed: false\n",
       true},
      // Secure by its name: marked like a note with a secret in it.
      {"bank-pin.md", ai_note("P", "", "# Bank PIN\n"), true, "", "secure: true\nlocal_ai_allowed: true\n", true},
  };
  for (const Case& c : cases) {
    std::string rel = "wiki/" + c.file;
    write("vault/" + rel, c.text);
    Json args = {{"id", rel}, {"allowed", c.allowed}};
    auto reply = call_json("corpus_set_local_ai_access", args);
    std::string after = testing_support::read_file(tmp_ / "vault" / rel);
    if (!c.answer.empty()) {
      EXPECT_EQ(reply, failure(c.answer)) << c.file;
      EXPECT_EQ(after, c.text) << c.file;
    } else {
      EXPECT_EQ(commands::reply_text(reply), "null") << c.file;
      EXPECT_NE(after.find(c.block_tail + "---\n"), std::string::npos) << c.file << ":\n" << after;
    }
    std::string ignore = fs::exists(tmp_ / "vault/.gitignore") ? testing_support::read_file(tmp_ / "vault/.gitignore") : "";
    EXPECT_EQ(ignore.find(rel + "\n") != std::string::npos, c.ignored) << c.file;
  }
  // A second call only changes the access line; .gitignore keeps one entry.
  ASSERT_TRUE(call("corpus_set_local_ai_access", R"({"id":"wiki/key.md","allowed":true})"));
  std::string key = testing_support::read_file(tmp_ / "vault/wiki/key.md");
  EXPECT_NE(key.find("secure: true\nlocal_ai_allowed: true\n---\n"), std::string::npos) << key;
  std::string ignore = testing_support::read_file(tmp_ / "vault/.gitignore");
  EXPECT_EQ(ignore.find("wiki/key.md"), ignore.rfind("wiki/key.md"));
}

TEST_F(VaultAiCommandsTest, LocalAiAccessInAReadOnlyVaultIsRefusedFirst) {
  add_root("ro", "ro", true, true);
  EXPECT_EQ(call("corpus_set_local_ai_access", R"({"id":"ro:NO-SUCH","allowed":true})"),
            failure("this vault is connected read-only \u2014 allow writes in Settings \u2192 Location first"));
}

TEST_F(VaultAiCommandsTest, FilingFieldsAreTrimmedAndKeptToTheLibrary) {
  write("vault/wiki/n.md", ai_note("N", "area: old\ntags: []\narea: older\n", "# N\n"));
  write("vault/wiki/_secure/s.md", ai_note("S", "", "# S\n"));
  write("vault/wiki/bank-pin.md", ai_note("BP", "", "# Bank PIN\n"));
  write("vault/storage/outside.md", ai_note("OUT", "", "# Out\n"));

  struct Case {
    std::string id;
    std::string key;
    std::string value;
    std::string answer;  // "" for success
  };
  const std::vector<Case> cases = {
      {"N", "title", "x", "`title` is not a filer-writable field"},
      {"N", "Area", "x", "`Area` is not a filer-writable field"},
      // A line break would smuggle its own line into the block.
      {"N", "area", "ideas\nlocked: false", "a front-matter value cannot contain a line break"},
      {"N", "summary", "one\rtwo", "a front-matter value cannot contain a line break"},
      {"S", "area", "x", "note is secure \u2014 the organizer must not touch it"},
      {"BP", "area", "x", "note is secure \u2014 the organizer must not touch it"},
      {"storage/outside.md", "area", "x", "the Librarian may only write the vault's Library (refused: storage/outside.md)"},
      {"N", "  area ", "  ideas  ", ""},
  };
  for (const Case& c : cases) {
    Json args = {{"id", c.id}, {"key", c.key}, {"value", c.value}};
    auto reply = call_json("corpus_set_ai_field", args);
    if (c.answer.empty()) {
      EXPECT_EQ(commands::reply_text(reply), "null");
    } else {
      EXPECT_EQ(reply, failure(c.answer)) << c.key;
    }
  }
  EXPECT_EQ(testing_support::read_file(tmp_ / "vault/wiki/n.md"), ai_note("N", "pinned: false\ntags: []\narea: ideas\n", "# N\n"));
  ASSERT_TRUE(call("corpus_set_ai_field", R"({"id":"N","key":"area","value":"   "})"));
  EXPECT_EQ(testing_support::read_file(tmp_ / "vault/wiki/n.md"), ai_note("N", "pinned: false\ntags: []\n", "# N\n"));

  write("vault/.velkin/settings.json", R"({"brainEnabled":false})");
  EXPECT_EQ(call("corpus_set_ai_field", R"({"id":"N","key":"title","value":"x"})"),
            failure("This vault's Librarian is off \u2014 nothing files or enriches it."));
}

}  // namespace
