#pragma once
// A raw-socket HTTP client for the helper's tests: it talks to 127.0.0.1
// only, sends exactly the bytes a test writes, and reads the reply to the end.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace helper_test {

struct Reply {
  int status = 0;
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, as sent
  std::string body;
  bool complete = false;  // a status line arrived

  nlohmann::json json() const { return nlohmann::json::parse(body); }
  std::string header(const std::string& name) const;
  bool has_header(const std::string& name) const;
};

// A connected socket to 127.0.0.1:<port>; closed when destroyed.
class Connection {
 public:
  explicit Connection(std::uint16_t port);
  Connection(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  ~Connection();

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes);
  // Ends our side of the stream; the server sees end of stream.
  void shutdown_write();
  // Reads until the server closes (or the wait runs out) and parses the reply.
  Reply read_reply(std::chrono::milliseconds wait = std::chrono::milliseconds(5000));
  // Whether the server has closed its side, waiting at most `wait`.
  bool closed_within(std::chrono::milliseconds wait);

 private:
  int fd_ = -1;
};

Reply parse_reply(const std::string& raw);

// Sends one request on a fresh connection and reads the reply, waiting at most `wait`.
Reply exchange(std::uint16_t port, const std::string& request,
               std::chrono::milliseconds wait = std::chrono::milliseconds(5000));

// A request with the given head lines (each without its line ending) and body.
std::string request_bytes(const std::string& request_line, const std::vector<std::string>& headers,
                          const std::string& body = "");

}  // namespace helper_test
