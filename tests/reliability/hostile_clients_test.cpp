// The real velkin-helper against hostile clients: mutated and malformed
// heads, slow clients, pipelined and oversized requests, wrong Host and
// Origin headers, names that rebind to the loopback, and token guessing. It
// never crashes or hangs, refuses what it must, and `/health` keeps
// answering within a second all along.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "helper_session.h"
#include "support/temp_dir.h"

namespace reliability_test {
namespace {

namespace fs = std::filesystem;
using helper_test::Connection;
using helper_test::Reply;
using helper_test::request_bytes;
using namespace std::chrono_literals;

// Asks /health every 50 ms on a thread of its own and keeps the worst wait.
class HealthWatch {
 public:
  // The thread starts in the constructor body, when the other members already have their initial
  // values. It uses the helper by reference, so the session must outlive this object; the test
  // declares it first for that reason.
  explicit HealthWatch(const HelperSession& helper) : helper_(helper) {
    thread_ = std::thread([this] {
      while (!stop_) {
        auto start = std::chrono::steady_clock::now();
        Reply reply = helper_test::exchange(
            helper_.port(), request_bytes("GET /health HTTP/1.1", {helper_.host_header()}));
        // The wait covers connecting, sending and the whole reply, and is taken before the lock so
        // that waiting for the mutex does not count.
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        {
          std::lock_guard lock(mutex_);
          worst_ = std::max(worst_, waited);
          ++asked_;
          // While capped_ is set a status other than 200 is not recorded, but its wait still
          // counts toward worst_.
          if (reply.status != 200 && !capped_) failures_.push_back(reply.status_line.empty() ? "no reply" : reply.status_line);
        }
        std::this_thread::sleep_for(50ms);
      }
    });
  }
  ~HealthWatch() { finish(); }
  // Can be called more than once: the second call, from the destructor, finds the thread no longer
  // joinable. The loop looks at stop_ between rounds, so this waits for a running exchange and its
  // pause to end.
  void finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // While every connection slot is taken on purpose, 503 is the right answer.
  void set_capped(bool capped) {
    std::lock_guard lock(mutex_);
    capped_ = capped;
  }
  std::chrono::milliseconds worst() {
    std::lock_guard lock(mutex_);
    return worst_;
  }
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::vector<std::string> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  const HelperSession& helper_;
  // Atomic because the loop reads it without taking mutex_, which guards the results and capped_.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::chrono::milliseconds worst_{0};
  int asked_ = 0;
  bool capped_ = false;
  std::vector<std::string> failures_;
  std::thread thread_;
};

// One hostile exchange: sends, ends the sending side so a half head cannot
// wait for more, and reads what comes back within the server's own limits.
Reply hostile_exchange(std::uint16_t port, const std::string& bytes, int& sent) {
  // Counted before connecting, so an attempt that gets no connection is in the total too.
  ++sent;
  Connection connection(port);
  if (!connection.connected()) return {};
  connection.send(bytes);
  connection.shutdown_write();
  return connection.read_reply(15s);
}

// Applies one to four random edits, each to the result of the one before. The engine comes in by
// reference so that its sequence goes on from call to call instead of repeating. The loop also
// ends once the text is empty, because the position is taken modulo its size.
std::string mutate(std::string text, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<int> byte(0, 255);
  int steps = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < steps && !text.empty(); ++i) {
    std::size_t at = random() % text.size();
    switch (kind(random)) {
      case 0: text[at] = static_cast<char>(byte(random)); break;
      case 1: text.insert(at, 1, static_cast<char>(byte(random))); break;
      // Near the end fewer bytes go: erase() stops at the end of the text.
      case 2: text.erase(at, 1 + random() % 8); break;
      // Cuts the request off at this point; a cut at 0 leaves nothing and ends the loop.
      case 3: text = text.substr(0, at); break;
      case 4: text.insert(at, "\r\n"); break;
      case 5: text.insert(at, std::string(1 + random() % 9000, 'A')); break;
      // The length 3 is needed: the literal begins with a zero byte, and without a length the
      // string would come out empty.
      case 6: text.insert(at, std::string("\0\xff\xfe", 3)); break;
      // The engine yields 32-bit values, so the stated length can be as large as 4294967295 and
      // has nothing to do with the real body. Landing in the middle of a header, it also splits
      // that line.
      case 7: text.insert(at, "Content-Length: " + std::to_string(random()) + "\r\n"); break;
      // Repeats the beginning of the request inside itself, up to 200 bytes, which can give a
      // second request line and doubled headers.
      case 8: text.insert(at, text.substr(0, std::min<std::size_t>(text.size(), 200))); break;
      default: text.insert(at, std::string(1 + random() % 80, '\n')); break;
    }
  }
  return text;
}

TEST(HostileClients, TheHelperNeitherCrashesNorHangsAndHealthAnswersWithinASecond) {
  testing_support::TempDir home;
  home.write("vault/notes/alpha.md", "alpha\n");
  HelperSession helper(home.path(), home / "vault");
  ASSERT_TRUE(helper.ok()) << helper.failure();
  const std::uint16_t port = helper.port();
  const std::string host = helper.host_header();
  const std::string auth = "Authorization: Bearer " + helper.token();
  const std::string info = R"({"cmd":"vault_info"})";
  const std::string read =
      nlohmann::json{{"cmd", "vault_read"}, {"args", {{"vaultId", helper.vault_id()}, {"path", "notes/alpha.md"}}}}
          .dump();
  // Builds a correct, authorised request whose Content-Length matches its body. The cases below
  // add headers through `extra`, so a refusal can be put down to what was added.
  auto post = [&](const std::string& body, std::vector<std::string> extra = {}) {
    std::vector<std::string> headers = {host, auth, "Content-Type: application/json",
                                        "Content-Length: " + std::to_string(body.size())};
    headers.insert(headers.end(), extra.begin(), extra.end());
    return request_bytes("POST /rpc HTTP/1.1", headers, body);
  };
  int sent = 0;
  std::vector<std::string> wrong;
  HealthWatch health(helper);

  // Mutated heads of every kind of request the helper serves.
  const std::vector<std::string> valid = {
      request_bytes("GET /health HTTP/1.1", {host}), post(info), post(read, {"Origin: " + std::string(VELKIN_WEB_ORIGIN)}),
      request_bytes("OPTIONS /rpc HTTP/1.1", {host, "Origin: " + std::string(VELKIN_WEB_ORIGIN),
                                              "Access-Control-Request-Method: POST"})};
  // The fixed seed gives the same engine output on each run. The token guesses further down draw
  // from this same engine, so changing the number of mutations changes them as well.
  std::mt19937 random(20261217);
  const int mutated = 1500;
  for (int i = 0; i < mutated; ++i) {
    // Takes the four valid requests in turn, 375 mutations of each.
    Reply reply = hostile_exchange(port, mutate(valid[i % valid.size()], random), sent);
    // A mutation may leave a request valid or break it, so no exact status is expected. A missing
    // reply, a 4xx or a 503 for a full server passes; another 5xx is a fault.
    if (reply.complete && reply.status >= 500 && reply.status != 503) wrong.push_back("mutated: " + reply.status_line);
  }

  // Refusals that must hold whatever else the request gets right.
  struct Refusal {
    std::string what;
    std::string bytes;
    int status;
  };
  // Stays within the port range: 8000 gives 8001, while 65535 gives 1 and not 65536.
  const std::string wrong_port = "Host: 127.0.0.1:" + std::to_string(port == 65535 ? 1 : port + 1);
  // Each entry departs from a correct request in one respect, so the expected status belongs to
  // that respect. The oversized case only declares its length and sends no body: its 413 has to
  // come from the head alone.
  std::vector<Refusal> refusals = {
      {"no token", request_bytes("POST /rpc HTTP/1.1", {host, "Content-Type: application/json",
                                                        "Content-Length: " + std::to_string(info.size())}, info), 401},
      {"foreign origin", post(info, {"Origin: https://evil.example"}), 403},
      {"null origin", post(info, {"Origin: null"}), 403},
      {"look-alike origin", post(info, {"Origin: " + std::string(VELKIN_WEB_ORIGIN) + ".evil.example"}), 403},
      {"oversized body", request_bytes("POST /rpc HTTP/1.1", {host, auth, "Content-Type: application/json",
                                                              "Content-Length: 25165825"}), 413},
      {"no length", request_bytes("POST /rpc HTTP/1.1", {host, auth, "Content-Type: application/json"}, info), 411},
  };
  for (const char* name : {"evil.example", "127.0.0.1.nip.io", "localhost.evil.example", "7f000001.rebind.network",
                                  "[::1]", "0x7f.1", "127.1", "localhost"}) {
    // The other names carry the right port, as in `Host: 127.1:8000`, so the name alone is wrong;
    // `localhost` goes without a port.
    std::string bad_host = "Host: " + std::string(name) + (std::string(name) == "localhost" ? "" : ":" + std::to_string(port));
    std::vector<std::string> headers = {bad_host, auth, "Content-Type: application/json",
                                        "Content-Length: " + std::to_string(info.size())};
    refusals.push_back({"host " + bad_host, request_bytes("POST /rpc HTTP/1.1", headers, info), 400});
  }
  {
    std::vector<std::string> headers = {wrong_port, auth, "Content-Type: application/json",
                                        "Content-Length: " + std::to_string(info.size())};
    refusals.push_back({"wrong port", request_bytes("POST /rpc HTTP/1.1", headers, info), 400});
  }
  for (const Refusal& refusal : refusals) {
    Reply reply = hostile_exchange(port, refusal.bytes, sent);
    if (reply.status != refusal.status) {
      wrong.push_back(refusal.what + ": " + std::to_string(reply.status) + " " + reply.body);
    }
  }

  // Token guessing: near misses and random tokens all fail; the real one
  // still works afterwards.
  std::string real = helper.token();
  const int guesses = 600;
  for (int i = 0; i < guesses; ++i) {
    std::string guess = real;
    // Four kinds of guess, 150 of each. Flipping the lowest bit of one character keeps the length
    // and always changes the token; the cut leaves 0 to size - 1 characters, so it is always
    // shorter; the third is one letter too long; the last is random hex digits of the same length.
    switch (i % 4) {
      case 0: guess[random() % guess.size()] ^= 1; break;
      case 1: guess = guess.substr(0, random() % guess.size()); break;
      case 2: guess += static_cast<char>('a' + random() % 26); break;
      default:
        for (char& c : guess) c = "0123456789abcdef"[random() % 16];
    }
    std::vector<std::string> headers = {host, "Authorization: Bearer " + guess, "Content-Type: application/json",
                                        "Content-Length: " + std::to_string(info.size())};
    Reply reply = hostile_exchange(port, request_bytes("POST /rpc HTTP/1.1", headers, info), sent);
    if (reply.status != 401) wrong.push_back("guessed token: " + std::to_string(reply.status));
  }

  // Pipelining: the second request on the connection is never served as if
  // it were a request of its own after the first reply.
  const int pipelined = 100;
  for (int i = 0; i < pipelined; ++i) {
    // All three requests go out in a single send. The first must get its 200, and a status line
    // inside its body would mean that a later answer was read as part of it.
    std::string two = post(info) + post(read) + request_bytes("GET /health HTTP/1.1", {host});
    Reply reply = hostile_exchange(port, two, sent);
    if (reply.status != 200 || reply.body.find("HTTP/1.1") != std::string::npos) {
      wrong.push_back("pipelined: " + std::to_string(reply.status) + " " + reply.body.substr(0, 200));
    }
  }

  // Slow clients hold fewer slots than the cap: /health is still served.
  {
    std::vector<Connection> slow;
    for (int i = 0; i < 6; ++i) slow.emplace_back(port);
    std::string head = post(info);
    // One byte per connection every 50 ms, 40 bytes in about two seconds. The head is longer than
    // that, so none of the six requests is ever complete while the health thread keeps asking.
    for (std::size_t at = 0; at < 40; ++at) {
      for (auto& c : slow) c.send(head.substr(at, 1));
      std::this_thread::sleep_for(50ms);
    }
    sent += static_cast<int>(slow.size());
  }
  // Idle connections beyond the cap: whoever is over it is told at once.
  {
    // Set before the first idle connection opens; otherwise a 503 to the health thread would be
    // recorded as a failure.
    health.set_capped(true);
    std::vector<Connection> idle;
    for (int i = 0; i < 24; ++i) idle.emplace_back(port);
    std::this_thread::sleep_for(1500ms);
    auto start = std::chrono::steady_clock::now();
    Reply over = helper_test::exchange(port, request_bytes("GET /health HTTP/1.1", {host}));
    auto waited = std::chrono::steady_clock::now() - start;
    // Either status will do, as a slot may have come free by now. What counts is that the answer
    // arrives within a second.
    EXPECT_TRUE(over.status == 503 || over.status == 200) << over.status_line;
    EXPECT_LT(waited, 1s);
    sent += static_cast<int>(idle.size()) + 1;
  }
  // Connections that went away free their slots again.
  std::this_thread::sleep_for(300ms);
  // Only lifted after the pause, since a health request made before the slots are free may still
  // get 503. The second pause gives the watch time for several rounds that must be answered with
  // 200 again.
  health.set_capped(false);
  std::this_thread::sleep_for(300ms);

  Reply still = helper.rpc({{"cmd", "vault_read"}, {"args", {{"vaultId", helper.vault_id()}, {"path", "notes/alpha.md"}}}});
  EXPECT_EQ(still.status, 200) << still.body;
  // Joins the health thread before the helper is stopped, so that no request runs into a closed
  // server, and before its results are compared.
  health.finish();
  EXPECT_TRUE(helper.alive());
  // Comparing with an empty list makes a failure print the collected entries, not just their
  // number.
  EXPECT_EQ(wrong, std::vector<std::string>{});
  EXPECT_EQ(health.failures(), std::vector<std::string>{});
  EXPECT_LT(health.worst(), 1000ms);
  std::cout << "hostile requests: " << sent << "; /health asked " << health.asked() << " times, worst "
            << health.worst().count() << " ms\n";
  helper_test::Finished ended = helper.stop();
  EXPECT_EQ(ended.err, "");
}

}  // namespace
}  // namespace reliability_test
