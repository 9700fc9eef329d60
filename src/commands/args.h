#pragma once
// The arguments of one command call and the rules for reading them.
//
// Every command reads its parameters the same way, so the front end sees the
// same sentences whatever the command:
//   - a missing required key:  invalid args `id` for command `corpus_read`:
//                              command corpus_read missing required key id
//   - a value of another type: invalid args `id` for command `corpus_read`:
//                              invalid type: null, expected a string
//   - an optional parameter is absent when its key is missing or null;
//   - keys the command does not read are ignored.
// The cause after the colon is the JSON reader's sentence ("invalid type: {},
// expected {}", "invalid value: {}, expected {}", "unknown variant `{}`,
// expected {}").
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace commands {

using Json = base::OrderedJson;

// The payload of one call: a JSON object of arguments, or raw bytes (which no
// command of this program takes, so every parameter read fails on it).
class Args {
 public:
  Args() = default;
  // Anything but an object is read as an object without keys.
  explicit Args(Json value);
  static Args bytes();

  bool is_bytes() const { return bytes_; }
  // The value under `key`, or nullptr when the key is missing.
  const Json* find(std::string_view key) const;
  const Json& value() const { return value_; }

 private:
  Json value_ = Json::object();
  bool bytes_ = false;
};

// How the JSON reader names a value in its sentences: "null", "boolean `true`",
// "integer `-1`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// "invalid type: {}, expected {}".
std::string invalid_type(const Json& value, std::string_view expected);
// "invalid value: {}, expected {}".
std::string invalid_value(const Json& value, std::string_view expected);
// "unknown variant `{}`, expected {}" with the accepted names as "`a`",
// "`a` or `b`", or "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view given, std::initializer_list<std::string_view> names);

// The outer sentence: "invalid args `{key}` for command `{command}`: {cause}".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view cause);
// The cause for a missing required key.
std::string missing_key_cause(std::string_view command, std::string_view key);
// The cause for a call that carried raw bytes instead of a JSON object.
std::string bytes_payload_cause(std::string_view command, std::string_view key);

// A JSON object argument (a "map"), kept as given.
struct JsonObject {
  Json value;
};

// Readers for one parameter type: `read` answers the value or the JSON
// reader's cause. Specialise for further types; `std::optional<T>` and
// `std::vector<T>` come for free.
template <class T>
struct ArgType;

template <>
struct ArgType<std::string> {
  static base::Result<std::string> read(const Json& v) {
    if (!v.is_string()) return base::fail(invalid_type(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct ArgType<bool> {
  static base::Result<bool> read(const Json& v) {
    if (!v.is_boolean()) return base::fail(invalid_type(v, "a boolean"));
    return v.get<bool>();
  }
};

// The reader's name of an integer type ("u32", "i64", …).
template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_signed_v<T>) {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  } else {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  }
}

template <class T>
  requires(std::integral<T> && !std::same_as<T, bool>)
struct ArgType<T> {
  static base::Result<T> read(const Json& v) {
    constexpr std::string_view name = integer_type_name<T>();
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return base::fail(invalid_value(v, name));
      }
      return static_cast<T>(n);
    }
    if (v.is_number_integer()) {
      auto n = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // Parsed text stores a non-negative number as unsigned; a value built
        // in code may hold it as signed, which means the same number.
        if (n < 0 || static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          return base::fail(invalid_value(v, name));
        }
        return static_cast<T>(n);
      } else {
        if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
          return base::fail(invalid_value(v, name));
        }
        return static_cast<T>(n);
      }
    }
    return base::fail(invalid_type(v, name));
  }
};

template <>
struct ArgType<double> {
  static base::Result<double> read(const Json& v) {
    if (!v.is_number()) return base::fail(invalid_type(v, "f64"));
    return v.get<double>();
  }
};

template <class T>
struct ArgType<std::vector<T>> {
  static base::Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return base::fail(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const Json& item : v) {
      auto one = ArgType<T>::read(item);
      if (!one) return base::fail(std::move(one.error()));
      out.push_back(std::move(*one));
    }
    return out;
  }
};

template <>
struct ArgType<JsonObject> {
  static base::Result<JsonObject> read(const Json& v) {
    if (!v.is_object()) return base::fail(invalid_type(v, "a map"));
    return JsonObject{v};
  }
};

// Any JSON value, null included.
template <>
struct ArgType<Json> {
  static base::Result<Json> read(const Json& v) { return v; }
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Reads the parameter `key` of `command` from `args`: a required one for T,
// an optional one for std::optional<T>. Failures are the whole outer sentence.
template <class T>
base::Result<T> read_arg(const Args& args, std::string_view command, std::string_view key) {
  if (args.is_bytes()) return base::fail(invalid_args(command, key, bytes_payload_cause(command, key)));
  const Json* value = args.find(key);
  if constexpr (IsOptional<T>::value) {
    if (value == nullptr || value->is_null()) return T{};
    auto read = ArgType<typename T::value_type>::read(*value);
    if (!read) return base::fail(invalid_args(command, key, read.error()));
    return T{std::move(*read)};
  } else {
    if (value == nullptr) return base::fail(invalid_args(command, key, missing_key_cause(command, key)));
    auto read = ArgType<T>::read(*value);
    if (!read) return base::fail(invalid_args(command, key, read.error()));
    return std::move(*read);
  }
}

// Reads a required parameter with a reader of the caller's (a record or an
// enumeration); the reader answers the JSON reader's cause on failure.
template <class T>
base::Result<T> read_arg_with(const Args& args, std::string_view command, std::string_view key,
                              const std::function<base::Result<T>(const Json&)>& reader) {
  if (args.is_bytes()) return base::fail(invalid_args(command, key, bytes_payload_cause(command, key)));
  const Json* value = args.find(key);
  if (value == nullptr) return base::fail(invalid_args(command, key, missing_key_cause(command, key)));
  auto read = reader(*value);
  if (!read) return base::fail(invalid_args(command, key, read.error()));
  return std::move(*read);
}

// Reads an enumerated text parameter: one of `names`, given as the text or
// as an object whose only key is the name and whose value is null. Answers
// the index of the name. `enum_name` names the type in the invalid-type cause.
base::Result<std::size_t> read_variant_arg(const Args& args, std::string_view command, std::string_view key,
                                           std::string_view enum_name,
                                           std::initializer_list<std::string_view> names);

}  // namespace commands
