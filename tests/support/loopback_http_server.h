#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests of code that downloads:
// fixed responses by request path (headers of the test's choosing, a body, or
// a connection that answers nothing until the server stops), one request per
// connection, and every request's head recorded. Anything not set up answers
// 404.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/loopback_listener.h"

namespace testing_support {

class LoopbackHttpServer {
 public:
  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body;
    // Without Content-Length the body ends when the connection closes.
    bool announce_length = true;
    // Reads the request and then sends nothing until the client gives up.
    bool stall = false;
  };

  // Listens on a port the system chooses.
  LoopbackHttpServer();
  // Stops listening; a later fetch from it fails to connect.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Answers requests for `path`, whatever query follows it.
  void serve(std::string path, Response response);
  std::uint16_t port() const { return listener_.port(); }
  // "http://127.0.0.1:<port><path>".
  std::string url(std::string_view path) const;
  // "http://<host>:<port><path>".
  std::string url(std::string_view host, std::string_view path) const;
  // The request targets ("/path?query"), in order.
  std::vector<std::string> requested() const;
  // The request heads received, in order (request line and headers).
  std::vector<std::string> heads() const;
  void stop();

 private:
  void run();
  void answer(int fd);

  LoopbackListener listener_{"loopback server", 16};
  mutable std::mutex mutex_;
  std::map<std::string, Response, std::less<>> responses_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace testing_support
