#pragma once
// How to start one agent that speaks the Agent Client Protocol for one
// prompt run (Cursor's agent, the Antigravity server): built by the one-shot
// run, consumed by the client.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace agents::acp {

struct AcpLane {
  std::filesystem::path program;  // absolute path of the agent program
  std::vector<std::string> args;
  // Set over the inherited environment, in order (Antigravity: its five
  // variables; Cursor: none) ...
  std::vector<std::pair<std::string, std::string>> env_set;
  // ... after these inherited names are removed.
  std::vector<std::string> env_remove;
  std::string model;
  std::vector<std::filesystem::path> images;  // attached to the prompt, in order
  bool antigravity = false;  // lane name "antigravity" when set, "cursor" otherwise
};

}  // namespace agents::acp
