#pragma once
// A temporary set of vault folders and the registry that names them, for the
// contract tests: the active vault, linked vaults and linked folders are
// whatever each test puts into `config`.
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "support/temp_dir.h"
#include "vault/contract_write.h"

namespace contract_testing {

inline constexpr const char* kMarker = R"({"id":"qv_test","contract":"3.8"})";

struct Vaults {
  testing_support::TempDir dir;
  vault::CorpusConfig config;
  base::FakeClock clock;
  vault::ContractEnv env;

  Vaults() {
    env.load_registry = [this] { return config; };
    env.clock = &clock;
  }

  // A contract vault folder with the given marker text.
  std::filesystem::path make_vault(const std::string& name, const std::string& marker = kMarker) {
    dir.write(name + "/tavrin.json", marker);
    return dir / name;
  }

  // The active vault is a contract vault named "vault"; its path as text.
  std::string active_contract_vault() {
    auto path = make_vault("vault");
    config.corpus.abs_path = path.string();
    return path.string();
  }

  void add_brain(const std::filesystem::path& folder, vault::TavrinPerms perms) {
    vault::ConnectedBrain brain;
    brain.id = folder.filename().string();
    brain.abs_path = folder.string();
    brain.perms = perms;
    config.brains.push_back(brain);
  }

  void add_folder(const std::filesystem::path& folder) {
    vault::CorpusRoot root;
    root.id = folder.filename().string();
    root.abs_path = folder.string();
    config.folders.push_back(root);
  }
};

}  // namespace contract_testing
