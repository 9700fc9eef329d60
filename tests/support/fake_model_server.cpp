/*
 * Serves scripted model replies over loopback HTTP. One thread accepts connections and gives each
 * its own thread, which reads a single request, records it, waits while the server is held, and
 * then answers with a copy of the current reply. One mutex guards the requests, the reply, the
 * connection list and the flags, and a condition variable announces changes to them. Stopping
 * wakes the threads and joins them.
 */
#include "support/fake_model_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace testing_support {
namespace {

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names are case-insensitive in HTTP, so "content-length" must match "Content-Length".
bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

// Frames data for chunked transfer, with the size in hex: "hello" becomes 5, CRLF, hello, CRLF.
// Empty data would produce the end-of-body chunk, so pass only real content.
std::string chunk(std::string_view data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return std::string(size) + std::string(data) + "\r\n";
}

std::string status_line(int status) { return "HTTP/1.1 " + std::to_string(status) + " Fake\r\n"; }

}  // namespace

std::string FakeModelServer::Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return {};
}

FakeModelServer::FakeModelServer() {
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeModelServer::~FakeModelServer() { stop(); }

void FakeModelServer::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  // The lock is released before notifying and joining, because connection threads need it to
  // finish. The acceptor is joined first, so no connection can be added after the list is taken.
  changed_.notify_all();
  listener_.wake();
  acceptor_.join();
  std::vector<Connection> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  for (Connection& c : connections) c.thread.join();
  // Closed last, since connection threads poll the listener's wake descriptor until they are
  // joined.
  listener_.close();
}

void FakeModelServer::set_reply(Reply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

std::string FakeModelServer::endpoint() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<FakeModelServer::Request> FakeModelServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeModelServer::wait_for_requests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  // Stopping also ends the wait, so a return does not prove that the count was reached.
  changed_.wait(lock, [&] { return requests_.size() >= count || stopping_; });
}

void FakeModelServer::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeModelServer::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

void FakeModelServer::accept_loop() {
  int fd;
  while ((fd = listener_.accept()) >= 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    // Reaps threads that are done, so the list does not grow with every past request. Joining
    // under the lock cannot deadlock: the flag is a thread's last act, after its last use of the
    // mutex.
    std::erase_if(connections_, [](Connection& c) {
      if (!c.finished->load()) return false;
      c.thread.join();
      return true;
    });
    // Shared with the thread, because the list entry holding the flag may move when the vector
    // grows or is pruned.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    connections_.push_back({std::thread([this, fd, finished] {
                              serve(fd);
                              ::close(fd);
                              finished->store(true);
                            }),
                            finished});
  }
}

// Waits `delay`, or until the client leaves or the server stops (false).
bool FakeModelServer::wait_or_stop(int fd, std::chrono::microseconds delay) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
  // Rounds up to whole milliseconds, so 1500 µs waits 2 ms and a short delay never becomes zero. A
  // negative delay waits without limit.
  int timeout = delay.count() < 0 ? -1 : static_cast<int>((delay.count() + 999) / 1000);
  if (delay.count() == 0) return true;
  int ready = ::poll(fds, 2, timeout);
  if (ready == 0) return true;
  if (fds[1].revents != 0) return false;
  char byte;
  // The client sends nothing more after its request: readable means gone.
  return fds[0].revents == 0 || ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void FakeModelServer::serve(int fd) {
  std::string data;
  char buffer[8192];
  std::size_t head_end;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {listener_.wake_fd(), POLLIN, 0}};
    // Watching the wake descriptor too lets a stop end a connection whose client never completes
    // its head.
    if (::poll(fds, 2, -1) <= 0 || fds[1].revents != 0) return;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    data.append(buffer, static_cast<std::size_t>(got));
  }
  Request request;
  std::string_view head = std::string_view(data).substr(0, head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view first = head.substr(0, line_end);
  request.method = std::string(first.substr(0, first.find(' ')));
  // For "POST /api/generate HTTP/1.1" the target starts at 5 and the next space is at 18, which
  // gives 13 characters.
  std::size_t target_start = first.find(' ') + 1;
  request.target = std::string(first.substr(target_start, first.find(' ', target_start) - target_start));
  std::size_t content_length = 0;
  while (line_end != std::string_view::npos) {
    // line_end sits on the CRLF before the header being read, hence the steps of two. When no
    // further CRLF is found, this is the last header.
    std::size_t next = head.find("\r\n", line_end + 2);
    std::string_view line = head.substr(line_end + 2, next == std::string_view::npos ? std::string_view::npos
                                                                                     : next - line_end - 2);
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (value.starts_with(' ')) value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      if (same_name(line.substr(0, colon), "Content-Length")) content_length = std::stoul(std::string(value));
    }
    line_end = next;
  }
  // Body bytes may have arrived together with the head; the loop below reads only what is still
  // lacking.
  request.body = data.substr(head_end + 4);
  while (request.body.size() < content_length) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.body.append(buffer, static_cast<std::size_t>(got));
  }
  Reply reply;
  {
    std::unique_lock lock(mutex_);
    // Recorded before the hold, so a test can wait for the request while its answer is held back.
    // The reply is copied after the hold, so one set in the meantime is the one used.
    requests_.push_back(request);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_ || stopping_; });
    if (stopping_) return;
    reply = reply_;
  }
  answer(fd, request, reply);
}

void FakeModelServer::answer(int fd, const Request& request, const Reply& reply) {
  auto whole = [&](int status, const std::string& body, const std::string& extra) {
    std::string out = status_line(status) + "Content-Type: application/json\r\nConnection: close\r\n" + extra +
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    send_all_bytes(fd, out);
  };
  // The order of these checks decides which setting wins: redirects and raw bodies answer on any
  // path, while an unknown path gets 404 even if another error status was set.
  if (reply.status >= 300 && reply.status < 400) {
    whole(reply.status, "", "Location: " + reply.location + "\r\n");
    return;
  }
  if (reply.raw_body) {
    whole(reply.status, *reply.raw_body, "");
    return;
  }
  std::string path = request.target.substr(0, request.target.find('?'));
  bool openai = path == "/v1/chat/completions";
  if (!openai && path != "/api/generate") {
    whole(404, R"({"error":"not found"})", "");
    return;
  }
  // With exceptions off, bad JSON yields a discarded value, so the type is checked before the
  // stream flag is read.
  nlohmann::json asked = nlohmann::json::parse(request.body, nullptr, false);
  bool stream = asked.is_object() && asked.value("stream", false);
  if (reply.status >= 400) {
    whole(reply.status, "the fake was told to fail", "");
    return;
  }
  if (!stream) {
    std::string text;
    for (const std::string& piece : reply.pieces) text += piece;
    nlohmann::json body;
    if (openai) {
      body["choices"] = nlohmann::json::array({{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}}});
    } else {
      body = {{"model", asked.value("model", "")}, {"response", text}, {"done", true}};
    }
    whole(reply.status, body.dump(), "");
    return;
  }

  // No length is announced. Without chunking, the client learns of the body's end from the
  // connection closing.
  std::string head = status_line(reply.status) + "Connection: close\r\n";
  head += openai ? "Content-Type: text/event-stream\r\n" : "Content-Type: application/x-ndjson\r\n";
  if (reply.chunked) head += "Transfer-Encoding: chunked\r\n";
  head += "\r\n";
  if (!send_all_bytes(fd, head)) return;
  auto send_part = [&](const std::string& text) { return send_all_bytes(fd, reply.chunked ? chunk(text) : text); };
  std::string model = asked.value("model", "");
  for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
    // With stall_after at 2, pieces 0 and 1 are sent and then the connection stays silent until
    // the client leaves or the server stops. A cut returns instead, leaving out the final chunk;
    // if both name the same index, the stall wins.
    if (reply.stall_after && i == *reply.stall_after) {
      wait_or_stop(fd, std::chrono::microseconds(-1));
      return;
    }
    if (reply.cut_after && i == *reply.cut_after) return;
    if (i > 0 && !wait_or_stop(fd, reply.piece_delay)) return;
    std::string line;
    if (openai) {
      nlohmann::json event = {{"choices", nlohmann::json::array({{{"index", 0}, {"delta", {{"content", reply.pieces[i]}}}}})}};
      line = "data: " + event.dump() + "\n\n";
    } else {
      nlohmann::json piece = {{"model", model}, {"response", reply.pieces[i]}, {"done", false}};
      line = piece.dump() + "\n";
    }
    if (!send_part(line)) return;
  }
  // The loop never reaches an index equal to the piece count, so stalling or cutting after the
  // last piece is handled here, before any end marker.
  if (reply.stall_after && *reply.stall_after >= reply.pieces.size()) {
    wait_or_stop(fd, std::chrono::microseconds(-1));
    return;
  }
  if (reply.cut_after && *reply.cut_after >= reply.pieces.size()) return;
  if (reply.drip_every) {
    auto until = std::chrono::steady_clock::now() + reply.drip_for;
    // Blank lines keep the connection busy without adding content. Afterwards it closes with
    // neither a done marker nor a final chunk.
    while (std::chrono::steady_clock::now() < until && wait_or_stop(fd, *reply.drip_every) && send_part("\n")) {
    }
    return;
  }
  // An error takes the place of the done marker, but the chunked body is still ended properly
  // below.
  if (reply.error_line) {
    std::string line = nlohmann::json{{"error", *reply.error_line}}.dump() + (openai ? "\n\n" : "\n");
    if (openai) line = "data: " + line;
    if (!send_part(line)) return;
  } else if (reply.send_done) {
    std::string line = openai ? std::string("data: [DONE]\n\n")
                              : nlohmann::json{{"model", model}, {"response", ""}, {"done", true}}.dump() + "\n";
    if (!send_part(line)) return;
  }
  if (reply.chunked) send_all_bytes(fd, "0\r\n\r\n");
}

}  // namespace testing_support
