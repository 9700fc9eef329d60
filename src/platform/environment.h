#pragma once
// The process's environment variables, read in one place. Code that needs a
// variable takes a Getenv, so a test can hand it an environment of its own;
// an empty Getenv stands for the process's environment.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A variable's value; none when unset (an empty value is a value).
using Getenv = std::function<std::optional<std::string>(std::string_view name)>;

// `name` in the process's environment; none when unset.
std::optional<std::string> process_getenv(std::string_view name);

// `name` through `getenv`, or through the process's environment when
// `getenv` is empty.
std::optional<std::string> read_env(const Getenv& getenv, std::string_view name);

// The names of the process's environment variables, in the environment's
// own order (an entry without '=' is a name with no value).
std::vector<std::string> process_env_names();

}  // namespace platform
