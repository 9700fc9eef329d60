#pragma once
// The helper's one working endpoint, POST /rpc: authenticates the request
// with the pairing token, checks the content type, reads and parses the JSON
// body {cmd, args}, runs the command and answers {"result": value} or
// {"error": sentence}, always with the request's CORS headers.
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "helper/helper_state.h"
#include "helper/http_request.h"

namespace helper {

// Whether the Authorization value is exactly "Bearer <token>", compared in
// time that depends only on the expected length.
bool bearer_matches(std::string_view header_value, std::string_view token);

struct RpcReply {
  std::uint16_t status;
  base::Json body;
};

// Runs one parsed request body: dispatch on "cmd", then the wrapping of the
// outcome as {"result": value} or {"error": sentence}.
RpcReply run_rpc(Helper& helper, const base::Json& request);

// Writes exactly one reply and returns the result of writing it.
base::Status route_rpc(int fd, helper::http::Reader& reader,
                       const helper::http::Headers& headers, Helper& helper,
                       const helper::http::Headers& cors);

}  // namespace helper
