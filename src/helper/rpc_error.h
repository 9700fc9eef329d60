#pragma once
// The failure of a remote-procedure command: an HTTP status and the sentence
// that the reply carries as {"error": sentence}.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace helper {

struct RpcError {
  std::uint16_t status;
  std::string sentence;
};

using RpcResult = std::expected<base::Json, RpcError>;

inline std::unexpected<RpcError> rpc_fail(std::uint16_t status, std::string sentence) {
  return std::unexpected(RpcError{status, std::move(sentence)});
}

// The member `key` of an argument object when it is a non-empty JSON string;
// anything else is 400 "\"<key>\" is required".
std::expected<std::string, RpcError> required_text_arg(const base::Json& args, std::string_view key);

}  // namespace helper
