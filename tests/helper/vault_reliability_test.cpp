// The desktop store and velkin-helper working on one vault at once: the real
// velkin-helper program serves the vault to two browser-like clients while a
// second process updates the same notes through the store's guarded write
// path (lock file, revision check, atomic replacement). No successful write
// may be lost or reordered, every refused one must carry the conflict
// sentence, and nothing half-written, temporary or locked may remain.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "helper_process.h"
#include "base/json.h"
#include "http_client.h"
#include "platform/atomic_write.h"
#include "platform/lock_file.h"
#include "store/revision.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace helper_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Equal to the two clients' rounds together, so that half of all attempts come from each side.
constexpr int kStoreRounds = 150;
constexpr int kClientRounds = 75;  // per browser client; two clients
const std::vector<std::string> kNotes = {"notes/alpha.md", "notes/beta.md"};

// One attempted write: who, which round, on which note, and whether it landed.
struct Attempt {
  std::string writer;
  int round = 0;
  std::string note;
  bool written = false;
};

// Gives the line a client appends, such as "H0 12". The store child builds its "S 12" lines by
// hand in the same form, and the final check splits at the space to find the writer, so all three
// must agree.
std::string line_of(const Attempt& a) { return a.writer + " " + std::to_string(a.round); }

// A file that can't be opened reads as an empty string, not as an error.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The store's side, run in a child process (this test program again, with
// the filter set to this test and the vault in its environment).
TEST(VaultReliability, StoreWriterChild) {
  // In an ordinary run of the test program the variable is unset and this test skips itself.
  const char* vault = std::getenv("VELKIN_RELIABILITY_VAULT");
  if (vault == nullptr) GTEST_SKIP() << "runs only as the store process of the reliability test";
  fs::path root = vault;
  // The start signal lies beside the vault, not in it, so it never shows up among the vault's
  // files. Waiting for it makes the store's rounds overlap the clients'.
  fs::path go = root.parent_path() / "go";
  while (!fs::exists(go)) std::this_thread::sleep_for(1ms);
  std::ofstream log(root.parent_path() / "store.log");
  for (int round = 0; round < kStoreRounds; ++round) {
    const std::string& note = kNotes[round % 2];
    fs::path target = root / note;
    // Read without the lock on purpose: another writer may get in before the lock is taken, and
    // that is the conflict being tested.
    std::string seen = read_all(target);
    std::string expected = store::revision_of(seen);
    auto written = platform::files::with_file_lock(target, [&]() -> base::Status {
      // The file is read again under the lock. Only if it still matches the first read may `seen`
      // plus a line replace it; without this check, a line added in between would be overwritten.
      if (auto fresh = store::check_revision(expected, read_all(target)); !fresh) return fresh;
      return platform::files::write_atomic(target, seen + "S " + std::to_string(round) + "\n",
                                           platform::files::kWritePrefix);
    });
    // Tab-separated: outcome, round, note and error. After "ok" the last field is empty, and the
    // parent's getline loop then yields three fields instead of four.
    log << (written ? "ok" : "refused") << "\t" << round << "\t" << note << "\t" << (written ? "" : written.error())
        << "\n";
  }
}

// Holds only a port and a token, both fixed at construction, and rpc() is const. That is why both
// client threads can share one object without a lock.
class HelperClient {
 public:
  HelperClient(std::uint16_t port, std::string token) : port_(port), token_(std::move(token)) {}
  Reply rpc(const json& request) const {
    std::string body = request.dump();
    return helper_test::exchange(port_, request_bytes("POST /rpc HTTP/1.1",
                                         {"Host: 127.0.0.1:" + std::to_string(port_), "Authorization: Bearer " + token_,
                                          "Content-Type: application/json",
                                          "Content-Length: " + std::to_string(body.size())},
                                         body));
  }

 private:
  std::uint16_t port_;
  std::string token_;
};

TEST(VaultReliability, HelperAndStoreWritersLoseNothing) {
  testing_support::TempDir home;
  fs::path root = home / "vault";
  // Both notes begin with the same six bytes, "start\n", which the final check cuts off.
  for (const std::string& note : kNotes) home.write("vault/" + note, "start\n");
  std::vector<std::string> env = {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
  // This run only chooses the vault and exits. The serving process below is given no vault, just
  // the same environment, whose HOME lies in the temporary folder.
  Finished chosen = run_helper({"--vault", root.string()}, env);
  ASSERT_EQ(chosen.exit_code, 0) << chosen.err;

  // Port 0 leaves the choice to the system, so the real port has to be taken from the banner.
  HelperProcess helper({"--port", "0"}, env);
  auto banner = helper.read_lines(5, 5s);
  ASSERT_EQ(banner.size(), 5u);
  // What follows the label is port and token, split at the first colon: "4711:abc" gives port 4711
  // and token "abc".
  std::string code = banner[1].substr(std::string("Pairing code: ").size());
  auto port = static_cast<std::uint16_t>(std::stoi(code.substr(0, code.find(':'))));
  HelperClient client(port, code.substr(code.find(':') + 1));
  Reply info = client.rpc({{"cmd", "vault_info"}});
  ASSERT_EQ(info.status, 200) << info.body;
  std::string vault_id = info.json()["result"]["id"];

  testing_support::ChildResult store;
  fs::path self = fs::read_symlink("/proc/self/exe");
  // run_child blocks until the child ends, so it gets its own thread. `store` is written there and
  // must not be read before the join.
  std::thread store_process([&] {
    store = testing_support::run_child(self.string(), {"--gtest_filter=VaultReliability.StoreWriterChild"},
                                       {"VELKIN_RELIABILITY_VAULT=" + root.string()});
  });

  // A browser client: reads a note, appends its line and writes it back
  // quoting what it read, by content hash on even rounds and by time and
  // size (stat before read) on odd ones.
  std::vector<std::vector<Attempt>> client_attempts(2);
  std::vector<std::string> surprises;
  // Guards `surprises`, which both client threads append to.
  std::mutex surprises_mutex;
  auto surprise = [&](const std::string& what) {
    std::lock_guard lock(surprises_mutex);
    surprises.push_back(what);
  };
  auto run_client = [&](int which) {
    std::string writer = "H" + std::to_string(which);
    for (int round = 0; round < kClientRounds; ++round) {
      // Dividing by two before alternating keeps a client on one note for two rounds, one with
      // each kind of revision. Client 0 takes alpha in rounds 0 and 1 and beta in 2 and 3; client
      // 1 does the reverse.
      const std::string& note = kNotes[(round / 2 + which) % 2];
      json args = {{"vaultId", vault_id}, {"path", note}};
      std::string revision_arg;
      std::string revision;
      if (round % 2 == 1) {
        // Stat must come before the read. A write landing between them then leaves an old revision
        // with newer text, and the write is refused. The other way round, old text would carry a
        // fresh revision and erase the other writer's line.
        Reply stat = client.rpc({{"cmd", "vault_stat"}, {"args", args}});
        if (stat.status != 200) return surprise("stat: " + stat.body);
        json entry = stat.json()["result"];
        revision_arg = "expectedRevision";
        // The form is milliseconds, a colon and the size, so an unchanged "start\n" note ends in
        // ":6".
        revision = std::to_string(entry["lastModified"].get<std::uint64_t>()) + ":" +
                   std::to_string(entry["size"].get<std::uint64_t>());
      }
      Reply read = client.rpc({{"cmd", "vault_read"}, {"args", args}});
      if (read.status != 200) return surprise("read: " + read.body);
      std::string seen = read.json()["result"];
      if (round % 2 == 0) {
        revision_arg = "expectedContent";
        revision = store::revision_of(seen);
      }
      Attempt attempt{writer, round, note, false};
      json write_args = args;
      write_args["text"] = seen + line_of(attempt) + "\n";
      write_args[revision_arg] = revision;
      Reply written = client.rpc({{"cmd", "vault_write"}, {"args", write_args}});
      // Landing and being refused with the conflict sentence are both normal. Any other answer is
      // a surprise, though the attempt is still recorded as not written.
      if (written.status == 200) {
        attempt.written = true;
      } else if (written.status != 409 ||
                 !written.json()["error"].get<std::string>().starts_with("revision conflict: the file changed on disk (")) {
        surprise("write: " + std::to_string(written.status) + " " + written.body);
      }
      // Needs no lock: each thread appends only to its own inner vector, and the outer one keeps
      // its size while they run.
      client_attempts[which].push_back(attempt);
    }
  };
  std::thread first(run_client, 0);
  std::thread second(run_client, 1);
  // Released once both client threads exist. A child that starts later finds the file already
  // there and goes straight on.
  testing_support::write_file(home / "go", "");
  first.join();
  second.join();
  store_process.join();
  EXPECT_EQ(surprises, std::vector<std::string>{});
  // A skipped child also exits with 0, so the count of log lines below is what proves that it
  // really ran.
  ASSERT_EQ(store.exit_status, 0) << store.out << store.err;

  std::vector<Attempt> attempts;
  // Each writer's attempts stay in round order here, which the comparison with the disk relies on.
  for (auto& list : client_attempts) attempts.insert(attempts.end(), list.begin(), list.end());
  std::istringstream store_log(read_all(home / "store.log"));
  std::string line;
  int store_lines = 0;
  const std::regex store_conflict(
      "revision conflict: expected fnv1a64:[0-9a-f]{16}, found fnv1a64:[0-9a-f]{16}; the file changed after it was opened");
  while (std::getline(store_log, line)) {
    ++store_lines;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    ASSERT_GE(fields.size(), 3u) << line;
    bool ok = fields[0] == "ok";
    if (!ok) {
      EXPECT_TRUE(fields.size() == 4 && std::regex_match(fields[3], store_conflict)) << line;
    }
    attempts.push_back(Attempt{"S", std::stoi(fields[1]), fields[2], ok});
  }
  EXPECT_EQ(store_lines, kStoreRounds);

  std::map<std::string, int> landed;
  for (const std::string& note : kNotes) {
    std::string text = read_all(root / note);
    ASSERT_TRUE(text.starts_with("start\n") && text.ends_with("\n")) << note << ": " << text;
    // The lines on disk are exactly the successful writes of that note, each
    // writer's in the order it made them.
    std::vector<std::string> on_disk;
    std::istringstream lines(text.substr(6));
    for (std::string l; std::getline(lines, l);) on_disk.push_back(l);
    std::vector<std::string> expected_lines;
    std::map<std::string, std::vector<std::string>> by_writer;
    for (const Attempt& a : attempts) {
      // Lines are grouped by writer because the interleaving between writers is free. Within one
      // writer, a lost, repeated or reordered line makes the two maps differ.
      if (a.note == note && a.written) by_writer[a.writer].push_back(line_of(a));
    }
    std::map<std::string, std::vector<std::string>> disk_by_writer;
    for (const std::string& l : on_disk) disk_by_writer[l.substr(0, l.find(' '))].push_back(l);
    EXPECT_EQ(disk_by_writer, by_writer) << note;
    for (const auto& [writer, lines_of_writer] : by_writer) landed[writer] += static_cast<int>(lines_of_writer.size());
  }
  // If a writer never got through, the comparison above would hold without testing it, so each
  // must have landed at least one line.
  for (const std::string writer : {"S", "H0", "H1"}) EXPECT_GT(landed[writer], 0) << writer;
  int refused = 0;
  for (const Attempt& a : attempts) refused += a.written ? 0 : 1;
  std::cout << "writes landed: S " << landed["S"] << ", H0 " << landed["H0"] << ", H1 " << landed["H1"]
            << "; refused as conflicts: " << refused << "\n";

  std::vector<std::string> stray;
  // All writers have finished by now, so a temporary or lock file still in the vault was left
  // behind, not in use.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".velkin-write-") || name.ends_with(".lock")) stray.push_back(name);
  }
  EXPECT_EQ(stray, std::vector<std::string>{});
  Finished ended = helper.finish(true);
  EXPECT_EQ(ended.err, "");
}

}  // namespace
}  // namespace helper_test
