/*
 * Turns corpus.json into a CorpusConfig and back, and reads two of the older registry files.
 * Reading goes from bytes through a UTF-8 check to a parser, and a failure at any step becomes an
 * empty optional without a reason. Writing goes the other way, from record to text to an atomic
 * replacement of the file, and does report why it failed. No function here takes
 * vault_config_lock: a caller that changes the record must hold it from the read to the write, or
 * a concurrent change is lost.
 */
#include "vault/registry_file.h"

#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/json.h"
#include "base/strict_json.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/app_dirs.h"
#include "platform/atomic_write.h"
#include "platform/path_ops.h"
#include "store/readers.h"

namespace vault {
namespace fs = std::filesystem;
namespace {

using J = base::OrderedJson;

std::optional<std::string> read_utf8(const fs::path& path) {
  auto bytes = platform::files::read_file_bytes(path);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// The parsed object, or none for unreadable text, bad JSON, a key given
// twice or a value that is not an object.
std::optional<J> read_object(const fs::path& path) {
  auto text = read_utf8(path);
  if (!text) return std::nullopt;
  auto doc = base::parse_strict_ordered(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  return std::move(*doc);
}

// Accepts only whole, non-negative JSON numbers that fit: 4294967295 passes, while 4294967296, -1
// and 1.0 give none. The range is checked on the 64-bit value because the cast alone would wrap
// 4294967296 to 0.
std::optional<std::uint32_t> as_u32(const J& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  auto n = value.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

J optional_text(const std::optional<std::string>& text) { return text ? J(*text) : J(nullptr); }

// Covers each text field of the record; a new text field has to be added here too, or
// corpus_config_text would let invalid bytes through to the JSON.
bool all_utf8(const CorpusConfig& config) {
  auto ok = [](const std::string& text) { return base::is_valid_utf8(text); };
  auto ok_opt = [&](const std::optional<std::string>& text) { return !text || ok(*text); };
  if (!ok(config.corpus.abs_path) || !ok_opt(config.active_brain_id)) return false;
  for (const auto& brain : config.brains) {
    if (!ok(brain.id) || !ok(brain.label) || !ok(brain.abs_path) || !ok_opt(brain.tavrin_id) || !ok_opt(brain.mode)) {
      return false;
    }
  }
  for (const auto& folder : config.folders) {
    if (!ok(folder.id) || !ok(folder.label) || !ok(folder.abs_path)) return false;
  }
  return true;
}

}  // namespace

AppFolders current_app_folders() {
  AppFolders folders;
  if (auto config = platform::app_config_dir()) folders.config = *config;
  // The HOME variable is consulted only when platform::home_dir() gives nothing, and an empty or
  // non-UTF-8 value leaves `home` absent.
  if (auto home = platform::home_dir()) {
    folders.home = *home;
  } else if (auto env = platform::home_as_set(); env && !env->empty() && base::is_valid_utf8(*env)) {
    folders.home = fs::path(*env);
  }
  return folders;
}

std::optional<fs::path> config_path(const AppFolders& folders) {
  if (!folders.config) return std::nullopt;
  return *folders.config / kConfigFile;
}

std::optional<fs::path> config_path() { return config_path(current_app_folders()); }

// Only the last extension is replaced, so corpus.json becomes corpus.json.bak and not
// corpus.json.json.bak.
fs::path backup_path_for(const fs::path& config) {
  fs::path backup = config;
  backup.replace_extension(".json.bak");
  return backup;
}

std::optional<CorpusConfig> read_config(const fs::path& path) {
  auto text = read_utf8(path);
  if (!text) return std::nullopt;
  auto config = parse_corpus_config(*text);
  if (!config) return std::nullopt;
  return std::move(*config);
}

std::optional<CorpusConfig> read_config_with_backup(const fs::path& path) {
  if (auto config = read_config(path)) return config;
  return read_config(backup_path_for(path));
}

base::Result<std::string> corpus_config_text(const CorpusConfig& config) {
  if (!all_utf8(config)) return base::fail("path contains invalid UTF-8 characters");
  J brains = J::array();
  for (const auto& brain : config.brains) {
    brains.push_back(J{{"id", brain.id},
                       {"label", brain.label},
                       {"absPath", brain.abs_path},
                       {"tavrinId", optional_text(brain.tavrin_id)},
                       {"mode", optional_text(brain.mode)},
                       {"perms", vault::perms_word(brain.perms)}});
  }
  J folders = J::array();
  for (const auto& folder : config.folders) {
    folders.push_back(
        J{{"id", folder.id}, {"label", folder.label}, {"absPath", folder.abs_path}, {"adopted", folder.adopted}});
  }
  J doc = J::object();
  // Written as a constant; config.version is ignored, so a record read with another number is
  // saved as 1.
  doc["version"] = 1;
  doc["corpus"] = J{{"absPath", config.corpus.abs_path}, {"adopted", config.corpus.adopted}};
  doc["brains"] = std::move(brains);
  doc["folders"] = std::move(folders);
  doc["activeBrainId"] = optional_text(config.active_brain_id);
  return base::pretty(doc) + "\n";
}

base::Status write_corpus_config(const AppFolders& folders, const CorpusConfig& config) {
  auto path = config_path(folders);
  if (!path) return base::fail("no app config dir");
  std::error_code ec;
  platform::files::create_directories(path->parent_path(), ec);
  if (ec) return base::fail(base::system_error_text(ec));
  // The text is built in full before the file is touched, so a record with invalid UTF-8 leaves
  // the existing corpus.json as it was.
  auto text = corpus_config_text(config);
  if (!text) return base::fail(text.error());
  return platform::files::write_atomic(*path, *text, platform::files::kWritePrefix);
}

base::Status write_corpus_config(const CorpusConfig& config) {
  return write_corpus_config(current_app_folders(), config);
}

std::optional<RootRegistry> read_root_registry(const fs::path& folder) {
  auto doc = read_object(folder / kLegacyRootsFile);
  // Both keys are checked first because operator[] on a mutable JSON object would insert a missing
  // key as null.
  if (!doc || !doc->contains("version") || !doc->contains("roots")) return std::nullopt;
  auto version = as_u32((*doc)["version"]);
  if (!version) return std::nullopt;
  auto roots = read_corpus_roots((*doc)["roots"]);
  if (!roots) return std::nullopt;
  return RootRegistry{*version, std::move(*roots)};
}

std::optional<LegacyInstanceRegistry> read_legacy_instance_registry(const fs::path& folder) {
  auto doc = read_object(folder / kLegacyInstancesFile);
  if (!doc) return std::nullopt;
  LegacyInstanceRegistry out;
  if (auto it = doc->find("instances"); it != doc->end()) {
    auto instances = read_legacy_instances(*it);
    if (!instances) return std::nullopt;
    out.instances = std::move(*instances);
  }
  // Null counts as absent, but any other value that is not a string rejects the whole file,
  // including the instances already read.
  if (auto it = doc->find("activeId"); it != doc->end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    out.active_id = it->get<std::string>();
  }
  return out;
}

// One mutex for the whole process, created on first use. It is not recursive, so a thread that
// holds it must not call a function that locks it again.
std::mutex& vault_config_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace vault
