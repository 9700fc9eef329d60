/*
 * Looks up variables through a caller's function or the process's own environment, and lists the
 * names found there.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {

std::optional<std::string> process_getenv(std::string_view name) {
  // A string_view need not end in a NUL, which getenv requires, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> read_env(const Getenv& getenv, std::string_view name) {
  return getenv ? getenv(name) : process_getenv(name);
}

std::vector<std::string> process_env_names() {
  std::vector<std::string> names;
  for (char** entry = ::environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    names.emplace_back(text.substr(0, text.find('=')));
  }
  return names;
}

}  // namespace platform
