/*
 * Reads and writes settings texts by slot name. Both directions first ask settings_file_path: a
 * path means the file is handled directly here, none means the call goes to the store of the
 * state's default root. Sharing that test keeps reads and writes of a slot on the same place.
 */
#include "vault/settings_slots.h"

#include <system_error>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/atomic_write.h"
#include "platform/path_ops.h"
#include "platform/readers.h"
#include "store/settings_files.h"
#include "vault/settings_file_path.h"

namespace vault {
namespace {

constexpr std::string_view kMissingSlotText = "{}";

base::Result<std::string> active_root_slot(store::CorpusState& state, std::string_view name) {
  auto root_id = state.default_root_id();
  if (!root_id) return base::fail(std::move(root_id.error()));
  return state.with_root(*root_id, [&](store::CorpusStore& store) { return store.dot_read(name); });
}

}  // namespace

base::Result<std::string> read_settings_slot(const AppFolders& folders, store::CorpusState& state,
                                             std::string_view name) {
  auto demo = settings_file_path(folders, name);
  if (!demo) return active_root_slot(state, name);
  auto bytes = platform::files::read_file_bytes(*demo);
  if (!bytes) {
    // Only an absent file counts as an empty settings object; any other read error is returned, so
    // it is not mistaken for missing settings.
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::string(kMissingSlotText);
    return base::fail(fmt::format("read {}: {}", name, base::system_error_text(bytes.error())));
  }
  if (!base::is_valid_utf8(*bytes)) return base::fail(fmt::format("read {}: stream did not contain valid UTF-8", name));
  return std::move(*bytes);
}

base::Status write_settings_slot(const AppFolders& folders, store::CorpusState& state, std::string_view name,
                                 std::string_view contents) {
  // These refusals come before the place is chosen, so they hold in demo mode too. Reading has no
  // such list in this function.
  if (name == "main") return base::fail(std::string(kMainSlotRefusal));
  if (name == "views") return base::fail(std::string(kViewsSlotRefusal));
  if (name == "organizer") return base::fail(std::string(kOrganizerSlotRefusal));
  if (name == "background") return base::fail(std::string(kBackgroundSlotRefusal));
  if (auto file = store::settings_file_name(name); !file) return base::fail(std::move(file.error()));

  if (auto demo = settings_file_path(folders, name)) {
    std::error_code ec;
    // The .velkin folder may not exist yet, and the write needs its parent folder in place.
    platform::files::create_directories(demo->parent_path(), ec);
    if (ec) return base::fail(base::system_error_text(ec));
    return platform::files::write_atomic(*demo, contents, platform::files::kWritePrefix);
  }
  auto root_id = state.default_root_id();
  if (!root_id) return base::fail(std::move(root_id.error()));
  return state.with_root(*root_id, [&](store::CorpusStore& store) { return store.dot_write(name, contents); });
}

}  // namespace vault
