#include "base/sys_error.h"
#include "base/json.h"
#include "helper/http_server.h"


#include <cerrno>
#include <chrono>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <fmt/core.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/unicode.h"
#include "platform/descriptor_calls.h"
#include "platform/loopback_listener.h"
#include "helper/helper_state.h"
#include "helper/http_response.h"
#include "helper/options.h"
#include "helper/rpc_router.h"

namespace helper::http {

Listener::Listener(Listener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) platform::files::close_fd(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) platform::files::close_fd(fd_);
}

void Listener::shutdown() {
  if (fd_ >= 0) platform::shut_down_socket(fd_);
}

base::Result<Listener> bind(std::uint16_t port) {
  auto socket = platform::listen_on_loopback(port, 128);
  if (!socket) return base::fail(base::system_error_text(socket.error()));
  return Listener(socket->fd.release(), socket->port);
}

namespace {

// The connection threads. Each waits in accept itself and serves the
// connection it gets, so a connection is served by the thread the system
// woke for it, with no hand-over to another thread on its way; and threads
// are kept for the next connections instead of ending with their own (making
// and ending a thread per connection cost about half the helper's time on
// short requests). A thread that takes a connection while no other waits in
// accept makes one more, up to one more than the cap: while every slot is
// busy a thread is still there to answer 503 at once.
class ConnectionThreads {
 public:
  ConnectionThreads(Listener& listener, std::shared_ptr<helper::Helper> helper, ConnectionCounter counter,
                    const std::atomic<bool>* stop)
      : listener_(listener),
        helper_(std::move(helper)),
        counter_(std::move(counter)),
        stop_(stop),
        cap_(helper_->limits.max_connections) {}
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  // Takes part on the calling thread until the loop stops; then waits for
  // the other threads to serve what they accepted and end.
  void run() {
    work();
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
      threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
  }

 private:
  bool stopping() const { return stop_ != nullptr && stop_->load(); }

  // Takes one of the capped slots; false when all are in use.
  bool claim_slot() {
    unsigned now = counter_->load();
    while (now < cap_) {
      if (counter_->compare_exchange_weak(now, now + 1)) return true;
    }
    return false;
  }

  void add_thread() {
    std::lock_guard lock(mutex_);
    if (closing_ || threads_.size() >= cap_) return;
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Out of threads for now: connections wait until a thread is free.
      std::fputs("velkin-helper: failed to spawn thread\n", stderr);
    }
  }

  void work() {
    for (;;) {
      if (stopping()) return;
      accepting_.fetch_add(1);
      int fd = platform::accept_connection(listener_.fd());
      // Whoever leaves accept last sees no thread left in it.
      bool alone = accepting_.fetch_sub(1) == 1;
      if (fd < 0) {
        // A failed accept is dropped and the loop goes on; when the process
        // is out of descriptors or memory, pause briefly instead of spinning.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        continue;
      }
      if (stopping()) {
        platform::files::close_fd(fd);
        return;
      }
      if (!claim_slot()) {
        (void)write_response(fd, 503, {}, base::Json{{"error", "too many connections"}});
        platform::files::close_fd(fd);
        continue;
      }
      if (alone) add_thread();
      helper::serve(fd, helper_, counter_);
    }
  }

  Listener& listener_;
  std::shared_ptr<helper::Helper> helper_;
  ConnectionCounter counter_;
  const std::atomic<bool>* stop_;
  unsigned cap_;
  std::atomic<unsigned> accepting_{0};  // threads in accept
  std::mutex mutex_;
  bool closing_ = false;
  std::vector<std::thread> threads_;  // besides the caller's
};

}  // namespace

void accept_loop(Listener& listener, std::shared_ptr<helper::Helper> helper,
                 ConnectionCounter counter, const std::atomic<bool>* stop) {
  ConnectionThreads threads(listener, std::move(helper), std::move(counter), stop);
  threads.run();
}

}  // namespace helper::http

namespace helper {

namespace {

void log_line(std::string_view sentence) {
  std::fputs(fmt::format("velkin-helper: {}\n", sentence).c_str(), stderr);
}

base::Json error_body(std::string_view sentence) {
  return base::Json{{"error", std::string(sentence)}};
}

base::Status serve_request(int fd, helper::http::Reader& reader, Helper& helper) {
  using namespace helper::http;
  auto head = read_head(reader, base::real_clock().steady_now() + helper.limits.head_deadline);
  if (!head) return write_response(fd, 400, {}, error_body("malformed request head"));
  // Whatever is read after the head gets one deadline of its own.
  reader.set_deadline(base::real_clock().steady_now() + helper.limits.body_deadline);
  const Headers& headers = head->headers;

  Headers cors;
  if (const std::string* origin_value = find_header(headers, "origin")) {
    std::string origin = normalize_origin(*origin_value);
    bool paired = false;
    if (origin != "null") {
      for (const std::string& allowed : helper.allowed_origins) paired |= allowed == origin;
    }
    if (!paired) {
      discard_body(reader, headers);
      return write_response(fd, 403, {},
                            error_body("this origin is not paired with Velkin Helper"));
    }
    cors = {{"Access-Control-Allow-Origin", origin},
            {"Vary", "Origin"},
            {"Access-Control-Allow-Headers", "authorization, content-type"},
            {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
            {"Access-Control-Allow-Private-Network", "true"},
            {"Access-Control-Max-Age", "600"}};
  }

  // Only the loopback names with our port: a page that rebinds its own host
  // name to 127.0.0.1 still sends that name here.
  const std::string* host = find_header(headers, "host");
  std::string host_lower = host ? base::ascii_lower(*host) : std::string();
  if (host == nullptr || (host_lower != fmt::format("127.0.0.1:{}", helper.port) &&
                          host_lower != fmt::format("localhost:{}", helper.port))) {
    discard_body(reader, headers);
    return write_response(fd, 400, cors, error_body("unexpected Host header"));
  }

  if (head->method == "OPTIONS") return write_response(fd, 204, cors, std::nullopt);
  if (head->method == "GET" && head->target == "/health") {
    return write_response(fd, 200, cors,
                          base::Json{{"name", "velkin-helper"}, {"ok", true}, {"version", VELKIN_VERSION}});
  }
  if (head->method == "POST" && head->target == "/rpc") {
    return route_rpc(fd, reader, headers, helper, cors);
  }
  discard_body(reader, headers);
  return write_response(fd, 404, cors, not_found());
}

}  // namespace

void serve(int fd, std::shared_ptr<Helper> helper, helper::http::ConnectionCounter counter) {
  helper::http::Reader reader(fd, helper->limits.read_timeout);
  base::Status written;
  try {
    written = serve_request(fd, reader, *helper);
  } catch (const std::exception& error) {
    // A command that threw must not take the whole helper down with it.
    written = base::fail(error.what());
  }
  // The slot is given back before the client can see the end of the reply:
  // a client that connects again at once then finds it free.
  counter->fetch_sub(1);
  platform::files::close_fd(fd);
  if (!written) log_line(written.error());
}

}  // namespace helper
