/*
 * Gets a provider's model list from its source, either a cache file or a freshly started program,
 * and hands the raw answer to the parsers of the model lists. The program-based fetches share one
 * path: find the program, make a scratch folder, start the child, put it under a `Deadline` guard,
 * then talk to it or read its output. Each early return after the start relies on that guard to
 * kill and reap the child. Locals are destroyed in reverse order, so the scratch folder must be
 * declared before the guard: the child is then gone before its folder is removed.
 */
#include "agents/model_fetch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "agents/acp_client.h"
#include "agents/antigravity_environment.h"
#include "agents/antigravity_status.h"
#include "agents/model_lists.h"
#include "base/json.h"
#include "base/strict_json.h"
#include "base/sys_error.h"
#include "base/ulid.h"
#include "base/unicode.h"
#include "platform/app_dirs.h"
#include "platform/environment.h"
#include "platform/path_ops.h"
#include "platform/readers.h"
#include "platform/user_temp_dir.h"

namespace agents::catalog {

namespace fs = std::filesystem;

namespace fetch {

// State held jointly by the guard and its watchdog thread. `mutex` covers `reaped` and each kill,
// so a kill cannot fall between the reaping of the child and the setting of the flag.
struct Deadline::Shared {
  std::mutex mutex;
  platform::ChildProcesses* children = nullptr;
  int pid = 0;
  bool reaped = false;
  platform::files::UniqueFd input;
};

// The thread sleeps for the full limit even when the guard ends early; its own shared pointer
// keeps the record alive until then. `children` has to outlive the guard only, because the
// watchdog does not touch it once `reaped` is set.
Deadline Deadline::start(platform::ChildProcesses& children, int pid, platform::files::UniqueFd input,
                         std::chrono::milliseconds limit) {
  auto shared = std::make_shared<Shared>();
  shared->children = &children;
  shared->pid = pid;
  shared->input = std::move(input);
  std::thread([shared, limit] {
    std::this_thread::sleep_for(limit);
    std::lock_guard lock(shared->mutex);
    if (!shared->reaped) shared->children->kill(shared->pid);
  }).detach();
  return Deadline(std::move(shared));
}

// The guard still owns the descriptor: callers may write to it but must not close it, and it is
// invalid once the guard ends.
int Deadline::input() const { return shared_ ? shared_->input.get() : -1; }

// Kills before waiting, since waiting for a program that is still running could block without end.
// The lock is held throughout, so a watchdog waking now waits and then finds `reaped` set. A
// second kill after the watchdog's is harmless: a child not yet reaped keeps its process id. A
// moved-from guard has no record and does nothing.
Deadline::~Deadline() {
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  if (!shared_->reaped) shared_->children->kill(shared_->pid);
  shared_->input = platform::files::UniqueFd();
  if (!shared_->reaped) {
    shared_->children->wait(shared_->pid);
    shared_->reaped = true;
  }
}

}  // namespace fetch

namespace {

std::string not_installed(std::string_view provider) {
  return fmt::format("{} isn't installed (checked its usual homes)", provider);
}

// Reads a child's output, never more than the budget in all.
class BudgetReader {
 public:
  // The descriptor is borrowed; the caller keeps it open while the reader is in use.
  explicit BudgetReader(int fd) : fd_(fd) {}

  // Bytes read, 0 at the end (or when the budget is spent); errno on error.
  std::expected<std::size_t, int> read(char* buf, std::size_t size) {
    if (left_ == 0) return 0;
    // With 100 bytes of budget left and a buffer of 8192, at most 100 bytes are read; the next
    // call then returns 0, which callers cannot tell from a real end of output.
    size = std::min(size, left_);
    auto n = platform::read_some(fd_, buf, size);
    if (!n) return std::unexpected(n.error());
    left_ -= *n;
    return *n;
  }

  // The next line without its "\n"; none at the end.
  base::Result<std::optional<std::string>> next_line() {
    while (true) {
      // Bytes before `scanned_` are known to hold no newline, so a long line arriving in many
      // chunks is not searched from its start each time. After a line is cut off, the rest has not
      // been searched and `scanned_` goes back to 0.
      if (auto nl = buffer_.find('\n', scanned_); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buffer_.size();
      char chunk[8192];
      auto n = read(chunk, sizeof chunk);
      if (!n) return base::fail(base::system_error_text(n.error()));
      if (*n == 0) {
        // Text after the last newline still counts as a line: "a\nb" gives "a", then "b", then
        // none.
        if (buffer_.empty()) return std::optional<std::string>();
        std::string line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return line;
      }
      buffer_.append(chunk, *n);
    }
  }

 private:
  int fd_;
  std::size_t left_ = kOutputBudget;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

// Starts no program, but still requires codex to be found, so a cache file left behind by a
// removed program is not used. An empty CODEX_HOME counts as unset and falls back to ".codex"
// under the home folder.
base::Result<std::vector<DiscoveredModel>> fetch_codex(const FetchEnv& env) {
  const auto* spec = *agents::provider_spec("codex");
  if (!agents::find_program(*spec, env.search)) return base::fail(not_installed("codex"));
  fs::path folder;
  if (auto codex_home = env.getenv("CODEX_HOME"); codex_home && !codex_home->empty()) {
    folder = *codex_home;
  } else if (auto home = platform::home_as_set(env.getenv)) {
    folder = fs::path(*home) / ".codex";
  } else {
    return base::fail("HOME isn't set");
  }
  const fs::path file = folder / "models_cache.json";
  std::error_code ec;
  const std::uintmax_t size = platform::files::file_size(file, ec);
  // Whatever the reason the size can't be read, the user gets the sentence asking to open Codex
  // once.
  if (ec) return base::fail(std::string(kCodexNotWritten));
  // Checked before reading, so an oversized file is not loaded into memory.
  if (size > kMaxCodexCache) return base::fail("codex model cache is unexpectedly large");
  auto bytes = platform::files::read_file_bytes(file);
  if (!bytes) return base::fail(fmt::format("couldn't read codex model cache: {}", base::system_error_text(bytes.error())));
  // The file may have grown between the size check and the read.
  if (bytes->size() > kMaxCodexCache) return base::fail("codex model cache is unexpectedly large");
  if (!base::is_valid_utf8(*bytes)) {
    return base::fail("couldn't read codex model cache: stream did not contain valid UTF-8");
  }
  return parse_codex_cache(*bytes);
}

// Sends one "initialize" request and reads lines until the reply to it arrives. Other output is
// passed over, and the loop ends with a list, an error reply, a read failure, a line of invalid
// UTF-8 or the end of output. A timeout has no sentence of its own: when the watchdog's kill ends
// the output, the fetch reports that claude closed before listing its models.
base::Result<std::vector<DiscoveredModel>> fetch_claude(const FetchEnv& env) {
  auto program = agents::find_program(**agents::provider_spec("claude"), env.search);
  if (!program) return base::fail(not_installed("claude"));
  auto scratch = scratch_dir(env);
  if (!scratch) return std::unexpected(scratch.error());
  platform::ChildSpec spec;
  spec.program = *program;
  spec.args = {"-p",           "--safe-mode", "--tools",         "",          "--no-session-persistence", "--input-format",
               "stream-json", "--output-format", "stream-json", "--verbose"};
  spec.working_dir = scratch->path();
  spec.stderr_mode = platform::ChildStream::null;
  auto started = env.children->start(spec);
  if (!started) return base::fail(fmt::format("couldn't launch claude: {}", started.error()));
  // Noted before the pipe is moved into the guard on the way to the checks below. Those checks
  // come after the guard starts, so a child lacking a pipe is still killed and reaped.
  const bool has_input = static_cast<bool>(started->stdin_pipe);
  platform::files::UniqueFd output = std::move(started->stdout_pipe);
  fetch::Deadline deadline = fetch::Deadline::start(*env.children, started->pid, std::move(started->stdin_pipe), env.deadline);
  if (!has_input) return base::fail("claude did not open stdin");
  if (!output) return base::fail("claude did not open stdout");

  // A new id for each fetch, compared with the reply's id below so that only the answer to this
  // request is accepted.
  const std::string request_id = "velkin-models-" + base::ascii_lower(base::new_ulid());
  base::Json request = {{"type", "control_request"}, {"request_id", request_id}, {"request", {{"subtype", "initialize"}}}};
  if (auto written = agents::acp::write_request(deadline.input(), request); !written) {
    return std::unexpected(written.error());
  }
  BudgetReader reader(output.get());
  while (true) {
    auto line = reader.next_line();
    if (!line) return base::fail(fmt::format("couldn't read claude: {}", line.error()));
    if (!*line) return base::fail("claude closed before listing its models");
    if (!base::is_valid_utf8(**line)) return base::fail("couldn't read claude: stream did not contain valid UTF-8");
    auto parsed = base::parse_strict(base::trim(**line), {.max_depth = base::kDefaultJsonDepth, .allow_duplicate_keys = true});
    // Lines that aren't JSON objects are skipped, not treated as failures, because other text may
    // share the stream.
    if (!parsed || !parsed->is_object()) continue;
    const base::Json& message = *parsed;
    // The members are compared as JSON values: a "type" that is a number or missing just doesn't
    // match, and no conversion to text is attempted.
    if (message.value("type", base::Json()) != "control_response" || !message.contains("response")) continue;
    const base::Json& response = message["response"];
    if (!response.is_object() || response.value("request_id", base::Json()) != request_id) continue;
    if (response.value("subtype", base::Json()) == "error") {
      base::Json error = response.value("error", base::Json());
      // The program's own error text is cleaned for display; an error that isn't text, or has
      // nothing visible in it, becomes "claude refused".
      return base::fail(clean_label(error.is_string() ? error.get<std::string>() : "claude refused", "claude refused"));
    }
    const base::Json* models = nullptr;
    // The list sits two levels down: the outer "response" carries the request id and subtype, the
    // inner one the "models" array.
    if (response.contains("response") && response["response"].is_object() && response["response"].contains("models")) {
      models = &response["response"]["models"];
    }
    if (models == nullptr || !models->is_array()) return base::fail("claude reported no model list");
    return finish_models(claude_models(*models));
  }
}

// Unlike the claude fetch, this one reads the whole output before parsing it, up to the budget.
// The program gets no input, so the guard is given an empty descriptor.
base::Result<std::vector<DiscoveredModel>> fetch_cursor(const FetchEnv& env) {
  auto program = agents::find_program(**agents::provider_spec("cursor"), env.search);
  if (!program) return base::fail(not_installed("cursor"));
  auto scratch = scratch_dir(env);
  if (!scratch) return std::unexpected(scratch.error());
  platform::ChildSpec spec;
  spec.program = *program;
  spec.args = {"models"};
  spec.working_dir = scratch->path();
  // Asks for plain text; the parser strips escape sequences anyway, in case the program ignores
  // the variable.
  spec.env_set = {{"NO_COLOR", "1"}};
  spec.stdin_mode = platform::ChildStream::null;
  spec.stderr_mode = platform::ChildStream::null;
  auto started = env.children->start(spec);
  if (!started) return base::fail(fmt::format("couldn't launch cursor: {}", started.error()));
  platform::files::UniqueFd output = std::move(started->stdout_pipe);
  fetch::Deadline deadline =
      fetch::Deadline::start(*env.children, started->pid, platform::files::UniqueFd(), env.deadline);
  if (!output) return base::fail("cursor did not open stdout");
  BudgetReader reader(output.get());
  std::string text;
  char chunk[8192];
  while (true) {
    auto n = reader.read(chunk, sizeof chunk);
    if (!n) return base::fail(fmt::format("couldn't read cursor: {}", base::system_error_text(n.error())));
    if (*n == 0) break;
    text.append(chunk, *n);
  }
  output = platform::files::UniqueFd();
  if (!base::is_valid_utf8(text)) return base::fail("couldn't read cursor: stream did not contain valid UTF-8");
  return finish_models(parse_cursor_models(text));
}

// Sign-in is checked first, so a signed-out user is told to sign in even when the program is
// missing, and nothing is started. The models are taken from the reply to opening a session, which
// must follow authentication on the same connection.
base::Result<std::vector<DiscoveredModel>> fetch_antigravity(const FetchEnv& env) {
  if (!env.antigravity_signed_in()) return base::fail(agents::acp::kSignInSentence);
  auto program = agents::find_program(**agents::provider_spec("antigravity"), env.search);
  if (!program) return base::fail(not_installed("antigravity"));
  auto scratch = scratch_dir(env);
  if (!scratch) return std::unexpected(scratch.error());
  auto lane = env.antigravity_environment(*program);
  if (!lane) return std::unexpected(lane.error());
  platform::ChildSpec spec;
  spec.program = *program;
  spec.working_dir = scratch->path();
  spec.env_set = lane->first;
  spec.env_remove = lane->second;
  spec.stderr_mode = platform::ChildStream::null;
  auto started = env.children->start(spec);
  if (!started) return base::fail(fmt::format("couldn't launch antigravity: {}", started.error()));
  const bool has_input = static_cast<bool>(started->stdin_pipe);
  platform::files::UniqueFd output = std::move(started->stdout_pipe);
  fetch::Deadline deadline =
      fetch::Deadline::start(*env.children, started->pid, std::move(started->stdin_pipe), env.deadline);
  if (!has_input) return base::fail("antigravity did not open stdin");
  if (!output) return base::fail("antigravity did not open stdout");
  // The connection works on descriptors owned by `deadline` and `output`; both are declared
  // earlier and therefore outlive it.
  agents::acp::AcpConnection connection(deadline.input(), output.get(), agents::acp::refuse_sign_in_prompt, true);
  // This path doesn't use `BudgetReader`, so the same budget is set on the connection's own
  // output.
  connection.output.limit(kOutputBudget);
  auto initialized = agents::acp::authenticate(connection);
  if (!initialized) return std::unexpected(initialized.error());
  auto session = agents::acp::session_new_params(connection, scratch->path());
  if (!session) return std::unexpected(session.error());
  return antigravity_models(*session);
}

}  // namespace

// The sign-in state, temp folder and Antigravity variables are stored as functions, so they are
// evaluated when a fetch needs them, not when the environment is built.
FetchEnv current_fetch_env() {
  FetchEnv env;
  env.search = agents::current_program_search_env();
  env.children = &platform::real_child_processes();
  env.getenv = platform::process_getenv;
  env.temp_parent = [] { return platform::user_temp_dir(); };
  env.antigravity_signed_in = [] { return agents::antigravity::signed_in(); };
  env.antigravity_environment = [](const fs::path& server)
      -> base::Result<std::pair<std::vector<std::pair<std::string, std::string>>, std::vector<std::string>>> {
    auto profile = agents::antigravity::profile_dir();
    if (!profile) return base::fail(profile.error());
    auto set = agents::antigravity::acp_lane(server, *profile);
    if (!set) return base::fail(set.error());
    // The pair's order matters: the first part becomes the child's variables to set, the second
    // the names to remove.
    return std::make_pair(std::move(*set), agents::antigravity::inherited_env_to_clear());
  };
  return env;
}

// Finding the parent folder and making the folder in it fail with the same opening words; the
// detail after the colon tells them apart.
base::Result<platform::ScratchFolder> scratch_dir(const FetchEnv& env) {
  auto parent = env.temp_parent();
  if (!parent) return base::fail(fmt::format("couldn't create a scratch directory: {}", parent.error()));
  auto made = platform::ScratchFolder::make(*parent, "velkin-models-");
  if (!made) return base::fail(fmt::format("couldn't create a scratch directory: {}", made.error()));
  return made;
}

base::Result<std::vector<DiscoveredModel>> discover_uncached(std::string_view provider) {
  return discover_uncached(provider, current_fetch_env());
}

// The last line is reached only for a name outside the four; `ModelDiscovery::discover` checks
// names before it fetches.
base::Result<std::vector<DiscoveredModel>> discover_uncached(std::string_view provider, const FetchEnv& env) {
  if (provider == "codex") return fetch_codex(env);
  if (provider == "claude") return fetch_claude(env);
  if (provider == "cursor") return fetch_cursor(env);
  if (provider == "antigravity") return fetch_antigravity(env);
  return base::fail(agents::unknown_provider_sentence(provider));
}

}  // namespace agents::catalog
