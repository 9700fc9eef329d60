#pragma once
// A program started without waiting for it, so a test can kill it at a moment
// of its choosing: standard input from a file (or nothing), standard output
// and error into files, an exact environment.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace reliability_test {

struct Outcome {
  bool killed = false;  // ended by a signal
  int exit_code = -1;   // when it exited
  std::string out;
  std::string err;
};

class StartedProcess {
 public:
  // `out_prefix` names the files the streams go to (prefix + ".out", ".err").
  StartedProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const std::filesystem::path& input,
                 const std::filesystem::path& out_prefix);
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  ~StartedProcess();

  pid_t pid() const { return pid_; }
  void kill_now();
  // Whether it has ended, without waiting.
  bool ended();
  // Waits for the end and reads what it wrote.
  Outcome wait();

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::filesystem::path out_prefix_;
};

// The note text after the metadata block and its line break, or all of it.
std::string note_body(const std::string& text);
std::string read_text(const std::filesystem::path& path);

// A multiplier of a test's rounds: VELKIN_RELIABILITY_SCALE when set (longer
// runs on demand), else 1, divided by four in a sanitized build.
double round_scale();
int scaled(int rounds);

}  // namespace reliability_test
