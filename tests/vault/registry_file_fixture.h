/*
 * Builds a temporary tree with a config and a home folder and an AppFolders record that points at
 * both. Tests add vaults, folders and configuration files through the helpers, then hand folders()
 * to the code under test.
 */
#pragma once
// Temporary configuration and home folders for the registry file tests.
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "vault/registry_file.h"

namespace registry_testing {

namespace fs = std::filesystem;

class RegistryFolders {
 public:
  RegistryFolders() {
    fs::create_directories(config());
    fs::create_directories(home());
    folders_ = {config(), home()};
  }

  fs::path config() const { return tmp_ / "config"; }
  fs::path home() const { return tmp_ / "home"; }
  // Only forms the path and creates nothing, so tests also use it for places that must be missing.
  fs::path path(std::string_view rel) const { return tmp_ / rel; }
  const vault::AppFolders& folders() const { return folders_; }
  // The writable form lets a test alter the folders, for example by clearing the config folder.
  vault::AppFolders& folders() { return folders_; }

  // A contract vault: tavrin.json with the id (and contract 3.8).
  fs::path make_vault(std::string_view rel, std::string_view id) const {
    // Doubled braces are literal ones to fmt, so id qv_a gives {"id": "qv_a", "contract": "3.8"}.
    tmp_.write(fmt::format("{}/tavrin.json", rel), fmt::format(R"({{"id": "{}", "contract": "3.8"}})", id));
    return tmp_ / rel;
  }
  fs::path make_folder(std::string_view rel) const {
    fs::create_directories(tmp_ / rel);
    return tmp_ / rel;
  }
  void write_config_file(std::string_view name, std::string_view text) const {
    testing_support::write_file(config() / name, text);
  }
  std::string read_config_file(std::string_view name) const { return testing_support::read_file(config() / name); }
  bool config_file_exists(std::string_view name) const { return fs::exists(config() / name); }

 private:
  testing_support::TempDir tmp_;
  vault::AppFolders folders_;
};

}  // namespace registry_testing
