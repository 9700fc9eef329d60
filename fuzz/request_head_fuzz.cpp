// The helper's request head reader on a real descriptor: any bytes end in a
// request or a failure within the head limits, and the body reader either
// takes the announced body or answers with a status.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "helper/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The socket buffer holds the whole input, so one write and a close end it.
  if (size > 60'000) return 0;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  int buffer = 256 * 1024;
  setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  std::size_t written = 0;
  while (written < size) {
    ssize_t n = write(fds[0], data + written, size - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(fds[0]);

  helper::http::Reader reader(fds[1], std::chrono::milliseconds(1000));
  auto head = helper::http::read_head(reader, helper::http::SteadyClock::now() + std::chrono::seconds(5));
  if (head) {
    FUZZ_CHECK(head->headers.size() < helper::http::kMaxHeaderLines);
    for (const auto& header : head->headers) {
      for (char c : header.name) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    }
    auto length = helper::http::content_length(head->headers);
    auto body = helper::http::read_body(reader, head->headers);
    if (body) {
      FUZZ_CHECK(length && body->size() == *length);
    } else {
      FUZZ_CHECK(body.error().status >= 400 && body.error().status < 500);
    }
  }
  close(fds[1]);
  return 0;
}
