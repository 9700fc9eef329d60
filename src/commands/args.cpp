/*
 * Holds the arguments of one call and builds the sentences that report why one could not be read.
 * A reader yields only the cause, such as a wrong type or an unknown name, and the reading
 * templates wrap it once with the command and key through invalid_args. The enumeration reader at
 * the end follows that path too, handing its own reader to read_arg_with.
 */
#include "commands/args.h"
#include "base/json.h"

#include <fmt/format.h>

namespace commands {

Args::Args(Json value) {
  // Otherwise value_ keeps its default empty object, so a call made with null or an array reports
  // a required parameter as missing, not as mistyped.
  if (value.is_object()) value_ = std::move(value);
}

Args Args::bytes() {
  Args args;
  args.bytes_ = true;
  return args;
}

const Json* Args::find(std::string_view key) const {
  // The same answer as for a missing key, so a caller that wants the right sentence asks
  // is_bytes() first, as read_arg does.
  if (bytes_) return nullptr;
  auto it = value_.find(key);
  // The pointer leads into value_ and is good only while this Args lives unchanged.
  return it == value_.end() ? nullptr : &*it;
}

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_float:
      // dump() keeps the JSON spelling, so 1.0 is shown as `1.0` and not mistaken for an integer.
      return fmt::format("floating point `{}`", v.dump());
    case Json::value_t::string:
      return fmt::format("string {}", base::compact(v));
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::binary:
      return "byte array";
    default:
      return "map";
  }
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected);
}

std::string unknown_variant(std::string_view given, std::initializer_list<std::string_view> names) {
  std::string expected;
  if (names.size() == 0) {
    expected = "there are no variants";
  } else if (names.size() == 1) {
    expected = fmt::format("`{}`", *names.begin());
  } else if (names.size() == 2) {
    expected = fmt::format("`{}` or `{}`", *names.begin(), *(names.begin() + 1));
  } else {
    expected = "one of ";
    bool first = true;
    for (std::string_view name : names) {
      if (!first) expected += ", ";
      first = false;
      expected += fmt::format("`{}`", name);
    }
  }
  return fmt::format("unknown variant `{}`, expected {}", given, expected);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string missing_key_cause(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_cause(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key);
}

base::Result<std::size_t> read_variant_arg(const Args& args, std::string_view command, std::string_view key,
                                           std::string_view enum_name,
                                           std::initializer_list<std::string_view> names) {
  // The type is spelled out because read_arg_with deduces its T from the std::function, which it
  // cannot do from a bare lambda. Capturing by reference is enough, as the reader is called before
  // this function returns.
  std::function<base::Result<std::size_t>(const Json&)> reader = [&](const Json& v) -> base::Result<std::size_t> {
    auto by_name = [&](const std::string& given) -> base::Result<std::size_t> {
      std::size_t index = 0;
      for (std::string_view name : names) {
        // Names match exactly, case included, and the position is the result: with `a`, `b` the
        // text "b" gives 1. Reordering a caller's list therefore changes what its indexes mean.
        if (name == given) return index;
        ++index;
      }
      return base::fail(unknown_variant(given, names));
    };
    if (v.is_string()) return by_name(v.get<std::string>());
    if (v.is_object()) {
      if (v.size() != 1) return base::fail(invalid_type(v, "map with a single key"));
      auto entry = v.items().begin();
      auto index = by_name(entry.key());
      // The name is judged before the value: {"x": 5} with an unknown x reports the variant, while
      // {"a": 5} with a known a reports "invalid type: integer `5`, expected unit variant".
      if (!index) return index;
      if (!entry.value().is_null()) return base::fail(invalid_type(entry.value(), "unit variant"));
      return index;
    }
    return base::fail(invalid_type(v, fmt::format("enum {}", enum_name)));
  };
  return read_arg_with(args, command, key, reader);
}

}  // namespace commands
