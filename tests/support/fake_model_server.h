#pragma once
// A stand-in for an on-device model server on 127.0.0.1, for the chat's
// tests and benchmark. It answers both wire forms:
//   - POST /v1/chat/completions: {"choices":[{"message":{"content":...}}]},
//     or, when the request asks "stream": true, server-sent events
//     ("data: {choices:[{delta:{content}}]}" per piece, then "data: [DONE]");
//   - POST /api/generate: {"response":...,"done":true}, or with "stream":
//     true one JSON object a line per piece and a last {"done":true}.
// The reply can misbehave the ways a real server does: a status, a redirect,
// a raw body, an "error" line, a stream that stalls, one that drips blank
// lines and never ends, or one cut short after some pieces. Each connection gets its own thread, so requests overlap, and
// every request (head and body) is recorded. Only the C++ library and POSIX
// are used, so a benchmark can link it too.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_listener.h"

namespace testing_support {

class FakeModelServer {
 public:
  struct Reply {
    int status = 200;
    // The reply's pieces; a whole answer is them joined.
    std::vector<std::string> pieces = {"Hello", " from", " the model"};
    // With a 3xx status: the Location header.
    std::string location;
    // When set, the body sent as it is (any path, any stream flag).
    std::optional<std::string> raw_body;
    // A streamed reply: after the pieces, {"error": this} instead of done.
    std::optional<std::string> error_line;
    // A streamed reply: the closing line with "done": true.
    bool send_done = true;
    // A streamed reply: after this many pieces nothing more is sent until
    // the client leaves or the server stops.
    std::optional<std::size_t> stall_after;
    // A streamed reply: after this many pieces the connection is closed.
    std::optional<std::size_t> cut_after;
    // A streamed body in chunks (else ended by closing the connection).
    bool chunked = true;
    // Between pieces of a streamed reply.
    std::chrono::microseconds piece_delay{0};
    // A streamed reply: after the pieces, a blank line every `drip_every`
    // (a keep-alive) and never "done"; the connection closes after
    // `drip_for`, or sooner when the client leaves or the server stops.
    std::optional<std::chrono::microseconds> drip_every;
    std::chrono::microseconds drip_for{0};

    // Chained setters, so a table of replies reads as what each one does.
    Reply& answer(std::vector<std::string> p) { pieces = std::move(p); return *this; }
    Reply& fail_with(int s) { status = s; return *this; }
    Reply& redirect(int s, std::string to) { status = s; location = std::move(to); return *this; }
    Reply& raw(std::string body) { raw_body = std::move(body); return *this; }
    Reply& then_error(std::string text) { error_line = std::move(text); return *this; }
    Reply& without_done() { send_done = false; return *this; }
    Reply& stall(std::size_t after) { stall_after = after; return *this; }
    Reply& cut(std::size_t after) { cut_after = after; return *this; }
    Reply& unchunked() { chunked = false; return *this; }
    Reply& drip(std::chrono::microseconds every, std::chrono::microseconds lasting) {
      drip_every = every;
      drip_for = lasting;
      return *this;
    }
  };
  using R = Reply;

  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The first header of that name (ASCII case ignored), or "".
    std::string header(std::string_view name) const;
  };

  FakeModelServer();
  ~FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  // The reply for every later request.
  void set_reply(Reply reply);
  // "http://127.0.0.1:<port>".
  std::string endpoint() const;
  std::uint16_t port() const { return listener_.port(); }
  std::vector<Request> requests() const;
  // Blocks until `count` requests have arrived (their bodies read).
  void wait_for_requests(std::size_t count) const;
  // Until release(), a request is read and recorded but not answered.
  void hold();
  void release();
  // Stops listening and ends every connection.
  void stop();

 private:
  void accept_loop();
  void serve(int fd);
  void answer(int fd, const Request& request, const Reply& reply);
  bool wait_or_stop(int fd, std::chrono::microseconds delay);

  LoopbackListener listener_{"fake model server", 64};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Reply reply_;
  bool held_ = false;
  bool stopping_ = false;
  std::vector<Request> requests_;
  std::thread acceptor_;
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  // Finished ones are joined at the next accept, so a long benchmark does
  // not pile up threads.
  std::vector<Connection> connections_;
};

}  // namespace testing_support
