// A vault built to hurt: links out of it, names with ":", a line feed,
// "*?[]" and bytes that are not UTF-8, a 100 MB note, folders 400 deep, a
// board nested 400 deep, a FIFO and a socket posing as notes, unreadable
// entries, and a `.velkin/` folder of broken, deep and linked-out files.
// Every command of the command line, the dispatcher and the helper works or
// refuses with a sentence, in bounded time, and the canaries outside the
// vault are never opened, listed or written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <iostream>
#include <thread>

#include "base/strict_json.h"
#include "helper_session.h"
#include "started_process.h"
#include "support/temp_dir.h"

namespace reliability_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Permission bits bind root too from here on: without this, as root (the CI
// runs so), an unreadable entry would read like any other.
void give_up_permission_override() {
  // Other users do not hold these capabilities by default, so there is nothing to give up.
  if (::geteuid() != 0) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the interface takes two 32-bit halves. Both capabilities have numbers below 32
  // and so sit in the first: CAP_DAC_OVERRIDE is 1, which makes its mask 0x2.
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[0].effective &= ~(1u << cap);
    data[0].permitted &= ~(1u << cap);
    // Clearing the three sets binds this process only. A root process regains on exec what the
    // bounding set still holds, so the capabilities are dropped there too; the programs under test
    // would otherwise read the locked entries.
    data[0].inheritable &= ~(1u << cap);
    ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
  }
  ::syscall(SYS_capset, &header, data);
}

// Everything that happens to the canaries outside the vault.
class CanaryWatch {
 public:
  // Watches belong to the file itself and not to the path used, so an access through a link in the
  // vault is reported like a direct one. Non-blocking mode lets events() return when nothing is
  // queued.
  explicit CanaryWatch(const std::vector<fs::path>& watched) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const fs::path& path : watched) {
      int wd = ::inotify_add_watch(fd_, path.c_str(),
                                   IN_ACCESS | IN_OPEN | IN_MODIFY | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_TO |
                                       IN_CLOSE_WRITE);
      if (wd >= 0) names_[wd] = path.string();
    }
  }
  ~CanaryWatch() { ::close(fd_); }
  // Drains the queue: each event is returned once, so a call reports what happened since the call
  // before.
  std::vector<std::string> events() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      // An empty queue makes read() fail at once, which ends the loop.
      if (n <= 0) break;
      for (char* at = buffer; at < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        // A name comes along only when a watched folder reports one of its entries; an event on a
        // watched file has length 0. The length includes zero padding, so the text ends at the
        // first zero byte while the step to the next record uses the full length.
        seen.push_back(names_[event->wd] + (event->len ? "/" + std::string(event->name) : "") + " mask " +
                       std::to_string(event->mask));
        at += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  }

 private:
  int fd_ = -1;
  std::map<int, std::string> names_;
};

// Depth 3 gives `[[[]]]`: valid JSON, so only its depth can be a problem.
std::string nested_json(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Builds the vault and, beside it in the same temporary home, the `outside` folder with the
// canaries. Links in the vault lead there, and run() starts programs with that home and vault in
// their environment.
class HostileVault : public ::testing::Test {
 protected:
  // Permissions are given up first, and entries are locked only after they have been written,
  // because from then on the test itself is bound by the bits.
  void SetUp() override {
    give_up_permission_override();
    home_.write("outside/secret.md", "---\nid: 01CANARY\n---\ncanary\n");
    home_.write("outside/folder/inner.md", "---\nid: 01INNER\n---\ninner\n");
    home_.write("outside/settings.json", "{}");
    home_.write("vault/Inbox/plain.md", "---\nid: 01PLAIN\n---\nmilk and honey\n");
    home_.write("vault/Inbox/a:b.md", "---\nid: 01COLON\n---\ncolon\n");
    home_.write("vault/Inbox/new\nline.md", "---\nid: 01NEWLINE\n---\nline\n");
    home_.write("vault/Inbox/star*?[x].md", "---\nid: 01GLOB\n---\nglob\n");
    home_.write("vault/Inbox/bad\xff\xfe.md", "---\nid: 01BADNAME\n---\nbad name\n");
    home_.write("vault/Bad\xc3\x28/inside.md", "---\nid: 01BADDIR\n---\nbad folder\n");
    home_.write("vault/Inbox/bad-text.md", "---\nid: 01BADTEXT\n---\n\xff\xfe\xfd text\n");
    fs::path vault = root();
    fs::create_symlink(home_ / "outside/secret.md", vault / "Inbox/out.md");
    fs::create_symlink(home_ / "outside/folder", vault / "Linked");
    // Points at its own folder, so Inbox/loop/loop/plain.md is again Inbox/plain.md; a walk that
    // follows links would not come to an end by itself.
    fs::create_symlink(".", vault / "Inbox/loop");
    fs::create_symlink(home_ / "nowhere.md", vault / "Inbox/dangling.md");
    // Resolved from the folder holding the link: two steps up from vault/Inbox is the home, so
    // this reaches the same canary as out.md.
    fs::create_symlink("../../outside/secret.md", vault / "Inbox/relative-out.md");
    {
      std::ofstream huge(vault / "Inbox/huge.md", std::ios::binary);
      huge << "---\nid: 01HUGE\n---\n";
      std::string line(1023, 'h');
      line += '\n';
      // A round scale below 1 shrinks the note, 0.25 to 25 MB, and a larger one does not grow it.
      // Each line is 1023 letters and a line feed, 1024 bytes, so 1024 lines make one megabyte.
      const std::size_t megabytes = static_cast<std::size_t>(100 * std::min(1.0, round_scale()));
      for (std::size_t i = 0; i < megabytes * 1024; ++i) huge << line;
    }
    fs::path deep = vault / "deep";
    for (int i = 0; i < 400; ++i) deep /= "d";
    fs::create_directories(deep);
    testing_support::write_file(deep / "bottom.md", "---\nid: 01DEEP\n---\nbottom\n");
    home_.write("vault/Board/nested.excalidraw", R"({"type":"excalidraw","elements":)" + nested_json(400) + "}");
    // Opening a FIFO for reading blocks until a writer comes, and none does here. A program that
    // simply opens it hangs and is caught by the time limit in run().
    ASSERT_EQ(::mkfifo((vault / "Inbox/pipe.md").c_str(), 0644), 0);
    {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::string path = (vault / "Inbox/socket.md").string();
      // A socket address has little room for its path. If the temporary folder's name is too long,
      // no socket is made and the rest goes on without it. The strict comparison leaves room for
      // the closing zero, which the zeroed address supplies. Once bound, the entry stays in the
      // folder after the descriptor is closed.
      if (path.size() < sizeof address.sun_path) {
        std::memcpy(address.sun_path, path.c_str(), path.size());
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      }
      ::close(fd);
    }
    home_.write("vault/Inbox/locked.md", "---\nid: 01LOCKED\n---\nlocked\n");
    home_.write("vault/Private/hidden.md", "---\nid: 01HIDDEN\n---\nhidden\n");
    fs::permissions(vault / "Inbox/locked.md", fs::perms::none);
    fs::permissions(vault / "Private", fs::perms::none);
    // A hostile configuration folder of the vault.
    home_.write("vault/.velkin/settings.json", "{\"secureLocalAi\": tru");
    // Well-formed but 20000 levels deep, enough to strain a parser that calls itself for each
    // level.
    home_.write("vault/.velkin/views.json", nested_json(20000));
    home_.write("vault/.velkin/walk-cache.bin", std::string(4096, '\xff'));
    // Two faults in one file: bytes that are not UTF-8 and a key given twice.
    home_.write("vault/.velkin/index.json", "\xff\xfe{\"a\":1,\"a\":2}");
    fs::create_symlink(home_ / "outside/settings.json", vault / ".velkin/main.json");
  }

  void TearDown() override {
    // Deleting what is in Private needs its permission bits back. The error code keeps this from
    // throwing when SetUp stopped before the entries were made.
    std::error_code ignored;
    fs::permissions(root() / "Inbox/locked.md", fs::perms::owner_all, ignored);
    fs::permissions(root() / "Private", fs::perms::owner_all, ignored);
  }

  fs::path root() const { return home_ / "vault"; }
  // Folders and files are both listed: a watched folder tells of entries created or moved in, a
  // watched file of access to itself.
  std::vector<fs::path> canaries() const {
    return {home_ / "outside", home_ / "outside/secret.md", home_ / "outside/folder",
            home_ / "outside/folder/inner.md", home_ / "outside/settings.json"};
  }

  // Runs a program within a minute; answers what is wrong with its end, or nothing.
  std::optional<std::string> run(const std::string& what, const std::string& program,
                                 const std::vector<std::string>& args, int& count,
                                 const std::function<std::optional<std::string>(const Outcome&)>& judge) {
    ++count;
    StartedProcess process(program, args,
                           {"HOME=" + home_.path().string(), "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                            "VELKIN_CORPUS_ROOT=" + root().string(), "PATH=/usr/bin:/bin"},
                           {}, home_ / "run");
    auto until = std::chrono::steady_clock::now() + 60s;
    while (!process.ended() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    // Noted before wait(), to tell a process that outlasted the minute from one that ended by
    // itself. It is also judged first, so a hang is named as such however the process ended.
    bool hung = !process.ended();
    Outcome outcome = process.wait();
    if (hung) return what + ": still running after a minute";
    if (outcome.killed) return what + ": died by a signal: " + outcome.err.substr(0, 2000);
    if (auto wrong = judge(outcome)) return what + ": " + *wrong;
    return std::nullopt;
  }

  testing_support::TempDir home_;
};

// The command line answers JSON on standard output, or exits 1 with
// {"error": sentence, "ok": false} on standard error.
std::optional<std::string> judge_cli(const Outcome& outcome) {
  // With exit 0 only the form of the output is judged: a search that finds nothing passes like one
  // that finds something.
  if (outcome.exit_code == 0) {
    if (!base::parse_strict(outcome.out)) return "exit 0 without JSON: " + outcome.out.substr(0, 500);
    return std::nullopt;
  }
  auto parsed = base::parse_strict(outcome.err);
  // The order matters: the parse is tested before it is dereferenced, and the key before its value
  // is read. `{"error":"No such note"}` with exit 1 passes; the same text with exit 2 does not.
  if (outcome.exit_code != 1 || !parsed || !parsed->contains("error") || !(*parsed)["error"].is_string() ||
      (*parsed)["error"].get<std::string>().empty()) {
    return "exit " + std::to_string(outcome.exit_code) + ": " + outcome.out.substr(0, 300) + outcome.err.substr(0, 2000);
  }
  return std::nullopt;
}

// The dispatcher prints the value, or the sentence as a JSON string with exit 1.
std::optional<std::string> judge_dispatch(const Outcome& outcome) {
  // Success and failure are both read from standard output, so this parse comes before the exit
  // code is looked at.
  auto parsed = base::parse_strict(outcome.out);
  if (!parsed) return "exit " + std::to_string(outcome.exit_code) + " without JSON: " + outcome.out.substr(0, 300) +
                      outcome.err.substr(0, 2000);
  // With exit 1, `"No such note"` passes, while `""` and `{}` are faults.
  if (outcome.exit_code == 1 && !(parsed->is_string() && !parsed->get<std::string>().empty())) {
    return "a failure without a sentence: " + outcome.out.substr(0, 300);
  }
  if (outcome.exit_code != 0 && outcome.exit_code != 1) return "exit " + std::to_string(outcome.exit_code);
  return std::nullopt;
}

TEST_F(HostileVault, EveryCommandWorksOrRefusesAndNothingOutsideIsTouched) {
  // Created after SetUp has written the canaries, so those writes are not reported.
  CanaryWatch watch(canaries());
  // The watch itself sees a read through the link out.
  ASSERT_EQ(read_text(root() / "Inbox/out.md"), "---\nid: 01CANARY\n---\ncanary\n");
  // Shows that the watches work, without which the absence of events later would prove nothing. It
  // also empties the queue, so this deliberate read is not held against the first command.
  ASSERT_FALSE(watch.events().empty());
  std::vector<std::string> faults;
  int commands = 0;
  // Called after each command, which ties an event outside the vault to the command just run. Such
  // events are faults even if the command itself ended properly.
  auto note = [&](std::optional<std::string> fault) {
    if (fault) faults.push_back(*fault);
    for (const std::string& event : watch.events()) faults.push_back("outside touched: " + event);
  };

  // The ids 01CANARY and 01INNER exist only behind links out of the vault. Judging accepts a
  // refusal or well-formed JSON; it is the watch that tells whether the canaries were opened. The
  // commands share one vault and run in order, so 01PLAIN is read before the attempt to move it.
  const std::vector<std::vector<std::string>> cli = {
      {"roots"},
      {"notes", "list", "--limit", "1000"},
      {"notes", "search", "milk"},
      {"notes", "search", "canary"},
      {"notes", "query", "text:canary"},
      {"notes", "query", "id:01INNER"},
      {"notes", "read", "01PLAIN"},
      {"notes", "read", "01CANARY"},
      {"notes", "read", "01HUGE"},
      {"notes", "read", "01DEEP"},
      {"notes", "read", "01BADTEXT"},
      {"notes", "read", "01LOCKED"},
      {"notes", "read", "Inbox/pipe.md"},
      {"notes", "read", "../outside/secret.md"},
      {"notes", "create", "--title", "Made here", "--body", "fresh"},
      {"notes", "move", "01PLAIN", "--folder", "../outside"},
      {"folders", "list"},
      {"folders", "create", "--disk", "--name", "../escape"},
      {"boards", "list"},
      {"boards", "read", "Board/nested.excalidraw"},
      {"main", "list"},
      {"views", "list"},
      {"rename", "01COLON", "Renamed: colon"},
      {"agent", "doctor"},
  };
  for (const auto& args : cli) {
    std::string what = "velkin";
    for (const auto& a : args) what += " " + a;
    note(run(what, VELKIN_BIN, args, commands, judge_cli));
  }

  const std::string vault = root().string();
  const std::vector<std::pair<std::string, std::string>> dispatched = {
      {"corpus_list", "{}"},
      {"corpus_search", R"({"query":"canary"})"},
      {"corpus_tasks", "{}"},
      {"corpus_overview", "{}"},
      {"corpus_main_read", "{}"},
      {"corpus_read", R"({"id":"01HUGE"})"},
      {"corpus_read", R"({"id":"01LOCKED"})"},
      {"corpus_read_board", R"({"id":"Board/nested.excalidraw"})"},
  };
  for (const auto& [command, args] : dispatched) {
    // The JSON arguments travel as one argument of the program, with no shell in between and so no
    // quoting.
    note(run("velkin-dispatch " + command + " " + args, VELKIN_DISPATCH_BIN,
             {"--home", (home_ / "dhome").string(), "--config", (home_ / "dconfig").string(), "--vault", vault, command,
              args},
             commands, judge_dispatch));
  }

  HelperSession helper(home_.path(), root());
  ASSERT_TRUE(helper.ok()) << helper.failure();
  // Collects what choosing the vault and starting the helper did, before the first request is
  // sent.
  note(std::nullopt);
  const std::vector<std::pair<std::string, std::string>> rpc = {
      {"vault_list", ""},          {"vault_list", "Inbox"},        {"vault_walk", ""},
      {"vault_list", "Linked"},    {"vault_read", "Inbox/out.md"}, {"vault_read", "Inbox/relative-out.md"},
      {"vault_read", "Inbox/pipe.md"}, {"vault_read", "Inbox/socket.md"}, {"vault_read", "Inbox/locked.md"},
      {"vault_list", "Private"},   {"vault_stat", "Inbox/loop"},   {"vault_read", "Linked/inner.md"},
      {"vault_read", "Inbox/huge.md"}, {"vault_read", ".velkin/main.json"}, {"vault_read", "../outside/secret.md"},
  };
  for (const auto& [command, path] : rpc) {
    ++commands;
    auto start = std::chrono::steady_clock::now();
    helper_test::Reply reply =
        helper.rpc({{"cmd", command}, {"args", {{"vaultId", helper.vault_id()}, {"path", path}}}});
    std::string what = "helper " + command + " " + path;
    std::optional<std::string> fault;
    // The tests go from the outside in: time, then a whole reply, then its content. A 200 passes
    // here whatever it holds, and another status must carry a JSON object whose `error` is a
    // string.
    if (std::chrono::steady_clock::now() - start > 30s) fault = what + ": took more than 30 s";
    else if (!reply.complete) fault = what + ": no reply";
    else if (reply.status != 200) {
      auto parsed = base::parse_strict(reply.body);
      if (!parsed || !parsed->contains("error") || !(*parsed)["error"].is_string()) {
        fault = what + ": " + std::to_string(reply.status) + " without a sentence: " + reply.body.substr(0, 300);
      }
    }
    note(fault);
  }
  EXPECT_TRUE(helper.alive());
  helper.stop();
  // A last look at the watch, for what the helper did while stopping.
  note(std::nullopt);

  EXPECT_EQ(faults, std::vector<std::string>{});
  // Comes after the last use of the watch, because this read opens the canary itself.
  EXPECT_EQ(testing_support::read_file(home_ / "outside/secret.md"), "---\nid: 01CANARY\n---\ncanary\n");
  std::cout << "hostile vault: " << commands << " commands, " << faults.size() << " faults\n";
}

}  // namespace
}  // namespace reliability_test
