#pragma once
// The escape the JSON library writes for one byte that cannot stand in a
// JSON string as it is: a quote, a backslash or a control character. The
// code that writes large JSON texts by hand uses it so its bytes stay those
// of the library's dump.
#include <string>

namespace base {

// Whether `c` must be escaped inside a JSON string.
inline bool needs_json_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Appends the escape of `c` (which needs one) to `out`.
inline void append_json_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
}

}  // namespace base
