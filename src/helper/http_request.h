#pragma once
// Reading one HTTP/1.1 request off a loopback connection, by hand and with
// tight limits: lines of at most 8 KiB, a request line and at most 63 header
// lines, bodies of at most 24 MiB, and real deadlines for the head and the
// body so a client trickling bytes cannot hold a connection for long.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace helper::http {

using SteadyClock = std::chrono::steady_clock;

inline constexpr std::size_t kReadBufferBytes = 8192;
inline constexpr std::size_t kMaxHeadLineBytes = 8192;
// The request line plus header lines: the head fails once this many header
// lines have been stored.
inline constexpr std::size_t kMaxHeaderLines = 64;
inline constexpr std::uint64_t kMaxBodyBytes = 25'165'824;

struct Header {
  std::string name;   // trimmed, ASCII letters lower-cased
  std::string value;  // trimmed
};
using Headers = std::vector<Header>;

// The value of the first header with this (lower-case) name.
const std::string* find_header(const Headers& headers, std::string_view name);

// A buffered reader over a connected socket. Every wait is bounded by the
// per-read time-out and, when one is set, by the time left to the deadline.
class Reader {
 public:
  Reader(int fd, std::chrono::milliseconds read_timeout) : fd_(fd), read_timeout_(read_timeout) {}

  void set_deadline(std::optional<SteadyClock::time_point> deadline) { deadline_ = deadline; }

  // Reads at most `size` bytes; 0 means end of stream.
  base::Result<std::size_t> read_some(char* out, std::size_t size);
  // The next byte, nothing at end of stream.
  base::Result<std::optional<char>> read_byte();

 private:
  base::Result<std::size_t> fill();

  int fd_;
  std::chrono::milliseconds read_timeout_;
  std::optional<SteadyClock::time_point> deadline_;
  std::array<char, kReadBufferBytes> buffer_{};
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// One line with its line feed (or what came before end of stream, possibly
// empty). Fails on a read failure, on 8,192 bytes without a line feed, and on
// bytes that are not UTF-8.
base::Result<std::string> read_head_line(Reader& reader);

struct Request {
  std::string method;
  std::string target;
  Headers headers;
};

// Reads the request line and the header lines. The deadline bounds the whole
// head; any failure means a malformed head (the cause is not reported).
base::Result<Request> read_head(Reader& reader, SteadyClock::time_point deadline);

// An early answer: a status and the sentence of its JSON body {"error": …}.
struct ErrorReply {
  std::uint16_t status;
  std::string error;
};

// The unsigned decimal of the first "content-length" header, when usable.
std::optional<std::uint64_t> content_length(const Headers& headers);

// Reads exactly the announced body: 411 without a usable Content-Length, 413
// above 24 MiB (nothing read), 400 with the system error when it ends early.
std::expected<std::string, ErrorReply> read_body(Reader& reader, const Headers& headers);

// Reads and drops the announced body (at most 24 MiB) before an early error
// reply, so the client can read that reply. Never fails.
void discard_body(Reader& reader, const Headers& headers);

}  // namespace helper::http

namespace helper::http {

// Connection limits and time-outs; tests shorten the waits.
struct Limits {
  unsigned max_connections = 16;
  // Each blocking read of a connection.
  std::chrono::milliseconds read_timeout{10'000};
  // The whole request head, from the first byte of the request line on.
  std::chrono::milliseconds head_deadline{10'000};
  // Everything read after the head (the body, or the body discarded before
  // an early reply). 24 MiB over the loopback takes well under a second, so
  // this only ever ends clients that trickle bytes to hold a slot.
  std::chrono::milliseconds body_deadline{30'000};
};

}  // namespace helper::http
