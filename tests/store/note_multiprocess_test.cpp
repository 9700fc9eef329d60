// Two processes writing one note under revision guards: the note's lock file
// orders them, the first write wins and the second, quoting the revision both
// read, gets the conflict sentence. Nothing is lost or half-written.
//
// The writers are this test program itself, started again with a filter that
// selects NoteWriterChild.Write and the job in its environment.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/notes.h"
#include "store/revision.h"
#include "support/child_process.h"
#include "store/note_fixture.h"

namespace {

namespace fs = std::filesystem;
using notes_test::files_under;

const char* env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Runs only as a child of MultiProcessWrite.
TEST(NoteWriterChild, Write) {
  if (*env("VELKIN_TEST_WRITER_VAULT") == '\0') GTEST_SKIP() << "started only by MultiProcessWrite";
  const fs::path go = env("VELKIN_TEST_WRITER_GO");
  for (int i = 0; i < 2000 && !fs::exists(go); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto store = store::CorpusStore::open(env("VELKIN_TEST_WRITER_VAULT"), store::RootProfile{});
  ASSERT_TRUE(store) << store.error();
  auto written = store->notes().write_if_revision_with_body_base(env("VELKIN_TEST_WRITER_ID"), env("VELKIN_TEST_WRITER_BODY"),
                                                         env("VELKIN_TEST_WRITER_REVISION"), std::nullopt);
  std::ofstream(env("VELKIN_TEST_WRITER_OUT")) << (written ? "OK " + written->revision : "ERR " + written.error());
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MultiProcessWrite, OneWriterWinsTheOtherGetsTheConflict) {
  notes_test::Vault v(false);
  auto created = v->notes().create_with_policy("Inbox", "# Shared\n\nstart", false);
  ASSERT_TRUE(created);
  const std::string rel = v->note_index().at(created->id);
  const std::string revision = store::revision_of(v.read(rel));
  const fs::path go = v.dir / "go";
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  std::vector<std::string> bodies, outs;
  std::vector<testing_support::ChildResult> results(2);
  std::vector<std::thread> writers;
  for (int i = 0; i < 2; ++i) {
    bodies.push_back(fmt::format("# Shared\n\nwritten by writer {}\n{}", i, std::string(100000, 'a' + i)));
    outs.push_back((v.dir / fmt::format("out{}", i)).string());
  }
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> child_env = {
        "VELKIN_TEST_WRITER_VAULT=" + v.root().string(), "VELKIN_TEST_WRITER_GO=" + go.string(),
        "VELKIN_TEST_WRITER_ID=" + created->id,           "VELKIN_TEST_WRITER_BODY=" + bodies[i],
        "VELKIN_TEST_WRITER_REVISION=" + revision,        "VELKIN_TEST_WRITER_OUT=" + outs[i],
        "HOME=" + v.dir.path().string()};
    writers.emplace_back([&, i, child_env] {
      results[i] = testing_support::run_child(self, {"--gtest_filter=NoteWriterChild.Write"}, child_env);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::ofstream(go) << "go";
  for (auto& writer : writers) writer.join();

  std::vector<std::string> answers = {slurp(outs[0]), slurp(outs[1])};
  for (int i = 0; i < 2; ++i) ASSERT_EQ(results[i].exit_status, 0) << results[i].out << results[i].err;
  int winner = answers[0].starts_with("OK ") ? 0 : 1;
  int loser = 1 - winner;
  ASSERT_TRUE(answers[winner].starts_with("OK ")) << answers[0] << " | " << answers[1];
  const std::string saved = v.read(rel);
  EXPECT_EQ(answers[winner], "OK " + store::revision_of(saved));
  EXPECT_EQ(answers[loser], fmt::format("ERR revision conflict: expected {}, found {}; the file changed after it was "
                                        "opened",
                                        revision, store::revision_of(saved)));
  auto doc = v->notes().read(created->id);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->body, bodies[winner]);
  // No lock file and no temporary sibling is left behind.
  EXPECT_EQ(files_under(v.root() / "Inbox"), std::vector<std::string>{"shared.md"});
}

}  // namespace
