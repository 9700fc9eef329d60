#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the web tests: fixed responses by
// request path (headers of the test's choosing, a body, or a connection that
// answers nothing until the server stops), one request per connection, and
// every request's head recorded. Anything not set up answers 404.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host_resolver.h"

namespace web_testing {

class WebTestServer {
 public:
  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Reads the request and then sends nothing until the client gives up.
    bool stall = false;
  };

  WebTestServer();
  ~WebTestServer();
  WebTestServer(const WebTestServer&) = delete;
  WebTestServer& operator=(const WebTestServer&) = delete;

  void serve(std::string path, Response response);
  std::uint16_t port() const { return port_; }
  // "http://{host}:{port}{path}".
  std::string url(std::string_view host, std::string_view path) const;
  // The request heads received, in order (request line and headers).
  std::vector<std::string> heads() const;
  // The request targets ("/path?query"), in order.
  std::vector<std::string> targets() const;

 private:
  void run();
  void answer(int fd);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Response, std::less<>> responses_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

// Names of the tests' own choosing; a name may answer differently on each
// lookup (the last answer repeats). Unknown names fail like the system's.
class ScriptedResolver final : public platform::HostResolver {
 public:
  void answer(std::string host, std::vector<std::vector<platform::IpAddress>> answers);
  base::Result<std::vector<platform::IpAddress>> resolve(std::string_view host, std::uint16_t port) override;
  int lookups(std::string_view host) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::vector<platform::IpAddress>>, std::less<>> answers_;
  std::map<std::string, int, std::less<>> lookups_;
};

}  // namespace web_testing
