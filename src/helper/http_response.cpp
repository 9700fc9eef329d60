#include "base/sys_error.h"
#include "base/json.h"
#include "helper/http_response.h"

#include <cerrno>
#include <cstring>
#include <fmt/core.h>

#include "base/json_escape.h"
#include "base/strict_json.h"
#include "platform/loopback_listener.h"

namespace helper::http {

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

namespace {

// The length of the well-formed UTF-8 sequence that starts at `p` (its first
// byte is at least 0x80), by the table of well-formed sequences in the
// Unicode standard; 0 when it is ill-formed or cut off.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  auto in = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
  std::size_t left = static_cast<std::size_t>(end - p);
  unsigned char c = p[0];
  if (in(c, 0xC2, 0xDF)) return left >= 2 && in(p[1], 0x80, 0xBF) ? 2 : 0;
  if (in(c, 0xE0, 0xEF)) {
    if (left < 3) return 0;
    unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
    unsigned char high = c == 0xED ? 0x9F : 0xBF;
    return in(p[1], low, high) && in(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (in(c, 0xF0, 0xF4)) {
    if (left < 4) return 0;
    unsigned char low = c == 0xF0 ? 0x90 : 0x80;
    unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
    return in(p[1], low, high) && in(p[2], 0x80, 0xBF) && in(p[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Appends the text as a JSON string exactly as the JSON library's dump
// writes it (only '"', '\\' and control characters escaped, the short forms
// where JSON has them); false, with `out` unfinished, when the text is not
// UTF-8. Runs of plain bytes are copied whole, which makes a reply carrying
// a note several times cheaper to write than the library's byte-by-byte
// escaping.
bool append_json_string(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = p + text.size();
  const unsigned char* run = p;
  out.push_back('"');
  while (p < end) {
    unsigned char c = *p;
    if (c >= 0x80) {
      std::size_t length = utf8_sequence_length(p, end);
      if (length == 0) return false;
      p += length;
      continue;
    }
    if (!base::needs_json_escape(c)) {
      ++p;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    base::append_json_escape(out, c);
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  out.push_back('"');
  return true;
}

// The compact form of the value, as its dump writes it: objects in their
// (sorted) key order, strings through append_json_string, every other value
// by the library itself. False when some text is not UTF-8.
bool append_json(std::string& out, const base::Json& value) {
  switch (value.type()) {
    case base::Json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_json_string(out, it.key())) return false;
        out.push_back(':');
        if (!append_json(out, it.value())) return false;
      }
      out.push_back('}');
      return true;
    }
    case base::Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const base::Json& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (!append_json(out, element)) return false;
      }
      out.push_back(']');
      return true;
    }
    case base::Json::value_t::string:
      return append_json_string(out, value.get_ref<const std::string&>());
    default:
      out += value.dump();
      return true;
  }
}

}  // namespace

std::string compact_json(const base::Json& value) {
  std::string out;
  // Text that is not UTF-8 is the library's to refuse, with its message.
  if (!append_json(out, value)) return value.dump();
  return out;
}

base::Result<std::string> format_response(std::uint16_t status, const Headers& extra,
                                           const std::optional<base::Json>& body) {
  std::string body_bytes;
  if (body) {
    try {
      // Compact, keys in ascending byte order (the object type sorts them).
      body_bytes = compact_json(*body);
    } catch (const std::exception& error) {
      return base::fail(base::json_error_text(error));
    }
  }
  std::string out = fmt::format("HTTP/1.1 {} {}\r\n", status, reason_phrase(status));
  for (const Header& header : extra) out += fmt::format("{}: {}\r\n", header.name, header.value);
  if (status != 204) {
    out += "Content-Type: application/json\r\n";
    out += fmt::format("Content-Length: {}\r\n", body ? body_bytes.size() : 0);
  }
  out += "Connection: close\r\n\r\n";
  out += body_bytes;
  return out;
}

base::Status write_response(int fd, std::uint16_t status, const Headers& extra,
                            const std::optional<base::Json>& body) {
  auto bytes = format_response(status, extra, body);
  if (!bytes) return base::fail(bytes.error());
  return send_all(fd, *bytes);
}

base::Status send_all(int fd, std::string_view bytes) {
  std::string_view left = bytes;
  while (!left.empty()) {
    // A vanished peer is an error value here, never a signal.
    ssize_t n = platform::send_no_signal(fd, left.data(), left.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ECONNRESET || errno == ECONNABORTED || errno == EPIPE) return {};
      return base::fail(base::system_error_text(errno));
    }
    if (n == 0) return base::fail(base::system_error_text(EIO));
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

base::Json not_found() { return base::Json{{"error", "not found"}}; }

}  // namespace helper::http
