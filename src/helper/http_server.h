#pragma once
// The helper's listener on 127.0.0.1 and its accept loop: one request per
// connection, at most `max_connections` at once, each served by the thread
// that accepted it; the threads are kept for the next connections.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/result.h"

namespace helper {
struct Helper;
}

namespace helper::http {

class Listener;
base::Result<Listener> bind(std::uint16_t port);

// A listening socket; closed when destroyed.
class Listener {
 public:
  Listener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  int fd() const { return fd_; }
  // The port actually bound (the system's choice when 0 was asked for).
  std::uint16_t port() const { return port_; }
  // Wakes a blocked accept so a stopping loop can return.
  void shutdown();

 private:
  int fd_;
  std::uint16_t port_;
};

// Binds 127.0.0.1:<port> (address reuse on, backlog 128). Fails with the
// system error's text.
base::Result<Listener> bind(std::uint16_t port);

using ConnectionCounter = std::shared_ptr<std::atomic<unsigned>>;

// Accepts connections until `stop` is set (never, when it is null) and the
// listener is shut down. A connection beyond the cap is answered 503 at once.
// The calling thread serves connections too; at most `max_connections` more
// threads are made, and before returning it waits for the connections
// accepted so far to be served and ends those threads.
void accept_loop(Listener& listener, std::shared_ptr<helper::Helper> helper,
                 ConnectionCounter counter, const std::atomic<bool>* stop = nullptr);

}  // namespace helper::http

namespace helper {

// The work of one connection: read the head, check Origin and Host,
// route, reply, close, and give the slot back.
void serve(int fd, std::shared_ptr<Helper> helper, helper::http::ConnectionCounter counter);

}  // namespace helper
