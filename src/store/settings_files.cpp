/*
 * Reads and writes the small files in .velkin and answers two questions that depend on a vault's
 * content: whether on-device models may read a note, and which areas exist. dot_read and dot_write
 * turn the short name into a file name from a fixed table before they build a path. The AI
 * permission looks at the note's own lines first and falls back to the settings text from
 * dot_read. The last two functions work from a root or a path without a store, so they do not
 * check its out-of-range and read-only flags.
 */
#include "store/settings_files.h"

#include <sys/stat.h>

#include <system_error>

#include <fmt/format.h>

#include "base/strict_json.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/atomic_write.h"
#include "platform/readers.h"
#include "platform/path_ops.h"
#include "store/corpus_store.h"
#include "store/front_matter.h"
#include "store/paths.h"
#include "store/readers.h"

namespace store {
namespace fs = std::filesystem;

namespace {

// Stands for a file that was never written, so callers can parse it like any other and find no
// keys.
constexpr std::string_view kMissingFileText = "{}";

// The boolean member `key` of a settings text that is a JSON object.
std::optional<bool> settings_flag(std::string_view text, std::string_view key) {
  auto parsed = base::parse_strict(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto it = parsed->find(key);
  if (it == parsed->end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

// Only names in the table give a file, so a name such as "../x" ends in the error and never
// becomes part of a path.
base::Result<std::string> settings_file_name(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kFiles[] = {
      {"settings", "settings.json"},   {"views", "views.json"},         {"main", "main.json"},
      {"viewstate", "viewstate.json"}, {"organizer", "organizer.json"}, {"background", "background.json"}};
  for (auto [known, file] : kFiles) {
    if (name == known) return std::string(file);
  }
  return base::fail(fmt::format("unknown settings file: {}", name));
}

bool secure_local_ai_setting(const base::Result<std::string>& settings_text) {
  // Fail closed: only an explicit "secureLocalAi": true lets on-device models
  // read secure notes vault-wide. A missing or damaged file must not open
  // them up.
  if (!settings_text) return false;
  return settings_flag(*settings_text, "secureLocalAi").value_or(false);
}

namespace {

// An area is a real folder (not a link) under wiki/ whose name is UTF-8, does
// not begin with "." or "_", and is not "Templates".
bool is_area_folder(bool folder, std::string_view name) {
  // The comparison is exact: "_secure" and "Templates" are left out, but "templates" counts as an
  // area.
  return folder && base::is_valid_utf8(name) && !name.starts_with('.') && !name.starts_with('_') &&
         name != "Templates";
}

}  // namespace

base::Result<std::string> CorpusStore::dot_read(std::string_view name) const {
  auto file = settings_file_name(name);
  if (!file) return base::fail(file.error());
  auto path = place(".velkin/" + *file);
  if (!path) return base::fail(path.error());
  auto bytes = platform::files::read_file_bytes(*path);
  if (!bytes) {
    // Only a missing file reads as "{}". Other failures, such as denied permission, stay errors so
    // that an unreadable file is not taken for an empty one.
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::string(kMissingFileText);
    return base::fail(fmt::format("read {}: {}", name, bytes.error().message()));
  }
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", name));
  return std::move(*bytes);
}

// Both guards run before the name is looked up, so a read-only store refuses even an unknown name
// with the read-only sentence. The text is written as given, without being parsed.
base::Status CorpusStore::dot_write(std::string_view name, std::string_view text) const {
  if (out_of_range_) return base::fail(std::string(kOutOfRangeRefusal));
  if (read_only_) return base::fail(std::string(kReadOnlyRefusal));
  auto file = settings_file_name(name);
  if (!file) return base::fail(file.error());
  auto path = place(".velkin/" + *file);
  if (!path) return base::fail(path.error());
  return platform::files::write_atomic(*path, text, platform::files::kWritePrefix);
}

bool CorpusStore::local_ai_allowed(const std::vector<std::string>& lines) const {
  for (const auto& line : lines) {
    auto key = frontmatter_line_key(line);
    // The first line with this key decides alone. If its value cannot be read as a flag the answer
    // is false, even when the vault's switch is on; the vault setting counts only when no such
    // line exists.
    if (key && base::trim(*key) == "local_ai_allowed") return frontmatter_local_ai_allowed(line).value_or(false);
  }
  return secure_local_ai_setting(dot_read("settings"));
}

// A wiki folder that cannot be found or listed gives an empty list, so callers cannot tell that
// from a vault without areas.
std::vector<std::string> CorpusStore::area_names() const {
  std::vector<std::string> names;
  auto wiki = place("wiki");
  if (!wiki) return names;
  auto entries = platform::files::list_folder(*wiki);
  if (!entries) return names;
  for (auto& entry : *entries) {
    if (is_area_folder(S_ISDIR(entry.info.st_mode), entry.name)) names.push_back(std::move(entry.name));
  }
  return names;
}

base::Status write_vault_settings(const platform::files::RootDir& root, std::string_view text) {
  auto path = resolve_in_root(root, ".velkin/settings.json");
  if (!path) return base::fail(std::move(path.error()));
  return platform::files::write_atomic(*path, text, platform::files::kWritePrefix);
}

base::Status carry_vault_settings(const fs::path& previous, const fs::path& next) {
  const fs::path source = previous / ".velkin" / "settings.json";
  const fs::path target_folder = next / ".velkin";
  const fs::path target = target_folder / "settings.json";
  std::error_code ec;
  // The link itself is inspected, not what it points to, so a linked settings file is not copied.
  // A missing source also ends here, as success.
  if (platform::files::symlink_status(source, ec).type() != fs::file_type::regular) return {};
  // Anything at the target, a dangling link included, is kept.
  if (fs::file_status there = platform::files::symlink_status(target, ec);
      fs::status_known(there) && there.type() != fs::file_type::not_found) {
    return {};
  }
  // The check above may have left "not found" in ec, so the test below relies on this call
  // resetting it on success.
  platform::files::create_directories(target_folder, ec);
  if (ec) {
    // A path may hold bytes that are not UTF-8, so it is made valid before it enters the sentence.
    return base::fail(fmt::format("create {}: {}", base::to_valid_utf8(target_folder.native()),
                                  base::system_error_text(ec)));
  }
  auto bytes = platform::files::read_file_bytes(source);
  if (!bytes) return base::fail(fmt::format("carry settings: {}", base::system_error_text(bytes.error())));
  // Written without replacing: a settings file that appeared meanwhile wins.
  auto written = platform::files::write_atomic_new(target, *bytes, platform::files::kWritePrefix);
  if (!written) return base::fail(fmt::format("carry settings: {}", written.error()));
  return {};
}

}  // namespace store
