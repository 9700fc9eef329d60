/*
 * Answers reads inside a registered vault and searches for contract vaults on this machine. A read
 * goes from resolve_root to a RootDir handle and then through read_text_at, so the registry
 * decides which folders are reachable. Detection needs no registration: it gathers candidate
 * folders from DetectPlaces, drops repeats by canonical path, and keeps those detect_folder
 * reports as "tavrin" and whose marker is not a demo. The two treat trouble differently, since
 * tavrin_read reports failures while detection skips the candidate.
 */
#include "vault/contract_read.h"
#include "base/json.h"

#include <cstdlib>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/strict_json.h"
#include "base/unicode.h"
#include "platform/app_dirs.h"
#include "platform/environment.h"
#include "platform/path_ops.h"
#include "store/paths.h"
#include "vault/contract_io.h"
#include "vault/registry_records.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// An empty variable counts as unset; otherwise HOME="" would turn the candidate into the relative
// path "tavrin-vault", looked up in the working directory.
std::optional<fs::path> env_folder(const char* name) {
  auto value = platform::process_getenv(name);
  if (!value || value->empty() || !base::is_valid_utf8(*value)) return std::nullopt;
  return fs::path(*value);
}

// A missing, unreadable or unparsable registry gives an empty list, so detection carries on with
// the other places. Links are followed here, unlike in reads inside a vault.
std::vector<fs::path> instance_folders(const fs::path& config_dir) {
  std::vector<fs::path> out;
  auto text = read_regular_file(config_dir / "tavrin-instances.json", Links::Follow);
  if (!text || !base::is_valid_utf8(*text)) return out;
  auto registry = parse_instance_registry(*text);
  if (!registry) return out;
  for (const auto& instance : registry->instances) out.emplace_back(instance.abs_path);
  return out;
}

// Only the JSON boolean true marks a demo: "demo": "true" or 1 does not, and neither does a marker
// that cannot be read or parsed.
bool is_demo_vault(const fs::path& folder) {
  auto text = read_regular_file(folder / "tavrin.json", Links::Follow);
  if (!text) return false;
  auto doc = base::parse_strict(*text);
  if (!doc || !doc->is_object()) return false;
  auto demo = doc->find("demo");
  return demo != doc->end() && demo->is_boolean() && demo->get<bool>();
}

// store::read_text_in_root, except that only a regular file is opened, so
// a FIFO planted in a vault cannot hang the reader, and the file is opened
// from the root's handle, so a folder swapped for a link after the check is
// not followed.
base::Result<std::string> read_text_at(const platform::files::RootDir& root, std::string_view rel) {
  auto path = store::resolve_in_root(root, rel);
  if (!path) return base::fail(std::move(path.error()));
  auto bytes = read_vault_file(*path);
  if (!bytes) return base::fail(fmt::format("read {}: {}", rel, bytes.error()));
  // read_vault_file reports a missing file as success without a value. It becomes the empty text
  // here, so callers cannot tell it from a file of zero bytes.
  if (!*bytes) return std::string();
  if (!base::is_valid_utf8(**bytes)) return base::fail(fmt::format("read {}: {}", rel, kNotUtf8));
  return std::move(**bytes);
}

}  // namespace

base::OrderedJson to_json(const ContractTexts& texts) {
  base::OrderedJson out = base::OrderedJson::object();
  out["tavrinJson"] = texts.tavrin_json;
  out["usersJson"] = texts.users_json;
  out["identitiesJson"] = texts.identities_json;
  return out;
}

base::Result<std::string> tavrin_read(const ContractEnv& env, const ContractReadArgs& args) {
  auto root = resolve_root(env, args.root);
  if (!root) return base::fail(std::move(root.error()));
  auto dir = platform::files::RootDir::open(*root);
  if (!dir) return base::fail(std::move(dir.error()));
  return read_text_at(*dir, args.rel);
}

base::Result<ContractTexts> tavrin_read_contract(const ContractEnv& env, const ContractRootArgs& args) {
  auto root = resolve_root(env, args.root);
  if (!root) return base::fail(std::move(root.error()));
  auto dir = platform::files::RootDir::open(*root);
  // An error from opening the root or from a single file is dropped and becomes an empty text, so
  // one bad file does not cost the caller the other two.
  auto text_of = [&](std::string_view rel) {
    return dir ? read_text_at(*dir, rel).value_or(std::string()) : std::string();
  };
  ContractTexts texts;
  texts.tavrin_json = text_of("tavrin.json");
  texts.users_json = text_of("users.json");
  texts.identities_json = text_of("identities.local.json");
  return texts;
}

DetectPlaces current_detect_places() {
  DetectPlaces places;
  places.home = env_folder("HOME");
  places.knowledge = env_folder("TAVRIN_KNOWLEDGE");
  if (auto dir = platform::app_config_dir()) places.config_dir = *dir;
  return places;
}

std::vector<FolderDetection> tavrin_detect(const DetectPlaces& places) {
  std::vector<fs::path> candidates;
  if (places.home) candidates.push_back(*places.home / "tavrin-vault");
  if (places.knowledge && !places.knowledge->empty()) candidates.push_back(*places.knowledge);
  if (places.config_dir) {
    for (auto& folder : instance_folders(*places.config_dir)) candidates.push_back(std::move(folder));
  }

  std::vector<FolderDetection> found;
  std::set<std::string> seen;
  for (const fs::path& candidate : candidates) {
    std::error_code ec;
    fs::path canonical = platform::files::canonical(candidate, ec);
    // A path that cannot be made canonical, such as one that does not exist, stands as its own
    // key.
    if (ec) canonical = candidate;
    // The key is recorded before the remaining checks, so each folder is examined once, under the
    // first spelling listed. With HOME=/home/u and TAVRIN_KNOWLEDGE=/home/u/tavrin-vault, both
    // candidates give the same key and the second is skipped.
    if (!seen.insert(base::to_valid_utf8(canonical.string())).second) continue;
    if (!platform::files::exists(candidate, ec)) continue;
    FolderDetection detection = detect_folder(candidate);
    if (detection.kind != "tavrin") continue;
    if (is_demo_vault(candidate)) continue;
    found.push_back(std::move(detection));
  }
  return found;
}

std::vector<FolderDetection> tavrin_detect() {
  return tavrin_detect(current_detect_places());
}

base::OrderedJson to_json(const std::vector<FolderDetection>& detections) {
  base::OrderedJson out = base::OrderedJson::array();
  for (const auto& detection : detections) out.push_back(to_json(detection));
  return out;
}

}  // namespace vault
