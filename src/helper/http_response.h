#pragma once
// Writing the one reply of a connection: a status line, the extra headers in
// the given order, the JSON content headers and "Connection: close".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "helper/http_request.h"

namespace helper::http {

std::string_view reason_phrase(std::uint16_t status);

// The value's compact JSON text, byte for byte what its dump() gives (and
// throwing what it throws for text that is not UTF-8), written faster.
std::string compact_json(const base::Json& value);

// The head and body bytes of a reply, or the serialiser's message when the
// body cannot be written as JSON (for example text that is not UTF-8).
base::Result<std::string> format_response(std::uint16_t status, const Headers& extra,
                                           const std::optional<base::Json>& body);

// Sends the reply. A peer that has gone away (reset, aborted, broken pipe)
// counts as success; any other failure returns the system error's text.
base::Status write_response(int fd, std::uint16_t status, const Headers& extra,
                            const std::optional<base::Json>& body);

// Sends every byte with the same rules as write_response.
base::Status send_all(int fd, std::string_view bytes);

base::Json not_found();

}  // namespace helper::http
