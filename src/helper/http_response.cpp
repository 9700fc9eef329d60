#include "base/sys_error.h"
#include "base/json.h"
#include "helper/http_response.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <fmt/core.h>

#include "base/strict_json.h"

namespace loopback_http {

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

base::Result<std::string> format_response(std::uint16_t status, const Headers& extra,
                                           const std::optional<base::Json>& body) {
  std::string body_bytes;
  if (body) {
    try {
      // Compact, keys in ascending byte order (the object type sorts them).
      body_bytes = body->dump();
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
    // MSG_NOSIGNAL: a vanished peer is an error value here, never a signal.
    ssize_t n = ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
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

}  // namespace loopback_http
