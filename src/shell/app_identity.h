#pragma once
// Who the application is: its product name, version and identifier, and the
// package information built from them. Every value is a literal of the
// program; nothing is read at run time.
//
// The identifier names the configuration and data folder
// (platform::app_config_dir()); the version is what the front end's
// application-version query answers and what the updater compares.
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/semantic_version.h"

namespace shell {

inline constexpr std::string_view kProductName = "velkin";
// The project's version (CMakeLists.txt), which must be a semantic version:
// the application refuses to start otherwise (app_context.h).
inline constexpr std::string_view kVersionText = VELKIN_VERSION;
inline constexpr std::string_view kIdentifier = "com.velkin.app";
inline constexpr std::string_view kAuthors = "Velkin contributors";
// One line: the product name, a space, an em dash, a space, a short phrase.
inline constexpr std::string_view kDescription = "velkin \u2014 local-first, hotkey-driven notes that live in the tray";

// The identity part of the configuration. No main executable name is set (the
// executable keeps the package's name) and no schema reference.
struct AppIdentity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

AppIdentity app_identity(std::string_view version_text = kVersionText);

struct PackageInfo {
  std::string name;  // the product name
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// The package information with `version_text` parsed; the parse's error when
// it is not a semantic version.
base::Result<PackageInfo> package_info(std::string_view version_text = kVersionText);

}  // namespace shell
