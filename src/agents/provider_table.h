#pragma once
// The four agent providers the application knows, by their fixed lower-case
// names, with where each one's program usually lives and which model
// identifiers it accepts without asking the program (the allowlist).
//
// The table is constant and read without locks. Names and model identifiers
// are compared byte for byte, case-sensitively.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace agents {

struct ProviderSpec {
  std::string_view name;
  // Candidate paths of the program, in search order; "~/" means the user's
  // home folder (HOME), "@app/" the application's data folder
  // (platform::app_config_dir), where the application installs the
  // Antigravity runtime itself.
  std::span<const std::string_view> program_homes;
  std::span<const std::string_view> allowlist;
};

// The table, in its fixed order: claude, codex, cursor, antigravity.
std::span<const ProviderSpec> provider_table();

// "unknown provider \"{}\"" with the name inserted.
std::string unknown_provider_sentence(std::string_view name);

// Succeeds for exactly "claude", "codex", "cursor" and "antigravity".
base::Status check_provider(std::string_view name);

// The table entry of that name, or the unknown-provider sentence.
base::Result<const ProviderSpec*> provider_spec(std::string_view name);

// How the program search sees the machine: the value of HOME (none when unset
// or not valid UTF-8), the application's data folder (none when it cannot be
// known) and whether a path names an existing regular file, links followed.
struct ProgramSearchEnv {
  std::optional<std::string> home;
  std::optional<std::filesystem::path> app_dir;
  std::function<bool(const std::filesystem::path&)> is_regular_file;
};

// The process's HOME and file system.
ProgramSearchEnv current_program_search_env();

// The first program home of the entry that names a regular file (links
// followed, permissions ignored), or nothing. A "~/" home is skipped when
// HOME is not known, an "@app/" home when the data folder is not.
std::optional<std::filesystem::path> find_program(const ProviderSpec& spec);
std::optional<std::filesystem::path> find_program(const ProviderSpec& spec, const ProgramSearchEnv& env);

// The shape of a model identifier: a trailing "[1m]" (on an identifier of at
// least four bytes) is set aside, and the rest must be 1 to 96 bytes, an ASCII
// letter or digit first, then ASCII letters, digits, "-", "." or "_".
bool model_id_is_valid(std::string_view model_id);

}  // namespace agents
