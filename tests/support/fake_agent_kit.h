#pragma once
// The fake agent programs (tests/support/fake_agents/) installed in a test's
// own home folder under the real programs' names and homes, with their
// behaviour set per program and every call they received read back.
//
// A behaviour is a JSON rule or a list of rules; see fake_agent.py for the
// fields ("args" prefix, "stdout", "stderr", "claude_result",
// "codex_message", "exit", "hang", "read_stdin", "pid_file", "escape", "mode").
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testing_support {

class FakeAgentKit {
 public:
  // `home` is the folder standing in for the user's home.
  explicit FakeAgentKit(std::filesystem::path home);

  // Links the fake under `home` / `rel` (for instance ".local/bin/claude"),
  // making the folders; answers the full path.
  std::filesystem::path install(const std::string& rel) const;

  // Sets the behaviour of the program installed at `program` (full path).
  static void set_behaviour(const std::filesystem::path& program, const nlohmann::json& behaviour);

  // Every call the program received, oldest first: objects with "argv",
  // "stdin" (null when not read), "cwd" and "env".
  static std::vector<nlohmann::json> calls(const std::filesystem::path& program);

  const std::filesystem::path& home() const { return home_; }

  // The kit's folder in the source tree.
  static std::filesystem::path kit_dir();

 private:
  std::filesystem::path home_;
};

}  // namespace testing_support
