/*
 * Turns the bytes of a connected socket into a request head and a body. All waiting and receiving
 * happens in fill(); read_some hands out what it buffered, and the line, head and body readers
 * build on that. One Reader has to serve both head and body, since a refill made for the head may
 * already hold the first body bytes. read_head leaves its deadline set in the reader, so a caller
 * sets a new one before reading the body.
 */
#include "base/sys_error.h"
#include "helper/http_request.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "base/unicode.h"
#include "platform/descriptor_calls.h"
#include "platform/loopback_listener.h"

namespace helper::http {

namespace {

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

// The comparison is exact and relies on read_head having lower-cased the stored names. The pointer
// leads into `headers` and is valid only while that vector is unchanged.
const std::string* find_header(const Headers& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (header.name == name) return &header.value;
  }
  return nullptr;
}

// Overwrites the buffer from its start, so it may run only once every buffered byte has been
// handed out. Each retry starts the per-read time-out afresh; only the deadline bounds the total
// wait.
base::Result<std::size_t> Reader::fill() {
  using namespace std::chrono;
  for (;;) {
    milliseconds wait = read_timeout_;
    if (deadline_) {
      // Rounded up, so a remaining 0.3 ms becomes a wait of 1 ms instead of counting as expired.
      auto left = ceil<milliseconds>(*deadline_ - base::real_clock().steady_now());
      if (left <= milliseconds::zero()) return base::fail(base::system_error_text(EAGAIN));
      wait = std::min(wait, left);
    }
    int ready = platform::files::poll_readable(fd_, static_cast<int>(wait.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return base::fail(base::system_error_text(errno));
    }
    if (ready == 0) {
      // The per-read time-out always ends the read; an earlier deadline ends
      // it on the next pass, where no time is left.
      if (wait == read_timeout_) return base::fail(base::system_error_text(EAGAIN));
      continue;
    }
    ssize_t n = platform::receive_available(fd_, buffer_.data(), buffer_.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return base::fail(base::system_error_text(errno));
    }
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    return len_;
  }
}

// Gives at most what is buffered, even when more was asked for, so callers that need an exact
// amount loop. They also never ask for 0 bytes, as that result would look like end of stream.
base::Result<std::size_t> Reader::read_some(char* out, std::size_t size) {
  if (pos_ == len_) {
    auto filled = fill();
    if (!filled) return filled;
    if (*filled == 0) return 0;
  }
  std::size_t n = std::min(size, len_ - pos_);
  std::memcpy(out, buffer_.data() + pos_, n);
  pos_ += n;
  return n;
}

base::Result<std::optional<char>> Reader::read_byte() {
  char c;
  auto n = read_some(&c, 1);
  if (!n) return base::fail(n.error());
  if (*n == 0) return std::optional<char>();
  return std::optional<char>(c);
}

base::Result<std::string> read_head_line(Reader& reader) {
  std::string line;
  while (line.size() < kMaxHeadLineBytes) {
    auto byte = reader.read_byte();
    if (!byte) return base::fail(byte.error());
    if (!*byte) break;  // end of stream
    line.push_back(**byte);
    if (**byte == '\n') break;
  }
  // The limit includes the line feed: a line whose 8,192nd byte is the line feed still passes.
  if (line.size() == kMaxHeadLineBytes && line.back() != '\n') {
    return base::fail("request head line too long");
  }
  if (!base::is_valid_utf8(line)) return base::fail("request head line is not UTF-8");
  return line;
}

base::Result<Request> read_head(Reader& reader, SteadyClock::time_point deadline) {
  reader.set_deadline(deadline);
  Request request;
  auto first = read_head_line(reader);
  if (!first) return base::fail(first.error());
  {
    std::string_view rest = *first;
    // From "GET /health HTTP/1.1" the two calls take "GET" and "/health"; the version is never
    // looked at. A line with too few words yields empty strings, not a failure.
    auto next_word = [&rest]() {
      std::size_t start = 0;
      while (start < rest.size() && is_ascii_space(rest[start])) {
        ++start;
      }
      std::size_t end = start;
      while (end < rest.size() && !is_ascii_space(rest[end])) {
        ++end;
      }
      std::string word(rest.substr(start, end - start));
      rest.remove_prefix(end);
      return word;
    };
    request.method = next_word();
    request.target = next_word();
  }
  for (;;) {
    // fill() checks the deadline only when the buffer runs dry, so lines already buffered need
    // this check.
    if (base::real_clock().steady_now() >= deadline) return base::fail("request head took too long");
    auto line = read_head_line(reader);
    if (!line) return base::fail(line.error());
    // An empty string means end of stream, which ends the head just as a blank line does.
    if (line->empty() || *line == "\n" || *line == "\r\n") break;
    std::size_t colon = line->find(':');
    if (colon == std::string::npos) return base::fail("header line without a colon");
    std::string_view text = *line;
    request.headers.push_back(Header{base::ascii_lower(base::trim(text.substr(0, colon))),
                                     std::string(base::trim(text.substr(colon + 1)))});
    if (request.headers.size() >= kMaxHeaderLines) return base::fail("too many header lines");
  }
  return request;
}

std::optional<std::uint64_t> content_length(const Headers& headers) {
  const std::string* value = find_header(headers, "content-length");
  if (value == nullptr) return std::nullopt;
  std::string_view text = base::trim(*value);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. After
    // 1844674407370955161 a 5 still fits (exactly UINT64_MAX), while a 6 is refused.
    if (number > (UINT64_MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

std::expected<std::string, ErrorReply> read_body(Reader& reader, const Headers& headers) {
  auto length = content_length(headers);
  if (!length) return std::unexpected(ErrorReply{411, "content-length required"});
  // Comes before the allocation below, so an announced length cannot claim more than the cap in
  // memory.
  if (*length > kMaxBodyBytes) {
    return std::unexpected(ErrorReply{413, "request too large"});
  }
  std::string body(static_cast<std::size_t>(*length), '\0');
  std::size_t have = 0;
  while (have < body.size()) {
    auto n = reader.read_some(body.data() + have, body.size() - have);
    if (!n) return std::unexpected(ErrorReply{400, n.error()});
    if (*n == 0) {
      return std::unexpected(ErrorReply{400, "the request body ended early"});
    }
    have += *n;
  }
  return body;
}

void discard_body(Reader& reader, const Headers& headers) {
  auto length = content_length(headers);
  if (!length) return;
  std::uint64_t left = std::min<std::uint64_t>(*length, kMaxBodyBytes);
  char scratch[kReadBufferBytes];
  while (left > 0) {
    auto n = reader.read_some(scratch, std::min<std::uint64_t>(left, sizeof scratch));
    // A failure just ends the discarding, because the caller sends its error reply either way.
    if (!n || *n == 0) return;
    left -= *n;
  }
}

}  // namespace helper::http
