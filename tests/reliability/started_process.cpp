#include "started_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "store/front_matter.h"

namespace reliability_test {

namespace fs = std::filesystem;

StartedProcess::StartedProcess(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& env, const fs::path& input, const fs::path& out_prefix)
    : out_prefix_(out_prefix) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  std::string out = out_prefix.string() + ".out";
  std::string err = out_prefix.string() + ".err";
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("posix_spawn failed for " + program);
}

StartedProcess::~StartedProcess() {
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

void StartedProcess::kill_now() {
  if (!reaped_) ::kill(pid_, SIGKILL);
}

bool StartedProcess::ended() {
  if (reaped_) return true;
  pid_t done = ::waitpid(pid_, &status_, WNOHANG);
  if (done == pid_) reaped_ = true;
  return reaped_;
}

Outcome StartedProcess::wait() {
  while (!reaped_) {
    pid_t done = ::waitpid(pid_, &status_, 0);
    if (done == pid_) reaped_ = true;
    else if (done < 0 && errno != EINTR) break;
  }
  Outcome outcome;
  outcome.killed = WIFSIGNALED(status_);
  outcome.exit_code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  outcome.out = read_text(out_prefix_.string() + ".out");
  outcome.err = read_text(out_prefix_.string() + ".err");
  return outcome;
}

std::string note_body(const std::string& text) {
  store::ParsedNote parsed = store::parse_frontmatter(text);
  return std::string(parsed.frontmatter ? store::drop_leading_line_break(parsed.body) : parsed.body);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

double round_scale() {
  double scale = 1.0;
  if (const char* text = std::getenv("VELKIN_RELIABILITY_SCALE"); text != nullptr && *text != '\0') {
    scale = std::max(0.01, std::atof(text));
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  scale /= 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  scale /= 4;
#endif
#endif
  return scale;
}

int scaled(int rounds) { return std::max(1, static_cast<int>(rounds * round_scale())); }

}  // namespace reliability_test
