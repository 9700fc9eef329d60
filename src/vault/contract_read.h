#pragma once
// Read access to the portable contract of a vault, and finding the contract
// vaults the user already has: commands tavrin_read, tavrin_read_contract
// and tavrin_detect. Only reads; no lock, no state.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "vault/contract_write.h"
#include "vault/folder_detection.h"

namespace vault {

struct ContractReadArgs {
  std::string root;  // "root"
  std::string rel;   // "rel"
};

struct ContractRootArgs {
  std::string root;  // "root"
};

// The raw texts of the three contract files at a vault's root; empty when a
// file is missing or cannot be read.
struct ContractTexts {
  std::string tavrin_json;      // tavrin.json
  std::string users_json;       // users.json
  std::string identities_json;  // identities.local.json
};

// Keys tavrinJson, usersJson, identitiesJson, in that order.
base::OrderedJson to_json(const ContractTexts& texts);

// The text of any file of a registered root; the empty text when it does not
// exist. The path checks of store::resolve_in_root apply (the file is opened
// from the root's handle, no link followed); other failures
// are "read {}: {}".
base::Result<std::string> tavrin_read(const ContractEnv& env, const ContractReadArgs& args);

// Only an unknown root fails.
base::Result<ContractTexts> tavrin_read_contract(const ContractEnv& env, const ContractRootArgs& args);

// Where contract vaults are looked for.
struct DetectPlaces {
  std::optional<std::filesystem::path> home;        // HOME: its folder "tavrin-vault"
  std::optional<std::filesystem::path> knowledge;   // TAVRIN_KNOWLEDGE, as it stands
  std::optional<std::filesystem::path> config_dir;  // holds tavrin-instances.json
};

// HOME and TAVRIN_KNOWLEDGE when set, non-empty and UTF-8;
// platform::app_config_dir() when it can be determined.
DetectPlaces current_detect_places();

// One record per distinct contract vault found, in the order of the places:
// Home's "tavrin-vault", TAVRIN_KNOWLEDGE, the instances of
// tavrin-instances.json. Candidates are told apart by canonical path; a
// demo vault ("demo": true in its marker) is never offered. Never fails:
// unreadable places are passed over.
std::vector<FolderDetection> tavrin_detect(const DetectPlaces& places);
std::vector<FolderDetection> tavrin_detect();

base::OrderedJson to_json(const std::vector<FolderDetection>& detections);

}  // namespace vault
