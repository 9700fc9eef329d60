#include "web_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace web_testing {
namespace {

void send_everything(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

WebTestServer::WebTestServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("web test server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

WebTestServer::~WebTestServer() {
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void WebTestServer::serve(std::string path, Response response) {
  std::lock_guard lock(mutex_);
  responses_[std::move(path)] = std::move(response);
}

std::string WebTestServer::url(std::string_view host, std::string_view path) const {
  return "http://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> WebTestServer::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

std::vector<std::string> WebTestServer::targets() const {
  std::vector<std::string> out;
  for (const std::string& head : heads()) {
    std::size_t start = head.find(' ') + 1;
    out.push_back(head.substr(start, head.find(' ', start) - start));
  }
  return out;
}

void WebTestServer::run() {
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

void WebTestServer::answer(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  head.resize(head.find("\r\n\r\n"));
  std::size_t start = head.find(' ') + 1;
  std::string target = head.substr(start, head.find(' ', start) - start);
  std::string path = target.substr(0, target.find('?'));
  Response response{404, {}, "not found", false};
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
  reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
  send_everything(fd, reply);
  send_everything(fd, response.body);
  ::shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket closes.
  while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

void ScriptedResolver::answer(std::string host, std::vector<std::vector<platform::IpAddress>> answers) {
  std::lock_guard lock(mutex_);
  answers_[std::move(host)] = std::move(answers);
}

base::Result<std::vector<platform::IpAddress>> ScriptedResolver::resolve(std::string_view host, std::uint16_t) {
  std::lock_guard lock(mutex_);
  int n = lookups_[std::string(host)]++;
  auto found = answers_.find(host);
  if (found == answers_.end() || found->second.empty()) {
    return base::fail("failed to lookup address information: Name or service not known");
  }
  const auto& list = found->second;
  return list[std::min<std::size_t>(static_cast<std::size_t>(n), list.size() - 1)];
}

int ScriptedResolver::lookups(std::string_view host) const {
  std::lock_guard lock(mutex_);
  auto found = lookups_.find(host);
  return found == lookups_.end() ? 0 : found->second;
}

}  // namespace web_testing
