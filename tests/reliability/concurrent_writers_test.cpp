// Every kind of writer on the same three notes at once, each reading a note,
// adding its own line and writing it back under a revision guard: the
// command line (`notes update --revision`), the dispatcher (`corpus_write`
// with expectedRevision), the helper (vault_write with expectedContent, and
// with expectedRevision from a stat), and a process using the store. No
// success is lost, each writer's successes are on disk in the order it made
// them, every refusal carries the conflict sentence, and a reader never sees
// a half-written note.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "base/strict_json.h"
#include "helper_session.h"
#include "started_process.h"
#include "store/corpus_store.h"
#include "store/notes.h"
#include "store/revision.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace reliability_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A note is known by its index everywhere in this test: index 1 is id `01N1`, file `Inbox/n1.md`
// and title `# n1`. The three have to stay in step.
const std::vector<std::string> kNoteIds = {"01N0", "01N1", "01N2"};
std::string note_rel(std::size_t i) { return "Inbox/n" + std::to_string(i) + ".md"; }

// Used with `regex_match`, so the whole sentence must fit, with nothing before or after it.
const std::regex kStoreConflict(
    "revision conflict: expected fnv1a64:[0-9a-f]{16}, found fnv1a64:[0-9a-f]{16}; the file changed after it was opened");
const std::regex kHelperConflict("revision conflict: the file changed on disk \\(.*\\)");

// One guarded write, landed or refused. `note` is an index into `kNoteIds`, and `round` together
// with `writer` gives back the exact line that was to be added.
struct Attempt {
  std::string writer;
  int round = 0;
  std::size_t note = 0;
  bool written = false;
};
// Unique across the run, since a writer tries each round once, and the word before the space is
// the writer, which the final tally relies on. The reader's line pattern has to accept every name
// used here.
std::string line_of(const std::string& writer, int round) { return writer + " " + std::to_string(round); }

// The store's side, in a process of its own: this program again, started
// with the filter set to this test and the vault in its environment.
TEST(ConcurrentWriters, StoreWriterChild) {
  // In an ordinary run of the whole program the variable is absent and this test skips itself.
  // Only the parent test sets it, always together with the number of rounds.
  const char* vault = std::getenv("VELKIN_CONCURRENT_VAULT");
  if (vault == nullptr) GTEST_SKIP() << "runs only as the store process of the concurrent writers test";
  const int rounds = std::atoi(std::getenv("VELKIN_CONCURRENT_ROUNDS"));
  fs::path root = vault;
  auto store = store::CorpusStore::open(root, store::RootProfile{});
  ASSERT_TRUE(store) << store.error();
  // Placed next to the vault, in its parent folder, where the parent test looks for it under the
  // home folder. It is not one of the vault's own files.
  std::ofstream log(root.parent_path() / "store.log");
  for (int round = 0; round < rounds; ++round) {
    std::size_t note = static_cast<std::size_t>(round) % kNoteIds.size();
    // The body and the revision must both come from this one read. A write that lands after it
    // makes the revision stale, and the store then has to refuse instead of overwriting the other
    // writer's line.
    std::string text = read_text(root / note_rel(note));
    auto written = store->notes().write_if_revision_with_body_base(
        kNoteIds[note], note_body(text) + line_of("S", round) + "\n", store::revision_of(text), std::nullopt);
    // Four tab-separated columns, the last one empty on success. The parent splits with `getline`,
    // which yields nothing after a trailing tab, so `ok` lines come back as three fields and
    // refusals as four.
    log << (written ? "ok" : "refused") << "\t" << round << "\t" << note << "\t" << (written ? "" : written.error())
        << "\n";
  }
}

// Holds the shared vault and collects what the writer threads report. Threads note problems with
// `surprise` instead of asserting, because a fatal assertion would leave only the function it
// stands in; the test compares the list with an empty one at the end.
class Writers {
 public:
  Writers() {
    for (std::size_t i = 0; i < kNoteIds.size(); ++i) {
      // A title of the file's own name: the store keeps a note's file name in
      // step with its title.
      home_.write("vault/" + note_rel(i), "---\nid: " + kNoteIds[i] + "\n---\n# n" + std::to_string(i) + "\nstart\n");
    }
    // Request files and program output live outside the vault, so they are never among the notes.
    fs::create_directories(home_ / "scratch");
  }
  fs::path root() const { return home_ / "vault"; }
  const fs::path& home() const { return home_.path(); }
  // Points home, configuration and corpus root into the temporary folder, so the programs work on
  // this vault and not on that of whoever runs the test.
  std::vector<std::string> env() const {
    return {"HOME=" + home().string(), "XDG_CONFIG_HOME=" + (home() / "config").string(),
            "VELKIN_CORPUS_ROOT=" + root().string(), "PATH=/usr/bin:/bin"};
  }

  void record(const Attempt& attempt) {
    std::lock_guard lock(mutex_);
    attempts_.push_back(attempt);
  }
  void surprise(const std::string& what) {
    std::lock_guard lock(mutex_);
    surprises_.push_back(what);
  }
  // Returns a copy made under the lock, so the caller can walk through it without holding the
  // mutex.
  std::vector<Attempt> attempts() {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  std::vector<std::string> surprises() {
    std::lock_guard lock(mutex_);
    return surprises_;
  }

  // A program that reads its request on standard input: revision and new
  // body in, (written, sentence) out.
  void run_program(const std::string& writer, int rounds,
                   const std::function<std::pair<std::string, std::vector<std::string>>(
                       std::size_t note, const std::string& revision, const std::string& body, const fs::path& input)>& command,
                   const std::function<std::optional<std::string>(const Outcome&)>& refusal) {
    for (int round = 0; round < rounds; ++round) {
      // Stays on a note for two rounds, then moves on: a one-letter writer takes notes 1, 1, 2, 2,
      // 0, 0. "C" and "D" have names of the same length, so they follow the same sequence and get
      // in each other's way.
      std::size_t note = static_cast<std::size_t>(round / 2 + writer.size()) % kNoteIds.size();
      std::string text = read_text(root() / note_rel(note));
      fs::path input = home() / "scratch" / (writer + ".in");
      // `command` must have written the request to `input` by the time it returns, because the
      // process started next reads it from there.
      auto [program, args] =
          command(note, store::revision_of(text), note_body(text) + line_of(writer, round) + "\n", input);
      StartedProcess process(program, args, env(), input, home() / "scratch" / writer);
      Outcome outcome = process.wait();
      Attempt attempt{writer, round, note, outcome.exit_code == 0};
      if (!attempt.written) {
        // A nonzero exit is acceptable only with the conflict sentence. A missing value means the
        // output did not have the expected form, which is reported like any other wrong sentence.
        std::optional<std::string> sentence = refusal(outcome);
        if (!sentence || !std::regex_match(*sentence, kStoreConflict)) {
          surprise(fmt::format("{} {}: exit {} {} {}", writer, round, outcome.exit_code, outcome.out, outcome.err));
        }
      }
      // Recorded as not written even after a surprise, so if such a write did reach the disk, the
      // final comparison finds a line nobody claimed.
      record(attempt);
    }
  }

 private:
  testing_support::TempDir home_;
  std::mutex mutex_;
  std::vector<Attempt> attempts_;
  std::vector<std::string> surprises_;
};

TEST(ConcurrentWriters, NoSuccessIsLostAndEveryRefusalSaysWhy) {
  Writers w;
  HelperSession helper(w.home(), w.root());
  // Checked before any thread exists: returning from the test while a thread is still joinable
  // would terminate the program.
  ASSERT_TRUE(helper.ok()) << helper.failure();
  const int program_rounds = scaled(120);
  const int helper_rounds = scaled(700);
  const int store_rounds = scaled(700);

  std::atomic<bool> writing{true};
  std::atomic<long> reads{0};
  std::atomic<long> torn{0};
  std::thread reader([&] {
    // The only lines a note may hold: its title, `start`, and lines such as `S 5` or `H0 12`. A
    // line cut inside its number would still match, which is why the text must also end with a
    // newline.
    const std::regex line("# n[0-9]|start|[A-Z][0-9]? [0-9]+");
    while (writing) {
      for (std::size_t i = 0; i < kNoteIds.size(); ++i) {
        std::string text = read_text(w.root() / note_rel(i));
        ++reads;
        bool whole = text.starts_with("---\nid: " + kNoteIds[i] + "\n") && text.ends_with("\n");
        std::istringstream lines(note_body(text));
        // Stops at the first line that does not fit and is skipped altogether when the header or
        // the final newline is already wrong.
        for (std::string l; whole && std::getline(lines, l);) whole = std::regex_match(l, line);
        if (!whole) {
          ++torn;
          w.surprise("torn read of " + note_rel(i) + ": " + text.substr(0, 300));
        }
      }
    }
  });

  testing_support::ChildResult store;
  std::thread store_process([&] {
    // Runs this same executable again. The filter lets in only the child test, so the child
    // process does not start this test a second time.
    store = testing_support::run_child(fs::read_symlink("/proc/self/exe").string(),
                                       {"--gtest_filter=ConcurrentWriters.StoreWriterChild"},
                                       {"VELKIN_CONCURRENT_VAULT=" + w.root().string(),
                                        "VELKIN_CONCURRENT_ROUNDS=" + std::to_string(store_rounds),
                                        "HOME=" + w.home().string()});
  });
  std::thread cli([&] {
    w.run_program(
        "C", program_rounds,
        [&](std::size_t note, const std::string& revision, const std::string& body, const fs::path& input) {
          testing_support::write_file(input, body);
          return std::pair<std::string, std::vector<std::string>>(
              VELKIN_BIN, {"notes", "update", kNoteIds[note], "--revision", revision, "--stdin"});
        },
        [](const Outcome& outcome) -> std::optional<std::string> {
          // The command line reports its refusal as a JSON object on standard error, with exit
          // code 1. The dispatcher prints a bare JSON string on standard output instead, so each
          // has its own extractor.
          auto parsed = base::parse_strict(outcome.err);
          if (outcome.exit_code != 1 || !parsed || !(*parsed)["error"].is_string()) return std::nullopt;
          return (*parsed)["error"].get<std::string>();
        });
  });
  std::thread dispatcher([&] {
    w.run_program(
        "D", program_rounds,
        [&](std::size_t note, const std::string& revision, const std::string& body, const fs::path& input) {
          // The dispatcher takes everything in one JSON request, revision included, while the
          // command line gets the revision as an argument and only the body on its input.
          testing_support::write_file(
              input, nlohmann::json{{"id", kNoteIds[note]}, {"body", body}, {"expectedRevision", revision}}.dump());
          return std::pair<std::string, std::vector<std::string>>(
              VELKIN_DISPATCH_BIN, {"--home", (w.home() / "dhome").string(), "--config",
                                    (w.home() / "dconfig").string(), "--vault", w.root().string(), "corpus_write", "-"});
        },
        [](const Outcome& outcome) -> std::optional<std::string> {
          auto parsed = base::parse_strict(outcome.out);
          if (outcome.exit_code != 1 || !parsed || !parsed->is_string()) return std::nullopt;
          return parsed->get<std::string>();
        });
  });
  auto run_helper_client = [&](const std::string& writer, bool by_stat) {
    for (int round = 0; round < helper_rounds; ++round) {
      // Three rounds per note. The client that guards by stat begins at note 1 and the other at
      // note 2, and both keep cycling through all three.
      std::size_t note = static_cast<std::size_t>(round / 3 + (by_stat ? 1 : 2)) % kNoteIds.size();
      nlohmann::json args = {{"vaultId", helper.vault_id()}, {"path", note_rel(note)}};
      std::string guard_name = "expectedContent";
      std::string guard;
      if (by_stat) {
        // The stat has to come before the read. A write landing between them then leaves the guard
        // older than the text and is refused. The other way round, the guard would be newer than
        // the text, the write would pass, and the line added in between would be lost.
        helper_test::Reply stat = helper.rpc({{"cmd", "vault_stat"}, {"args", args}});
        // Ends this client's remaining rounds. The recorded surprise makes the test fail later.
        if (stat.status != 200) return w.surprise(writer + " stat: " + stat.body);
        nlohmann::json entry = stat.json()["result"];
        if (!entry.is_object()) return w.surprise(writer + " stat: " + stat.body);
        guard_name = "expectedRevision";
        guard = fmt::format("{}:{}", entry["lastModified"].get<std::uint64_t>(), entry["size"].get<std::uint64_t>());
      }
      helper_test::Reply read = helper.rpc({{"cmd", "vault_read"}, {"args", args}});
      if (read.status != 200) return w.surprise(writer + " read: " + read.body);
      std::string seen = read.json()["result"];
      if (!by_stat) guard = store::revision_of(seen);
      nlohmann::json write_args = args;
      // The helper is given the file's complete text, front matter included, whereas the two
      // programs and the store are given only the body.
      write_args["text"] = seen + line_of(writer, round) + "\n";
      write_args[guard_name] = guard;
      helper_test::Reply written = helper.rpc({{"cmd", "vault_write"}, {"args", write_args}});
      Attempt attempt{writer, round, note, written.status == 200};
      // The error text is looked at only when the status is 409, since any other reply need not
      // carry one.
      if (!attempt.written &&
          (written.status != 409 || !std::regex_match(written.json()["error"].get<std::string>(), kHelperConflict))) {
        w.surprise(fmt::format("{} {}: {} {}", writer, round, written.status, written.body));
      }
      w.record(attempt);
    }
  };
  std::thread by_content(run_helper_client, "H0", false);
  std::thread by_stat(run_helper_client, "H1", true);
  // The reader is stopped only after every writer has ended, so it watches the whole run. It is
  // also joined before the assertion on the child, which could leave the test early.
  for (std::thread* t : {&cli, &dispatcher, &by_content, &by_stat, &store_process}) t->join();
  writing = false;
  reader.join();
  ASSERT_EQ(store.exit_status, 0) << store.out << store.err;

  std::vector<Attempt> attempts = w.attempts();
  std::istringstream store_log(read_text(w.home() / "store.log"));
  int store_lines = 0;
  for (std::string line; std::getline(store_log, line); ++store_lines) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    // `ok`, round 4 and note 1 give three fields. The ASSERT keeps the indexing further down
    // within bounds.
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    ASSERT_GE(fields.size(), 3u) << line;
    bool ok = fields[0] == "ok";
    if (!ok && !(fields.size() == 4 && std::regex_match(fields[3], kStoreConflict))) w.surprise("S: " + line);
    attempts.push_back(Attempt{"S", std::stoi(fields[1]), std::stoul(fields[2]), ok});
  }
  // One line for each round, so a child that stopped halfway cannot pass as one with few
  // successes.
  EXPECT_EQ(store_lines, store_rounds);

  std::map<std::string, int> landed;
  int refused = 0;
  long lost = 0;
  for (std::size_t i = 0; i < kNoteIds.size(); ++i) {
    // Kept per writer because only a writer's own order is known. How the lines of different
    // writers interleave depends on timing and is not judged.
    std::map<std::string, std::vector<std::string>> wanted, on_disk;
    for (const Attempt& a : attempts) {
      if (a.note == i && a.written) wanted[a.writer].push_back(line_of(a.writer, a.round));
    }
    std::istringstream lines(note_body(read_text(w.root() / note_rel(i))));
    for (std::string l; std::getline(lines, l);) {
      if (l != "start" && !l.starts_with("# ")) on_disk[l.substr(0, l.find(' '))].push_back(l);
    }
    // Catches a lost success, a refused write that landed after all, a repeated line and a wrong
    // order. It has to come before the loop that follows, where `on_disk[writer]` can insert empty
    // entries.
    EXPECT_EQ(on_disk, wanted) << note_rel(i);
    for (const auto& [writer, list] : wanted) {
      landed[writer] += static_cast<int>(list.size());
      auto found = on_disk[writer].size();
      // Only feeds the printed summary; the comparison before it is what fails the test.
      if (found < list.size()) lost += static_cast<long>(list.size() - found);
    }
  }
  for (const Attempt& a : attempts) refused += a.written ? 0 : 1;
  EXPECT_EQ(w.surprises(), std::vector<std::string>{});
  EXPECT_EQ(torn.load(), 0);
  // A writer that was refused every time would satisfy all the other checks without proving
  // anything, so each of them must have landed at least once.
  for (const std::string writer : {"C", "D", "H0", "H1", "S"}) EXPECT_GT(landed[writer], 0) << writer;
  int successes = 0;
  for (const auto& [writer, count] : landed) successes += count;
  std::cout << "guarded writes: " << attempts.size() << " (" << successes << " landed: C " << landed["C"] << ", D "
            << landed["D"] << ", H0 " << landed["H0"] << ", H1 " << landed["H1"] << ", S " << landed["S"]
            << "); conflicts with their sentence: " << refused << "; lost: " << lost << "; reads: " << reads.load()
            << ", torn: " << torn.load() << "\n";
  helper_test::Finished ended = helper.stop();
  EXPECT_EQ(ended.err, "");
}

}  // namespace
}  // namespace reliability_test
