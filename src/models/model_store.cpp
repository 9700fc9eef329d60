/*
 * Locates the model store under the home folder, reads and writes its registry.json, and checks
 * names, repository ids and folders before they are used. The path functions build on one another,
 * so a missing home travels up as an error. A registry change reads the whole document, edits it
 * in memory, stamps the date and writes the whole document back. Nothing is cached, so each call
 * sees the current state of the disk.
 */
#include "models/model_store.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/strict_json.h"
#include "base/sys_error.h"
#include "platform/app_dirs.h"
#include "platform/atomic_write.h"
#include "platform/path_ops.h"
#include "platform/readers.h"

namespace models {

namespace fs = std::filesystem;

base::Result<fs::path> home_dir() {
  auto home = platform::home_dir();
  if (!home) return base::fail(std::string(kNoHome));
  return home;
}

namespace {

// Hands an error on unchanged, which lets the functions below be chained without a test at each
// step.
base::Result<fs::path> below(base::Result<fs::path> base_path, const fs::path& rel) {
  if (!base_path) return base_path;
  return *base_path / rel;
}

}  // namespace

base::Result<fs::path> ai_root() { return below(home_dir(), fs::path(".tavrin") / "ai"); }
base::Result<fs::path> models_dir() { return below(ai_root(), "models"); }
base::Result<fs::path> registry_path() { return below(ai_root(), "registry.json"); }
base::Result<fs::path> hf_tool_path() { return below(ai_root(), fs::path("mlx-venv") / "bin" / "hf"); }

base::Result<base::Json> read_registry() {
  auto path = registry_path();
  if (!path) return base::fail("can't read the tavrin-ai registry: " + path.error());
  auto bytes = platform::files::read_file_bytes(*path);
  if (!bytes) return base::fail("can't read the tavrin-ai registry: " + base::system_error_text(bytes.error()));
  // The chat's reader takes a repeated key as the installer wrote it; so do we.
  auto parsed = base::parse_strict(*bytes, {.allow_duplicate_keys = true});
  if (!parsed) return base::fail("the registry isn't valid JSON: " + parsed.error());
  return std::move(*parsed);
}

base::Status write_registry(const base::Json& registry) {
  auto path = registry_path();
  if (!path) return base::fail(path.error());
  std::string text;
  // dump throws on a string that isn't valid UTF-8; this becomes an error status. The text is
  // complete before the write starts, so such a failure leaves the old registry untouched.
  try {
    text = registry.dump(2);
  } catch (const std::exception& error) {
    return base::fail(base::json_error_text(error));
  }
  return platform::files::write_atomic(*path, text, platform::files::kRegistryPrefix);
}

void stamp_updated(base::Json& registry, std::chrono::sys_seconds now) {
  // Indexing by key would turn a null document into an object and throw on an array.
  if (!registry.is_object()) return;
  // The day is the UTC one: 23:59 UTC on 7 March 2025 gives "2025-03-07", whatever the local date
  // is.
  std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
  int year = static_cast<int>(day.year());
  // Years that don't fit four digits leave the old stamp in place.
  if (year < 0 || year >= 10000) return;
  registry["updated"] = fmt::format("{:04}-{:02}-{:02}", year, static_cast<unsigned>(day.month()),
                                    static_cast<unsigned>(day.day()));
}

// The name becomes a folder name under models, hence no slash, "." or "..". The rule is narrower
// than for repository parts: "my-model-4bit" passes, while "My_Model" fails on its capitals and
// underscore.
base::Status valid_name(std::string_view name) {
  bool ok = !name.empty() && name.size() <= 96 && name != "." && name != "..";
  for (char c : name) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.');
  }
  if (!ok) return base::fail(fmt::format("unsafe model name: {}", name));
  return {};
}

base::Status valid_repo(std::string_view repo) {
  auto part_ok = [](std::string_view part) {
    if (part.empty() || part.size() > 96 || part == "." || part == "..") return false;
    for (char c : part) {
      bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
      if (!allowed) return false;
    }
    return true;
  };
  std::size_t slash = repo.find('/');
  // The split is at the first slash, so in "a/b/c" the second part is "b/c" and fails on its
  // slash.
  bool ok = slash != std::string_view::npos && part_ok(repo.substr(0, slash)) && part_ok(repo.substr(slash + 1));
  if (!ok) return base::fail(fmt::format("not a Hugging Face repo id (owner/name): {}", repo));
  return {};
}

// A quick test by file names only: config.json plus at least one weights file. Sizes and contents
// are not looked at.
bool looks_complete(const fs::path& folder) {
  std::error_code ec;
  if (!platform::files::is_regular_file(folder / "config.json", ec)) return false;
  for (const fs::directory_entry& entry : platform::files::folder_entries(folder, ec)) {
    std::string name = entry.path().filename().string();
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    // Only the text after the last dot counts, so "model.safetensors.part" has the extension
    // "part" and is no weights file.
    std::string_view extension = std::string_view(name).substr(dot + 1);
    if (extension == "safetensors" || extension == "gguf" || extension == "npz") return true;
  }
  return false;
}

namespace {

const base::Json* find_entry(const base::Json& models, std::string_view id) {
  for (const base::Json& entry : models) {
    if (!entry.is_object()) continue;
    auto it = entry.find("id");
    if (it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == id) return &entry;
  }
  return nullptr;
}

// Null stands for a registry that isn't an object as well as for a missing or mistyped "models".
const base::Json* models_array(const base::Json& registry) {
  if (!registry.is_object()) return nullptr;
  auto it = registry.find("models");
  return it != registry.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

std::optional<std::uint64_t> model_footprint_mb(std::string_view id) {
  auto registry = read_registry();
  if (!registry) return std::nullopt;
  const base::Json* models = models_array(*registry);
  if (models == nullptr) return std::nullopt;
  const base::Json* entry = find_entry(*models, id);
  if (entry == nullptr) return std::nullopt;
  auto it = entry->find("approxMB");
  if (it == entry->end()) return std::nullopt;
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > 0) return it->get<std::uint64_t>();
  return std::nullopt;  // decimals, negatives and 0 give no footprint
}

base::Status append_model(std::string_view id, std::string_view repo, std::string_view path_text,
                          std::uint64_t approx_mb, bool vision) {
  auto registry = read_registry();
  if (!registry) return base::fail(std::move(registry.error()));
  const base::Json* models = models_array(*registry);
  // An id that is already listed counts as success and its entry stays as it was, so installing
  // again after the files were lost doesn't create a duplicate.
  if (models != nullptr && find_entry(*models, id) != nullptr) return {};
  if (models == nullptr) return base::fail(std::string(kNoModelsArray));
  base::Json entry;
  entry["id"] = id;
  entry["kind"] = "llm-chat";
  entry["provider"] = "mlx";
  entry["store"] = "shared";
  entry["vision"] = vision;
  entry["path"] = path_text;
  entry["approxMB"] = approx_mb;
  entry["apps"] = base::Json::array({"velkin"});
  entry["source"] = fmt::format("hf:{}", repo);
  (*registry)["models"].push_back(std::move(entry));
  stamp_updated(*registry);
  return write_registry(*registry);
}

base::Result<fs::path> resolve_in_store(const fs::path& models, const fs::path& path) {
  std::error_code ec;
  // Both paths are resolved first, so links and ".." can't make an outside folder appear to be
  // inside. This also requires both to exist.
  fs::path root = platform::files::canonical(models, ec);
  if (ec) return base::fail(base::system_error_text(ec));
  fs::path resolved = platform::files::canonical(path, ec);
  if (ec) return base::fail("no such model on disk");
  // Compares whole components. With root /s/models, /s/models/a is inside; /s/models itself is
  // refused because nothing follows the root, and /s/models2/a because its second folder differs,
  // though a plain text prefix would match.
  auto [root_end, at] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  bool inside = root_end == root.end() && at != resolved.end();
  if (!inside || !platform::files::is_directory(resolved, ec))
    return base::fail("that path isn't inside the local models store");
  return resolved;
}

// The running total is passed down and handed back: with 100 bytes counted so far, a subfolder
// holding 50 is entered with 100 and returns 150.
std::uint64_t dir_size(const fs::path& folder, std::uint64_t total) {
  std::error_code ec;
  for (const fs::directory_entry& entry : platform::files::folder_entries(folder, ec)) {
    auto info = platform::files::stat_no_follow(entry.path());
    // An entry that can't be examined, such as a file that vanished during a download, is skipped
    // and the count goes on.
    if (!info) continue;
    // Links are not followed: one adds its own small size, and a link to a parent folder can't
    // cause endless recursion.
    if (S_ISDIR(info->mode)) {
      total = dir_size(entry.path(), total);
    } else {
      total += info->size;
    }
  }
  return total;
}

}  // namespace models
