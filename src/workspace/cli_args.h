#pragma once
// Argument rules of the headless command line. The list starts at the verb.
//
// - An option is found by exact, case-sensitive equality anywhere in the list,
//   the verb and sub-verb included. The first element equal to the name
//   decides; its value is the next element, whatever it looks like (a value
//   may begin with "-"). When that first occurrence is the last element the
//   option is absent; later occurrences are never consulted. No "--x=value"
//   form, no abbreviations.
// - A flag is present when any element equals it.
// - A positional argument is present when the list is long enough and the
//   element is empty or does not begin with "-".
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace workspace {

using CliArgs = std::span<const std::string>;

std::optional<std::string> option_value(CliArgs args, std::string_view name);

// The option's value or "{} is required" with the option name.
base::Result<std::string> required_option(CliArgs args, std::string_view name);

bool has_flag(CliArgs args, std::string_view name);

std::optional<std::string> positional(CliArgs args, std::size_t index);

// --limit: absent gives `fallback`; else an optional single "+" then decimal
// digits only, fitting a machine word; anything else is
// "--limit must be an integer". No clamping here.
base::Result<std::size_t> parse_limit(CliArgs args, std::size_t fallback);

// Text for an option such as --body, first match wins: the option's value;
// the file named by "<name>-file" ("read {}: {}" with the path as passed);
// all of standard input when --stdin is present; else the empty text.
// Files and standard input must be UTF-8.
using StdinReader = std::function<base::Result<std::string>()>;
base::Result<std::string> read_text_input(CliArgs args, std::string_view name, const StdinReader& read_stdin);

// Reads all of fd 0 as UTF-8 text; failure is the system's error text alone.
base::Result<std::string> read_process_stdin();

}  // namespace workspace
