// Writers of every kind killed with SIGKILL at random moments of a guarded
// write: the command line, the dispatcher and the helper, each stopped after
// a random delay, the moment its lock file appears, or the moment its
// temporary sibling appears. The note is always exactly the old or the new
// text, and a lock left by a dead writer holds the next writer back no longer
// than the stale rule: once it is that old, the next write goes through at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "helper_session.h"
#include "platform/atomic_write.h"
#include "platform/lock_file.h"
#include "started_process.h"
#include "store/revision.h"
#include "support/temp_dir.h"

namespace reliability_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The order matters: `moment_of` casts the round's remainder by 3 straight to these values.
enum class Moment { after_delay, lock_appears, temporary_appears };

// Each judged round adds one to either `kills` or `finished`, and one to exactly one of
// `old_text`, `new_text` and `torn`.
struct CrashCounts {
  int kills = 0;        // SIGKILLs that landed before the writer ended
  int finished = 0;     // writers that ended before the kill
  int old_text = 0;
  int new_text = 0;
  int torn = 0;
  int locks_left = 0;   // lock files of dead writers
  int takeovers = 0;    // next writes through a stale lock
  int temporaries_left = 0;
};

class CrashVault {
 public:
  CrashVault() {
    home_.write("vault/Inbox/crash.md", "---\nid: 01CRASH\n---\n# crash\n\nstart\n");
    fs::create_directories(home_ / "scratch");
  }
  fs::path root() const { return home_ / "vault"; }
  fs::path note() const { return root() / "Inbox" / "crash.md"; }
  fs::path scratch(const std::string& name) const { return home_ / "scratch" / name; }
  const fs::path& home() const { return home_.path(); }
  std::vector<std::string> env() const {
    return {"HOME=" + home().string(), "XDG_CONFIG_HOME=" + (home() / "config").string(),
            "VELKIN_CORPUS_ROOT=" + root().string(), "PATH=/usr/bin:/bin"};
  }
  // Looks only in the note's own folder, where the writers put their temporary file, and
  // recognises it by the prefix that atomic writes use.
  std::vector<fs::path> temporaries() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(note().parent_path())) {
      if (entry.path().filename().string().starts_with(platform::files::kWritePrefix)) found.push_back(entry.path());
    }
    return found;
  }

 private:
  testing_support::TempDir home_;
};

// Under the same title, so the store keeps the file's name.
std::string new_body(const std::string& writer, int round) {
  // The text names its writer and round, and each filler line carries its own offset, so no two
  // rounds give the same body and a cut or mixed text matches neither side. At 300,000 bytes or
  // more, the write also takes long enough to be caught in the middle.
  std::string body = fmt::format("# crash\n\n{} round {}\n", writer, round);
  while (body.size() < 300'000) body += fmt::format("{} {} line {}\n", writer, round, body.size());
  return body;
}

// Waits (spinning: the moments are short) until `seen` holds or the process ends.
template <class Seen>
void wait_for(StartedProcess* process, Seen seen, Clock::duration limit) {
  // Running out of time is not reported: the caller goes on and kills the writer anyway. With a
  // null `process`, `seen` itself has to become true when the work is over, or the full limit is
  // spent.
  auto until = Clock::now() + limit;
  while (Clock::now() < until && !seen()) {
    if (process != nullptr && process->ended()) return;
  }
}

// After a kill: judges the note and clears what the dead writer left, as
// the stale rule would after its 30 seconds.
void judge(CrashVault& vault, const std::string& old_text, const std::string& wanted_body, bool whole_text,
           bool finished_ok, CrashCounts& counts, std::vector<std::string>& faults, const std::string& what) {
  std::string now = read_text(vault.note());
  // A caller that supplied the complete text expects exactly those bytes. The programs are given
  // only a body, so for them the body is compared and the front matter is checked just for its
  // opening and id.
  bool is_new = whole_text ? now == wanted_body : (note_body(now) == wanted_body && now.starts_with("---\nid: 01CRASH\n"));
  if (now == old_text) ++counts.old_text;
  else if (is_new) ++counts.new_text;
  else {
    ++counts.torn;
    faults.push_back(what + ": torn note of " + std::to_string(now.size()) + " bytes");
  }
  // The reverse is no fault: a writer killed after its rename leaves the new text without having
  // reported anything.
  if (finished_ok && !is_new) faults.push_back(what + ": reported success but the note is not the new text");
  // They must be gone before the next round, or waiting for a temporary to appear would end at
  // once on an old one.
  for (const fs::path& temporary : vault.temporaries()) {
    ++counts.temporaries_left;
    fs::remove(temporary);
  }
  fs::path lock = platform::files::lock_path_for(vault.note());
  if (!fs::exists(lock)) return;
  ++counts.locks_left;
  // The caller must have waited for the dead writer first, since a process that has not been
  // reaped still holds its id.
  if (platform::files::lock_owner_is_alive(lock)) faults.push_back(what + ": the lock names a live process");
  // Thirty-one seconds later, as far as the lock is concerned.
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  // One second past the 30 of the stale rule. File times are wall-clock times, hence
  // `CLOCK_REALTIME`, and both access and modification time are moved back.
  times[0].tv_sec -= 31;
  times[1] = times[0];
  utimensat(AT_FDCWD, lock.c_str(), times, 0);
  auto start = Clock::now();
  // The next writer puts back the bytes it has just read, so the takeover is a real write that
  // leaves the note as it was judged. Taking over also clears the old lock, which the next round
  // needs when it waits for a lock to appear.
  std::string seen = read_text(vault.note());
  auto written = platform::files::with_file_lock(vault.note(), [&]() -> base::Status {
    return platform::files::write_atomic(vault.note(), seen, platform::files::kWritePrefix);
  });
  auto waited = Clock::now() - start;
  // The dead writer's lock must cost almost nothing once it is stale. Success within two seconds
  // counts as a takeover; anything slower is a fault even though the write went through.
  if (!written) faults.push_back(what + ": the next writer was refused: " + written.error());
  else if (waited > 2s) faults.push_back(what + ": the next writer waited " + std::to_string(waited / 1ms) + " ms");
  else ++counts.takeovers;
}

// Rounds 0, 3, 6 are killed after a delay, 1, 4, 7 at the lock and 2, 5, 8 at the temporary. The
// round must not be negative.
Moment moment_of(int round) { return static_cast<Moment>(round % 3); }

// One killed write by a program that takes the whole request on its input.
void crash_program_writer(CrashVault& vault, const std::string& writer, int rounds, CrashCounts& counts,
                          std::vector<std::string>& faults,
                          const std::function<std::pair<std::string, std::vector<std::string>>(
                              const std::string& revision, const std::string& body, fs::path& input)>& command) {
  std::mt19937 random(static_cast<unsigned>(std::hash<std::string>{}(writer)));
  // One write to the end tells how long a whole one takes.
  Clock::duration whole = 100ms;
  // Round -1 is the timing run: it is neither killed nor judged, and its duration sets the range
  // of the random delays.
  for (int round = -1; round < rounds; ++round) {
    // Read afresh in each round, because the previous writer may have left either text, and the
    // revision has to fit what is there now.
    std::string old_text = read_text(vault.note());
    std::string body = new_body(writer, round);
    fs::path input = vault.scratch(writer + ".in");
    auto [program, args] = command(store::revision_of(old_text), body, input);
    auto start = Clock::now();
    StartedProcess process(program, args, vault.env(), input, vault.scratch(writer));
    if (round >= 0) {
      fs::path lock = platform::files::lock_path_for(vault.note());
      switch (moment_of(round)) {
        case Moment::after_delay: {
          // A delay from zero up to just under one whole run: if that took 80 ms, between 0 and
          // 79,999 microseconds. The lower bound of 1 keeps the modulo from dividing by zero.
          auto delay = std::chrono::microseconds(random() % std::max<long>(1, whole / 1us));
          std::this_thread::sleep_for(delay);
          break;
        }
        // The wait also ends when the process does, so a lock that came and went unseen does not
        // cost the full five seconds.
        case Moment::lock_appears: wait_for(&process, [&] { return fs::exists(lock); }, 5s); break;
        case Moment::temporary_appears:
          wait_for(&process, [&] { return !vault.temporaries().empty(); }, 5s);
          break;
      }
      // Asked before the kill, but the writer can still end between the two calls.
      // `outcome.killed` covers that gap, so a kill is counted only when the signal is what ended
      // the process.
      bool ended_first = process.ended();
      process.kill_now();
      Outcome outcome = process.wait();
      if (ended_first || !outcome.killed) {
        ++counts.finished;
      } else {
        ++counts.kills;
      }
      bool ok = !outcome.killed && outcome.exit_code == 0;
      // Nobody else is writing and the revision is current, so a writer that got to its end has no
      // reason to be refused.
      if (!outcome.killed && !ok) faults.push_back(writer + " refused: " + outcome.out + outcome.err);
      judge(vault, old_text, body, false, ok, counts, faults, fmt::format("{} round {}", writer, round));
    } else {
      Outcome outcome = process.wait();
      // Covers starting the program as well as the write, which matches the delays, since they
      // also begin at the start of the process.
      whole = Clock::now() - start;
      if (outcome.exit_code != 0) faults.push_back(writer + " could not write: " + outcome.out + outcome.err);
    }
  }
}

void print(const std::string& writer, const CrashCounts& c) {
  std::cout << writer << ": " << c.kills << " SIGKILLs mid-write, " << c.finished << " finished first; note old "
            << c.old_text << ", new " << c.new_text << ", torn " << c.torn << "; locks left " << c.locks_left
            << ", taken over " << c.takeovers << "; temporaries left " << c.temporaries_left << "\n";
}

TEST(CrashConsistency, KilledCommandLineWritersLeaveTheOldOrTheNewNote) {
  CrashVault vault;
  CrashCounts counts;
  std::vector<std::string> faults;
  crash_program_writer(vault, "cli", scaled(90), counts, faults,
                       [&](const std::string& revision, const std::string& body, fs::path& input) {
                         testing_support::write_file(input, body);
                         return std::pair<std::string, std::vector<std::string>>(
                             VELKIN_BIN, {"notes", "update", "01CRASH", "--revision", revision, "--stdin"});
                       });
  print("command line", counts);
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(counts.torn, 0);
  // If every writer had finished first, the other checks would hold without a single crash having
  // been tried.
  EXPECT_GT(counts.kills, 0);
}

TEST(CrashConsistency, KilledDispatcherWritersLeaveTheOldOrTheNewNote) {
  CrashVault vault;
  CrashCounts counts;
  std::vector<std::string> faults;
  crash_program_writer(
      vault, "dispatch", scaled(90), counts, faults,
      [&](const std::string& revision, const std::string& body, fs::path& input) {
        // The request is written in full before the process starts, so a kill can interrupt the
        // dispatcher but not its input.
        testing_support::write_file(
            input, nlohmann::json{{"id", "01CRASH"}, {"body", body}, {"expectedRevision", revision}}.dump());
        return std::pair<std::string, std::vector<std::string>>(
            VELKIN_DISPATCH_BIN, {"--home", (vault.home() / "dhome").string(), "--config",
                                  (vault.home() / "dconfig").string(), "--vault", vault.root().string(),
                                  "corpus_write", "-"});
      });
  print("dispatcher", counts);
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(counts.torn, 0);
  EXPECT_GT(counts.kills, 0);
}

TEST(CrashConsistency, AKilledHelperLeavesTheOldOrTheNewNote) {
  CrashVault vault;
  CrashCounts counts;
  std::vector<std::string> faults;
  std::mt19937 random(35);
  const int rounds = scaled(24);
  for (int round = 0; round < rounds; ++round) {
    // The helper is killed in each round, so each round needs a new one, on the same home and
    // vault.
    HelperSession helper(vault.home(), vault.root());
    ASSERT_TRUE(helper.ok()) << helper.failure();
    std::string old_text = read_text(vault.note());
    // Drops the nine bytes of `# crash` and its blank line, since the old text already has the
    // title. Each write that lands therefore makes the note about 300,000 bytes longer.
    std::string text = old_text + new_body("helper", round).substr(std::string("# crash\n\n").size());
    nlohmann::json request = {{"cmd", "vault_write"},
                              {"args",
                               {{"vaultId", helper.vault_id()},
                                {"path", "Inbox/crash.md"},
                                {"text", text},
                                {"expectedContent", store::revision_of(old_text)}}}};
    helper_test::Reply reply;
    std::atomic<bool> answered{false};
    // The request blocks until it is answered or the helper dies, so it runs in its own thread
    // while this one picks the moment to kill.
    std::thread client([&] {
      reply = helper.rpc(request);
      // Set after `reply` is filled in. The waits further down use it as their end condition,
      // because they have no process to watch.
      answered = true;
    });
    fs::path lock = platform::files::lock_path_for(vault.note());
    switch (moment_of(round)) {
      // There is no timing run for the helper, so the delay comes from a fixed range of just under
      // 20 ms.
      case Moment::after_delay: std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000)); break;
      case Moment::lock_appears: wait_for(nullptr, [&] { return fs::exists(lock) || answered.load(); }, 5s); break;
      case Moment::temporary_appears:
        wait_for(nullptr, [&] { return !vault.temporaries().empty() || answered.load(); }, 5s);
        break;
    }
    ::kill(helper.pid(), SIGKILL);
    // Joined before `reply` is read, as the other thread writes it. The helper is then stopped
    // before the judging, which checks that the lock's owner is no longer alive.
    client.join();
    helper.stop();
    bool ok = reply.status == 200;
    // Decided by the answer alone: a reply of 200 counts as finished, even when the kill came
    // right after it.
    ++(ok ? counts.finished : counts.kills);
    judge(vault, old_text, text, true, ok, counts, faults, fmt::format("helper round {}", round));
  }
  print("helper", counts);
  EXPECT_EQ(faults, std::vector<std::string>{});
  EXPECT_EQ(counts.torn, 0);
  EXPECT_GT(counts.kills, 0);
}

}  // namespace
}  // namespace reliability_test
