/*
 * Sends raw bytes to a loopback port and splits whatever comes back into status, headers and body.
 * In the usual path exchange opens a Connection, sends the request and calls read_reply, which
 * collects bytes until the stream ends and hands them to parse_reply. A Reply whose head never
 * arrived in full keeps status 0 and complete false.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace helper_test {

// The match is case-sensitive and the first one wins. A missing header and an empty one both give
// "", so has_header is needed to tell them apart.
std::string Reply::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

bool Reply::has_header(const std::string& name) const {
  for (const auto& header : headers) {
    if (header.first == name) return true;
  }
  return false;
}

Connection::Connection(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    // The value -1 is what connected() tests, and it keeps the destructor from closing the same
    // descriptor twice.
    fd_ = -1;
  }
}

// The source is left at -1, so only the new owner closes the socket. This lets a vector of
// connections grow.
Connection::Connection(Connection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // could end the test process; here it is an ordinary failure.
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void Connection::shutdown_write() { ::shutdown(fd_, SHUT_WR); }

// The wait covers the whole reply, not each read. Content-Length is not consulted, so the end is
// the server's close; on a time-out the bytes so far are still parsed.
Reply Connection::read_reply(std::chrono::milliseconds wait) {
  std::string raw;
  auto deadline = std::chrono::steady_clock::now() + wait;
  char buffer[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  return parse_reply(raw);
}

// Pending bytes are drained first, as they would hide the end of the stream. The last read does
// not block: 0 means closed, an error such as a reset also counts as closed, and "would block"
// means still open.
bool Connection::closed_within(std::chrono::milliseconds wait) {
  Reply reply = read_reply(wait);
  (void)reply;
  char c;
  ssize_t n = ::recv(fd_, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

Reply parse_reply(const std::string& raw) {
  Reply reply;
  std::size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos) return reply;
  std::string head = raw.substr(0, head_end);
  reply.body = raw.substr(head_end + 4);
  std::size_t pos = 0;
  bool first = true;
  while (pos <= head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    // For the last line `end` is head.size(), so this steps past the end and stops the loop.
    pos = end + 2;
    if (first) {
      reply.status_line = line;
      // In "HTTP/1.1 200 OK" the code occupies characters 9 to 11, so a line needs at least 12
      // characters to hold one.
      if (line.size() >= 12) reply.status = std::stoi(line.substr(9, 3));
      first = false;
      continue;
    }
    std::size_t colon = line.find(": ");
    if (colon != std::string::npos) reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  reply.complete = true;
  return reply;
}

Reply exchange(std::uint16_t port, const std::string& request, std::chrono::milliseconds wait) {
  Connection connection(port);
  if (!connection.connected()) return {};
  // The result is not checked, because a server may refuse and close before taking the whole
  // request; its reply is read either way.
  connection.send(request);
  return connection.read_reply(wait);
}

// Adds no headers of its own: Host and Content-Length are sent only if the caller lists them.
std::string request_bytes(const std::string& request_line, const std::vector<std::string>& headers,
                          const std::string& body) {
  std::string out = request_line + "\r\n";
  for (const std::string& header : headers) out += header + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

}  // namespace helper_test
