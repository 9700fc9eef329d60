#pragma once
// A real helper server (in-process, ephemeral port) that serves a fresh vault
// folder with the vault commands of this build, and short ways to call them.
#include <filesystem>
#include <string>

#include "helper/rpc_commands.h"
#include "helper/served_vault.h"
#include "server_fixture.h"
#include "support/temp_dir.h"

namespace helper_test {

class VaultServer {
 public:
  VaultServer() {
    server.helper().commands = helper::default_commands();
    std::filesystem::create_directories(server.home() / "vault");
    auto chosen = helper::choose_vault(server.config_dir() / "vault.json", (server.home() / "vault").string());
    if (!chosen) throw std::runtime_error(chosen.error());
    root = chosen->root;
    id = chosen->id;
  }

  // The command with the served vault's id added to its arguments.
  Reply call(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    args["vaultId"] = id;
    return server.rpc(nlohmann::json{{"cmd", cmd}, {"args", args}}.dump());
  }
  // The "result" of a call that must succeed.
  nlohmann::json result(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    Reply reply = call(cmd, std::move(args));
    EXPECT_EQ(reply.status, 200) << cmd << ": " << reply.body;
    return reply.complete && reply.status == 200 ? reply.json()["result"] : nlohmann::json();
  }

  std::filesystem::path write(const std::string& rel, std::string_view content) const {
    std::filesystem::path path = root / rel;
    testing_support::write_file_making_folders(path, content);
    return path;
  }
  std::string read(const std::string& rel) const { return testing_support::read_file(root / rel); }

  TestServer server;
  std::filesystem::path root;
  std::string id;
};

// The "{status} {body}" of a reply, for comparing refusals in one line.
inline std::string outcome(const Reply& reply) { return std::to_string(reply.status) + " " + reply.body; }

}  // namespace helper_test
