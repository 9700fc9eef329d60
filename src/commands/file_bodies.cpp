/*
 * Replaces a vault file's bytes, reveals a file and finds installed applications. Both vault
 * operations go through with_wire_item, which holds the registry's lock while their lambda runs;
 * decoding comes before it, the file check and the launcher call after it. The application search
 * keeps its position in the caller's span.
 */
#include "commands/file_bodies.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/base64.h"
#include "commands/corpus_bodies.h"
#include "store/managed_files.h"
#include "store/paths.h"

namespace corpus {

namespace fs = std::filesystem;

base::Result<std::string> corpus_write_file_bytes_inner(CorpusState& state, std::string_view wire_id,
                                                        std::string_view base64, std::optional<bool> backup,
                                                        std::string_view expected_revision) {
  auto bytes = base::base64_decode_or_reason(base64);
  if (!bytes) return base::fail("bad file payload: " + bytes.error());
  return with_wire_item(state, wire_id,
                        [&](CorpusStore& store, const std::string&, const std::string& rel) {
                          // A backup flag that is left out counts as false.
                          return store.files().write_file_bytes_if_revision(rel, *bytes, backup.value_or(false),
                                                                            expected_revision);
                        });
}

base::Status corpus_reveal_file_inner(CorpusState& state, std::string_view wire_id, platform::Launcher& launcher) {
  // The lambda hands out a path by value, so nothing of the store is used once the lock is
  // released.
  auto path = with_wire_item(state, wire_id,
                             [](CorpusStore& store, const std::string&, const std::string& item) -> base::Result<fs::path> {
                               auto rel = store.resolve_note_rel(item);
                               if (!rel) return base::fail(std::move(rel.error()));
                               auto place = resolve_in_root(store.root(), *rel);
                               if (!place) return base::fail(std::move(place.error()));
                               return place->absolute();
                             });
  if (!path) return base::fail(std::move(path.error()));
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes; a folder, a missing path and
  // a failing stat share one sentence.
  if (::stat(path->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return base::fail(fmt::format("not a file: {}", path->string()));
  }
  return launcher.reveal(*path);
}

std::optional<std::string_view> find_installed_app(std::span<const std::string_view>& cursor,
                                                   platform::Launcher& launcher) {
  while (!cursor.empty()) {
    std::string_view name = cursor.front();
    // Advanced before the test, so that a call after a hit resumes behind it instead of finding
    // the same name forever.
    cursor = cursor.subspan(1);
    if (launcher.find_application(name)) return name;
  }
  return std::nullopt;
}

std::vector<std::string> installed_open_with_apps(platform::Launcher& launcher) {
  std::vector<std::string> installed;
  // With only TextEdit and Safari installed, the first call stops with two names left, the second
  // returns Safari and the third none, ending the loop.
  std::span<const std::string_view> cursor(kOpenWithApps);
  while (auto name = find_installed_app(cursor, launcher)) installed.emplace_back(*name);
  return installed;
}

}  // namespace corpus
