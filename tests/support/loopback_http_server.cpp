/*
 * Answers HTTP requests from a table of prepared responses, on one background thread that finishes
 * each connection before accepting the next. A request's head is read, recorded and matched by
 * path without its query, and the response is then sent or withheld. The mutex guards the table
 * and the recorded heads, which test threads use while the server runs. Stopping wakes the thread,
 * joins it and only then closes the listener.
 */
#include "support/loopback_http_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {
namespace {

// "GET /path?query HTTP/1.1" -> "/path?query".
std::string request_target(std::string_view head) {
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so start is 4 and the 6 characters
  // "/a?x=1" are returned.
  std::size_t start = head.find(' ') + 1;
  return std::string(head.substr(start, head.find(' ', start) - start));
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() {
  thread_ = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { stop(); }

void LoopbackHttpServer::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (!thread_.joinable()) return;
  listener_.wake();
  thread_.join();
  // Closed only after the join, because the thread may still be polling these descriptors until it
  // ends.
  listener_.close();
}

void LoopbackHttpServer::serve(std::string path, Response response) {
  std::lock_guard lock(mutex_);
  responses_[std::move(path)] = std::move(response);
}

std::string LoopbackHttpServer::url(std::string_view path) const { return url("127.0.0.1", path); }

std::string LoopbackHttpServer::url(std::string_view host, std::string_view path) const {
  return "http://" + std::string(host) + ":" + std::to_string(port()) + std::string(path);
}

std::vector<std::string> LoopbackHttpServer::heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

std::vector<std::string> LoopbackHttpServer::requested() const {
  std::vector<std::string> out;
  // heads() returns a copy made under the lock, so the loop runs without holding it.
  for (const std::string& head : heads()) out.push_back(request_target(head));
  return out;
}

void LoopbackHttpServer::run() {
  int fd;
  while ((fd = listener_.accept()) >= 0) {
    answer(fd);
    ::close(fd);
  }
}

void LoopbackHttpServer::answer(int fd) {
  std::string head;
  char buffer[4096];
  // A head may arrive in several reads, and its blank line may be split between two, so the search
  // covers everything gathered so far. A client that leaves early is neither recorded nor
  // answered.
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // Drops the blank line and any body bytes that arrived with the head.
  head.resize(head.find("\r\n\r\n"));
  std::string target = request_target(head);
  // Without a '?' find() gives npos and substr() keeps the whole target.
  std::string path = target.substr(0, target.find('?'));
  Response response{.status = 404, .body = "not found"};
  {
    std::lock_guard lock(mutex_);
    heads_.push_back(head);
    // The response is copied under the lock, so serve() can replace the entry while this one is
    // being sent.
    if (auto found = responses_.find(path); found != responses_.end()) response = found->second;
  }
  if (response.stall) {
    // Until the client gives up or the server stops (the wake pipe stays
    // readable for run()).
    pollfd waits[2] = {{fd, POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
    ::poll(waits, 2, -1);
    return;
  }
  std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " Test\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers) reply += name + ": " + value + "\r\n";
  if (response.announce_length) reply += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  reply += "\r\n";
  send_all_bytes(fd, reply);
  send_all_bytes(fd, response.body);
  ::shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket closes; a client that
  // never closes is cut off when the server stops.
  pollfd waits[2] = {{fd, POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
  // Bytes from the client are discarded. The loop ends when recv() returns 0 at the client's
  // close, on an error, or once the wake pipe is readable.
  while (::poll(waits, 2, -1) > 0 && waits[1].revents == 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
  }
}

}  // namespace testing_support
