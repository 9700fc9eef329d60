#pragma once
// Which vault roots outside agents and scripts can reach, read afresh on every
// call (nothing is cached, so a changed registry or environment counts on the
// next run). VELKIN_CORPUS_ROOT names a single active vault; otherwise the
// application's vault registry file lists the active vault, the connected
// vaults and the linked folders. The root folders are neither opened nor
// tested here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace workspace {

// One vault root known to the workspace interface.
struct HeadlessRoot {
  std::string id;     // "default" for the active vault
  std::string label;  // "Notes" for the active vault
  std::filesystem::path path;
  bool read_only = false;  // a connected vault registered read-only
  bool is_default = false;
};

// The environment that decides where the roots come from. Values that are not
// valid UTF-8 count as unset.
struct HeadlessEnvironment {
  std::optional<std::string> corpus_root;    // VELKIN_CORPUS_ROOT
  std::optional<std::string> corpus_config;  // VELKIN_CORPUS_CONFIG
  // The application's configuration folder, or why there is none.
  base::Result<std::filesystem::path> config_dir = base::fail("HOME is unavailable");

  static HeadlessEnvironment from_process();
};

// The roots in order: the active vault first, then the registry's connected
// vaults (`brains`), then its linked folders (`folders`), each in file order.
// Errors: "VELKIN_CORPUS_ROOT is empty", "HOME is unavailable",
// "Velkin corpus config is missing or invalid: {}" (the registry path).
base::Result<std::vector<HeadlessRoot>> load_headless_config(const HeadlessEnvironment& env);
base::Result<std::vector<HeadlessRoot>> load_headless_config();

// The root with exactly this id, or "unknown Velkin root: {}".
base::Result<HeadlessRoot> find_root(const std::vector<HeadlessRoot>& roots, std::string_view id);

// One entry of the roots listing.
struct RootDescriptor {
  std::string id;
  std::string label;
  bool is_tavrin = false;  // the root folder holds a regular file tavrin.json
  bool read_only = false;
  bool is_default = false;
};

// {"id", "isDefault", "isTavrin", "label", "readOnly"}.
base::Json to_json(const RootDescriptor& root);

// The headless configuration as descriptors; the error of loading it.
base::Result<std::vector<RootDescriptor>> list_roots(const HeadlessEnvironment& env);
base::Result<std::vector<RootDescriptor>> list_roots();

}  // namespace workspace
