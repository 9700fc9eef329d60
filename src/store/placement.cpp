#include "store/placement.h"

#include <fmt/format.h>

#include "platform/atomic_write.h"
#include "store/titles.h"

namespace store {

namespace {
// A bound on the names tried when other programs keep taking them first.
constexpr int kMaxPlacementAttempts = 1000;

std::string escaped_sentence(std::string_view rel) {
  return fmt::format("path must stay relative to the corpus: {}", rel);
}

std::string under(std::string_view folder, std::string_view name) {
  return folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name);
}

// Whether something is at `rel`, looked at without following a link on the
// way or at the end. A name that cannot be inspected counts as free: the
// placement that follows refuses it if it is not.
bool taken(const platform::files::RootDir& root, const std::string& rel) {
  auto place = platform::files::BeneathPath::from_relative(root, rel);
  return place && platform::files::stat_at(*place).has_value();
}

// The vault-relative path of an absolute path inside `root`; none outside.
std::optional<platform::files::BeneathPath> place_of(const platform::files::RootDir& root,
                                                     const std::filesystem::path& abs) {
  std::filesystem::path inside = abs.lexically_relative(root.path());
  if (inside.empty() || inside.native() == "." || inside.native().starts_with("..")) return std::nullopt;
  return platform::files::BeneathPath::from_relative(root, inside.native());
}

}  // namespace

base::Result<std::string> move_to_free_name(
    const platform::files::BeneathPath& from, const std::function<std::string()>& pick,
    const std::function<base::Status(const std::string&)>& before,
    const std::function<std::string(const std::string&, const std::string&)>& rename_error) {
  std::string candidate;
  for (int attempt = 0; attempt < kMaxPlacementAttempts; ++attempt) {
    candidate = pick();
    if (auto ready = before(candidate); !ready) return base::fail(ready.error());
    auto to = platform::files::BeneathPath::from_relative(from.root(), candidate);
    if (!to) return base::fail(escaped_sentence(candidate));
    auto moved = platform::files::rename_noreplace(from, *to);
    if (!moved) return base::fail(rename_error(candidate, moved.error()));
    if (*moved == platform::files::RenameOutcome::renamed) return candidate;
  }
  return base::fail(rename_error(candidate, "File exists (os error 17)"));
}

base::Result<std::string> write_to_free_name(const platform::files::RootDir& root, std::string_view bytes,
                                             const std::function<std::string()>& pick,
                                             const std::function<base::Status(const std::string&)>& before) {
  std::string candidate;
  for (int attempt = 0; attempt < kMaxPlacementAttempts; ++attempt) {
    candidate = pick();
    if (auto ready = before(candidate); !ready) return base::fail(ready.error());
    auto target = platform::files::BeneathPath::from_relative(root, candidate);
    if (!target) return base::fail(escaped_sentence(candidate));
    auto written = platform::files::write_atomic_new(*target, bytes, platform::files::kWritePrefix);
    if (!written) return base::fail(written.error());
    if (*written == platform::files::RenameOutcome::renamed) return candidate;
  }
  return base::fail(fmt::format("rename into {}: File exists (os error 17)", (root.path() / candidate).string()));
}

base::Result<std::string> move_to_free_name(
    const std::filesystem::path& root, const std::filesystem::path& from, const std::function<std::string()>& pick,
    const std::function<base::Status(const std::string&)>& before,
    const std::function<std::string(const std::string&, const std::string&)>& rename_error) {
  auto handle = platform::files::RootDir::open(root);
  if (!handle) return base::fail(std::move(handle.error()));
  auto place = place_of(*handle, from);
  if (!place) return base::fail(escaped_sentence(from.string()));
  return move_to_free_name(*place, pick, before, rename_error);
}

base::Result<std::string> write_to_free_name(const std::filesystem::path& root, std::string_view bytes,
                                             const std::function<std::string()>& pick,
                                             const std::function<base::Status(const std::string&)>& before) {
  auto handle = platform::files::RootDir::open(root);
  if (!handle) return base::fail(std::move(handle.error()));
  return write_to_free_name(*handle, bytes, pick, before);
}

std::string unique_file_path(const platform::files::RootDir& root, std::string_view folder, std::string_view name) {
  std::size_t dot = name.rfind('.');
  bool split = dot != std::string_view::npos && dot > 0;
  std::string_view stem = split ? name.substr(0, dot) : name;
  std::string candidate = under(folder, name);
  for (std::uint64_t counter = 2;; ++counter) {
    if (!taken(root, candidate)) return candidate;
    std::string next = split ? fmt::format("{}-{}.{}", stem, counter, name.substr(dot + 1))
                             : fmt::format("{}-{}", stem, counter);
    candidate = under(folder, next);
  }
}

std::string unique_file_path(const std::filesystem::path& root, std::string_view folder, std::string_view name) {
  auto handle = platform::files::RootDir::open(root);
  // A root that cannot be opened has nothing in it to avoid.
  if (!handle) return under(folder, name);
  return unique_file_path(*handle, folder, name);
}

std::string unique_note_path(const platform::files::RootDir& root, std::string_view folder, std::string_view name,
                             std::optional<std::string_view> own_rel) {
  std::size_t dot = name.rfind('.');
  bool split = dot != std::string_view::npos && dot > 0;
  std::string_view stem = split ? name.substr(0, dot) : name;
  std::string_view extension = split ? name.substr(dot) : std::string_view();
  std::string candidate = under(folder, name);
  for (std::uint64_t counter = 2;; ++counter) {
    if (!taken(root, candidate)) return candidate;
    if (own_rel && *own_rel == candidate) return candidate;
    candidate = under(folder, fmt::format("{} ({}){}", stem, counter, extension));
  }
}

// Declared in titles.h with the other naming rules; it looks at the disk, so
// it lives here with the placements that use it.
std::string unique_note_path(const std::filesystem::path& root, std::string_view folder, std::string_view name,
                             std::optional<std::string_view> own_rel) {
  auto handle = platform::files::RootDir::open(root);
  if (!handle) return under(folder, name);
  return unique_note_path(*handle, folder, name, own_rel);
}

}  // namespace store
