#pragma once
// The brief's small JSON reading and writing helpers, shared by its records:
// members read by key with the JSON reader's sentences ("missing field `x`",
// "invalid type: {}, expected {}", "invalid value: {}, expected u32"), and
// the indented file form with one final line feed.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace brief::json {

template <class J>
std::string describe(const J& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return v.template get<bool>() ? "boolean `true`" : "boolean `false`";
  if (v.is_number_unsigned()) return "integer `" + std::to_string(v.template get<std::uint64_t>()) + "`";
  if (v.is_number_integer()) return "integer `" + std::to_string(v.template get<std::int64_t>()) + "`";
  if (v.is_number_float()) return "floating point `" + v.dump() + "`";
  if (v.is_string()) return "string " + base::compact(v);
  if (v.is_array()) return "sequence";
  return "map";
}

template <class J>
std::string invalid_type(const J& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view given, std::initializer_list<std::string_view> names);

template <class T>
struct Reader;

template <>
struct Reader<std::string> {
  template <class J>
  static base::Result<std::string> from_json(const J& v) {
    if (!v.is_string()) return base::fail(invalid_type(v, "a string"));
    return v.template get<std::string>();
  }
};

template <>
struct Reader<bool> {
  template <class J>
  static base::Result<bool> from_json(const J& v) {
    if (!v.is_boolean()) return base::fail(invalid_type(v, "a boolean"));
    return v.template get<bool>();
  }
};

template <>
struct Reader<std::uint32_t> {
  template <class J>
  static base::Result<std::uint32_t> from_json(const J& v) {
    if (v.is_number_unsigned() ||
        (v.is_number_integer() && v.template get<std::int64_t>() >= 0)) {
      auto n = v.template get<std::uint64_t>();
      if (n > std::numeric_limits<std::uint32_t>::max()) {
        return base::fail("invalid value: " + describe(v) + ", expected u32");
      }
      return static_cast<std::uint32_t>(n);
    }
    if (v.is_number_integer()) return base::fail("invalid value: " + describe(v) + ", expected u32");
    return base::fail(invalid_type(v, "u32"));
  }
};

template <>
struct Reader<std::vector<std::string>> {
  template <class J>
  static base::Result<std::vector<std::string>> from_json(const J& v) {
    if (!v.is_array()) return base::fail(invalid_type(v, "a sequence"));
    std::vector<std::string> out;
    for (const J& item : v) {
      auto s = Reader<std::string>::from_json(item);
      if (!s) return base::fail(std::move(s.error()));
      out.push_back(std::move(*s));
    }
    return out;
  }
};

// The members of one JSON object.
template <class J>
class Fields {
 public:
  explicit Fields(const J& object) : object_(object) {}

  const J* find(std::string_view key) const {
    auto it = object_.find(std::string(key));
    return it == object_.end() ? nullptr : &*it;
  }
  template <class T>
  base::Result<T> required(std::string_view key) const {
    const J* v = find(key);
    if (v == nullptr) return base::fail("missing field `" + std::string(key) + "`");
    return Reader<T>::from_json(*v);
  }
  // Absent for a missing key or null.
  template <class T>
  base::Result<std::optional<T>> optional(std::string_view key) const {
    const J* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<T>{};
    auto read = Reader<T>::from_json(*v);
    if (!read) return base::fail(std::move(read.error()));
    return std::optional<T>{std::move(*read)};
  }

 private:
  const J& object_;
};

// Two-space indented JSON and one line feed; "encode {}: {}" with the path
// when a text is not UTF-8.
base::Result<std::string> pretty_bytes(const base::OrderedJson& value, const std::filesystem::path& for_sentence);

}  // namespace brief::json
