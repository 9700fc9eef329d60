/*
 * Starts a real helper process for a test and speaks HTTP to it. The constructor runs the program
 * once to choose the vault, starts it again as a server, and takes port and token from its banner.
 * A non-zero port marks the session as usable: each early return leaves it at zero with the reason
 * in failure_. Requests then go through rpc(), and stop() ends the process.
 */
#include "helper_session.h"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace reliability_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

HelperSession::HelperSession(const fs::path& home, const fs::path& vault) {
  std::vector<std::string> env = {"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
  helper_test::Finished chosen = helper_test::run_helper({"--vault", vault.string()}, env);
  if (chosen.exit_code != 0) {
    failure_ = "choosing the vault: " + chosen.err;
    return;
  }
  process_ = std::make_unique<helper_test::HelperProcess>(std::vector<std::string>{"--port", "0"}, env);
  auto banner = process_->read_lines(5, 20s);
  if (banner.size() < 2 || !banner[1].starts_with("Pairing code: ")) {
    failure_ = "no pairing code in the banner";
    return;
  }
  // A banner line `Pairing code: 41234:ab12` gives port 41234 and token `ab12`.
  std::string code = banner[1].substr(std::string("Pairing code: ").size());
  auto colon = code.find(':');
  auto port = static_cast<std::uint16_t>(std::stoi(code.substr(0, colon)));
  token_ = code.substr(colon + 1);
  // rpc() reads port_ and token_, so both are set before the first request.
  port_ = port;
  helper_test::Reply info = rpc({{"cmd", "vault_info"}});
  if (info.status != 200) {
    failure_ = "vault_info: " + info.body;
    port_ = 0;
    return;
  }
  vault_id_ = info.json()["result"]["id"];
}

bool HelperSession::alive() const {
  if (pid() <= 0) return false;
  // A killed child stays a zombie until it is waited for: read its state.
  std::ifstream stat("/proc/" + std::to_string(pid()) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The command name stands in parentheses and may itself hold `)`, so the search runs from the
  // end: in `12 (a) b) S 1` the state is two characters past the last one.
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

helper_test::Reply HelperSession::rpc(const nlohmann::json& request) const {
  std::string body = request.dump();
  return helper_test::exchange(
      port_, helper_test::request_bytes("POST /rpc HTTP/1.1",
                                        {host_header(), "Authorization: Bearer " + token_,
                                         "Content-Type: application/json",
                                         "Content-Length: " + std::to_string(body.size())},
                                        body),
      // The hostile runs judge slowness themselves (30 s); on a loaded machine a
      // refusal can take longer than the usual few seconds to arrive.
      std::chrono::seconds(30));
}

helper_test::Finished HelperSession::stop() {
  if (!process_) return {};
  return process_->finish(true);
}

}  // namespace reliability_test
