/*
 * Gives drag and drop its surroundings: the accessors use a DropContext member when it is set and
 * fall back to the process's own otherwise. debug_log builds on them, writing a message to the log
 * file in the temporary folder and then to the diagnostics stream. It does not consult
 * debug_enabled itself.
 */
#include "shell/drop_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "base/random.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/path_ops.h"
#include "platform/user_temp_dir.h"

namespace shell::drag {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env_of(const DropContext& context, std::string_view name) {
  return platform::read_env(context.getenv, name);
}

std::ostream& diagnostics_of(const DropContext& context) {
  return context.diagnostics != nullptr ? *context.diagnostics : std::cerr;
}

void append_to_log(const fs::path& file, std::string_view line) {
  // Never through a link, never blocking on something that is not a file,
  // and readable by the user alone.
  platform::files::UniqueFd fd =
      platform::files::open_path(file, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (!fd) return;
  auto info = platform::files::stat_open(fd.get());
  // The type is checked on the open descriptor, not the path, so the file examined is the one
  // written to. A pipe with a reader can still open with O_NONBLOCK, and is turned away here.
  if (info && S_ISREG(info->mode)) {
    // The 0600 given to open counts only when the file is created. An existing log with group or
    // other bits, say 0644, is narrowed before the line is added; only its owner may do that.
    if ((info->mode & 077) != 0 && info->owner == platform::files::effective_user())
      (void)platform::files::change_mode(fd.get(), 0600);
    (void)platform::files::write_all(fd.get(), line);
  }
}

}  // namespace

bool debug_enabled(const DropContext& context) {
  auto value = env_of(context, "VELKIN_DEBUG_DROPS");
  return value && *value == "1";
}

void debug_log(const DropContext& context, std::string_view message) {
  auto since_epoch = clock_of(context).wall_now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which is logged as 0.
  long long seconds = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  // Without a temporary folder the file is skipped, but the message still reaches the diagnostics
  // stream.
  if (auto folder = temp_dir_of(context)) {
    append_to_log(*folder / kDebugLogName, fmt::format("{} velkin: {}\n", seconds, message));
  }
  report(context, fmt::format("velkin: {}", message));
}

void report(const DropContext& context, std::string_view line) {
  std::ostream& out = diagnostics_of(context);
  out << line << '\n';
  out.flush();
}

base::Clock& clock_of(const DropContext& context) {
  return context.clock != nullptr ? *context.clock : base::real_clock();
}

base::Result<fs::path> temp_dir_of(const DropContext& context) {
  if (context.temp_dir) return context.temp_dir();
  return platform::user_temp_dir();
}

std::string new_uuid_of(const DropContext& context) {
  return context.new_uuid ? context.new_uuid() : random_uuid_v4();
}

std::string random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  base::random_bytes(bytes.data(), bytes.size());
  // Keeps the low four bits and sets the high ones: 0xff becomes 0x4f here, and 0xbf with the
  // variant mask below.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Two digits per byte, so hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += fmt::format("{:02x}", bytes[i]);
  }
  return text;
}

}  // namespace shell::drag
