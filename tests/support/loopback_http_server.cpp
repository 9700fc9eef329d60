#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testing_support {
namespace {

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// "GET /path?query HTTP/1.1" -> "/path?query".
std::string request_target(std::string_view head) {
  std::size_t start = head.find(' ') + 1;
  return std::string(head.substr(start, head.find(' ', start) - start));
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("loopback server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

void LoopbackHttpServer::stop() {
  if (!thread_.joinable()) return;
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void LoopbackHttpServer::serve(std::string path, Response response) {
  std::lock_guard lock(mutex_);
  responses_[std::move(path)] = std::move(response);
}

std::string LoopbackHttpServer::url(std::string_view path) const { return url("127.0.0.1", path); }

std::string LoopbackHttpServer::url(std::string_view host, std::string_view path) const {
  return "http://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> LoopbackHttpServer::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

std::vector<std::string> LoopbackHttpServer::requested() const {
  std::vector<std::string> out;
  for (const std::string& head : heads()) out.push_back(request_target(head));
  return out;
}

void LoopbackHttpServer::run() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    ::close(fd);
  }
}

void LoopbackHttpServer::answer(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  head.resize(head.find("\r\n\r\n"));
  std::string target = request_target(head);
  std::string path = target.substr(0, target.find('?'));
  Response response{.status = 404, .body = "not found"};
  {
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
    if (auto found = responses_.find(path); found != responses_.end()) response = found->second;
  }
  if (response.stall) {
    // Until the client gives up or the server stops (the wake pipe stays
    // readable for run()).
    pollfd waits[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    ::poll(waits, 2, -1);
    return;
  }
  std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " Test\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers) reply += name + ": " + value + "\r\n";
  if (response.announce_length) reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  reply += "\r\n";
  send_all(fd, reply);
  send_all(fd, response.body);
  ::shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket closes; a client that
  // never closes is cut off when the server stops.
  pollfd waits[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (::poll(waits, 2, -1) > 0 && waits[1].revents == 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

}  // namespace testing_support
