/*
 * Stands in for agent programs by linking one shared script under several names, and talks to it
 * through files beside each link: behaviour goes in as JSON, calls come back as JSON lines.
 */
#include "support/fake_agent_kit.h"

#include <fstream>
#include <sstream>

namespace testing_support {

FakeAgentKit::FakeAgentKit(std::filesystem::path home) : home_(std::move(home)) {}

std::filesystem::path FakeAgentKit::kit_dir() {
  return std::filesystem::path(VELKIN_SOURCE_DIR) / "tests" / "support" / "fake_agents";
}

std::filesystem::path FakeAgentKit::install(const std::string& rel) const {
  std::filesystem::path target = home_ / rel;
  std::filesystem::create_directories(target.parent_path());
  // Creating a link fails if the name exists, so installing again needs this.
  std::filesystem::remove(target);
  std::filesystem::create_symlink(kit_dir() / "fake_agent.sh", target);
  return target;
}

void FakeAgentKit::set_behaviour(const std::filesystem::path& program, const nlohmann::json& behaviour) {
  std::ofstream out(program.string() + ".behaviour.json", std::ios::trunc);
  out << behaviour.dump();
}

std::vector<nlohmann::json> FakeAgentKit::calls(const std::filesystem::path& program) {
  std::vector<nlohmann::json> calls;
  // Without a log file the first read fails and the list is empty.
  std::ifstream in(program.string() + ".calls.jsonl");
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) calls.push_back(nlohmann::json::parse(line));
  return calls;
}

}  // namespace testing_support
