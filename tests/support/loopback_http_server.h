#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests of code that downloads:
// fixed responses by request path, one request per connection. Anything not
// set up answers 404.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_support {

class LoopbackHttpServer {
 public:
  struct Response {
    int status = 200;
    std::string body;
    // Without Content-Length the body ends when the connection closes.
    bool announce_length = true;
  };

  // Listens on a port the system chooses.
  LoopbackHttpServer();
  // Stops listening; a later fetch from it fails to connect.
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void serve(std::string path, Response response);
  // "http://127.0.0.1:<port><path>".
  std::string url(std::string_view path) const;
  // The paths asked for, in order.
  std::vector<std::string> requested() const;
  void stop();

 private:
  void run();
  void answer(int fd);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Response, std::less<>> responses_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

}  // namespace testing_support
