#pragma once
// Which vault folder the helper serves: the file vault.json in its
// configuration folder, the in-memory holder that follows it, the folder
// picker, and the checks that decide whether a folder may be served.
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/json_fwd.h"
#include "base/result.h"
#include "helper/rpc_error.h"

namespace helper {

struct VaultConfig {
  std::filesystem::path root;  // absolute, canonical
  std::string id;              // "hv_" and 32 lower-case hex digits
};

// A chosen folder, nothing when the user cancelled, or a failure sentence.
using FolderPicker = std::function<base::Result<std::optional<std::string>>()>;

// Called when a vault starts being served (at start-up, after a choice, after
// vault.json names another vault), with no way to fail the caller; the place
// where the vault's secure notes are registered.
using VaultOpener = std::function<void(const std::filesystem::path& root)>;

class ServedVault {
 public:
  ServedVault(std::filesystem::path vault_json, FolderPicker picker, VaultOpener opener);

  const std::filesystem::path& vault_json() const { return vault_json_; }

  // The vault served now; vault.json is read again whenever its modification
  // time changes, so a file rewritten by another process takes effect at the
  // next request and a removed file stops the serving.
  std::optional<VaultConfig> current();

  // The folder-picker sequence of the "vault_choose" command: the new vault's
  // information, null when the user cancelled.
  RpcResult choose();

 private:
  struct Stamp {
    std::time_t seconds;
    long nanoseconds;
    bool operator==(const Stamp&) const = default;
  };
  std::optional<Stamp> read_stamp() const;
  void open(const std::filesystem::path& root) const;

  std::filesystem::path vault_json_;
  FolderPicker picker_;
  VaultOpener opener_;

  std::mutex cache_mutex_;
  std::optional<Stamp> stamp_;
  std::optional<VaultConfig> current_;

  std::mutex picker_mutex_;
  bool picker_open_ = false;
};

// The holder for the configuration folder, with the real folder picker; reads
// and opens an already configured vault once.
std::unique_ptr<ServedVault> load_vault_config(const std::filesystem::path& config_dir,
                                               VaultOpener opener);

inline std::optional<VaultConfig> current_vault(ServedVault& holder) { return holder.current(); }

// The vault that vault.json names, only while its root still qualifies.
std::optional<VaultConfig> check_vault_root(const std::filesystem::path& vault_json);

// Whether the folder holding vault.json is the root or lies inside it.
bool config_inside_root(const std::filesystem::path& root, const std::filesystem::path& vault_json);

// Validates the folder, keeps the id when it is the same root (else mints one)
// and writes vault.json. Does not open the vault.
base::Result<VaultConfig> choose_vault(const std::filesystem::path& vault_json,
                                       const std::string& folder);

// {"empty", "id", "name"} of a served vault.
base::Json vault_info(const VaultConfig& vault);

}  // namespace helper
