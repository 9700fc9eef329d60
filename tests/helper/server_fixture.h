/*
 * Runs the helper's accept loop on its own thread against a temporary home folder and sends it
 * requests as a client would. The constructor binds the port, fills the shared state and then
 * starts the thread; the destructor stops the loop and waits for open connections. Tests reach
 * into the state through helper() before sending requests, set picker to decide what the folder
 * picker answers, and read opened to see which vaults were opened. These two members are also used
 * by the server's threads without a lock, so they are touched between requests.
 */
#pragma once
// A real helper server on an ephemeral loopback port, run in-process with
// short waits, for tests that talk to it over raw sockets.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "helper/helper_state.h"
#include "helper/http_server.h"
#include "helper/options.h"
#include "http_client.h"
#include "support/temp_dir.h"

namespace helper_test {

// 64 lower-case hex digits, the same form as a minted token.
inline constexpr const char* kToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

inline helper::http::Limits quick_limits() {
  helper::http::Limits limits;
  limits.read_timeout = std::chrono::milliseconds(2000);
  limits.head_deadline = std::chrono::milliseconds(2000);
  limits.body_deadline = std::chrono::milliseconds(2000);
  return limits;
}

class TestServer {
 public:
  explicit TestServer(helper::http::Limits limits = quick_limits()) {
    // Port 0 lets the system pick a free one, so tests can run side by side. port() gives the real
    // number.
    auto listener = helper::http::bind(0);
    if (!listener) throw std::runtime_error(listener.error());
    listener_.emplace(std::move(*listener));
    helper_ = std::make_shared<helper::Helper>();
    helper_->allowed_origins = helper::builtin_origins();
    helper_->allowed_origins.push_back("null");  // must still be refused
    helper_->token = kToken;
    helper_->served_vault = std::make_unique<helper::ServedVault>(
        config_dir() / "vault.json", [this] { return picker ? picker() : no_choice(); },
        [this](const std::filesystem::path& root) { opened.push_back(root); });
    helper_->port = listener_->port();
    helper_->limits = limits;
    // Started last, because the loop and its connections use the state filled in above.
    thread_ = std::thread([this] { helper::http::accept_loop(*listener_, helper_, counter_, &stop_); });
  }

  ~TestServer() {
    // The flag is set before the listener is shut down, so that the loop finds it set when its
    // wait ends. The join relies on the loop returning.
    stop_ = true;
    listener_->shutdown();
    thread_.join();
    // Connection threads hold their own share of the state; wait for them so
    // none outlives the test's folders.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Gives up after ten seconds, so a stuck connection can't hang the whole test run.
    while (counter_->load() > 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::uint16_t port() const { return listener_->port(); }
  std::string host_header() const { return "Host: 127.0.0.1:" + std::to_string(port()); }
  helper::Helper& helper() { return *helper_; }
  unsigned active() const { return counter_->load(); }
  std::filesystem::path config_dir() const { return home_.path() / ".velkin-helper"; }
  const testing_support::TempDir& home() const { return home_; }

  // POST /rpc with the right token and content type, unless overridden.
  Reply rpc(const std::string& body, std::vector<std::string> headers = {}) {
    std::vector<std::string> all = {host_header(), std::string("Authorization: Bearer ") + kToken,
                                    "Content-Type: application/json",
                                    "Content-Length: " + std::to_string(body.size())};
    all.insert(all.end(), headers.begin(), headers.end());
    return exchange(port(), request_bytes("POST /rpc HTTP/1.1", all, body));
  }

  // While this is empty, a choice is answered by no_choice(), as if the user had cancelled.
  std::function<base::Result<std::optional<std::string>>()> picker;
  std::vector<std::filesystem::path> opened;

 private:
  static base::Result<std::optional<std::string>> no_choice() { return std::nullopt; }

  // Declared before the state and the listener, so it is destroyed after them and the folder is
  // still there while they go away.
  testing_support::TempDir home_;
  std::optional<helper::http::Listener> listener_;
  std::shared_ptr<helper::Helper> helper_;
  helper::http::ConnectionCounter counter_ = std::make_shared<std::atomic<unsigned>>(0);
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace helper_test
