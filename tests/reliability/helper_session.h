#pragma once
// A real velkin-helper serving one vault on an ephemeral loopback port, with
// the pairing token it printed, for tests that talk to it as browsers and
// attackers do.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "helper/helper_process.h"
#include "helper/http_client.h"

namespace reliability_test {

class HelperSession {
 public:
  // Chooses `vault` for the helper under `home` and starts it; `ok()` tells
  // whether it came up, `failure()` why not.
  HelperSession(const std::filesystem::path& home, const std::filesystem::path& vault);

  bool ok() const { return port_ != 0; }
  const std::string& failure() const { return failure_; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& vault_id() const { return vault_id_; }
  std::string host_header() const { return "Host: 127.0.0.1:" + std::to_string(port_); }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // Whether the process is still running (not exited, not killed).
  bool alive() const;

  // POST /rpc {"cmd", "args"} with the token.
  helper_test::Reply rpc(const nlohmann::json& request) const;
  // The helper's end: stopped with SIGTERM, or already dead from a kill.
  helper_test::Finished stop();

 private:
  std::unique_ptr<helper_test::HelperProcess> process_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::string vault_id_;
  std::string failure_;
};

}  // namespace reliability_test
