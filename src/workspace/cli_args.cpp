/*
 * Finds options, flags and positional values in the argument list and turns them into text or
 * numbers. Nothing is consumed: the helpers search the same list from scratch, so one element can
 * be an option's value for one call and a flag for another. Text input builds on these lookups and
 * shares one descriptor reader for files and standard input.
 */
#include "workspace/cli_args.h"

#include <fmt/format.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/child_process.h"
#include "platform/path_ops.h"

namespace workspace {
namespace {

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Reads a whole descriptor as UTF-8 text; failure is the system's error text.
base::Result<std::string> read_fd(int fd) {
  platform::ReadAll read = platform::read_all(fd);
  if (read.error) return base::fail(base::system_error_text(*read.error));
  if (!base::is_valid_utf8(read.bytes)) return base::fail(std::string(kNotUtf8));
  return std::move(read.bytes);
}

base::Result<std::string> read_all(const std::string& path) {
  platform::files::UniqueFd fd = platform::files::open_path(path, O_RDONLY);
  // errno is read at once, before another call can change it.
  if (!fd) return base::fail(base::system_error_text(errno));
  return read_fd(fd.get());
}

}  // namespace

std::optional<std::string> option_value(CliArgs args, std::string_view name) {
  auto it = std::find(args.begin(), args.end(), name);
  // The second test protects the dereference below: when the name is the last element, the next
  // position is the end of the list.
  if (it == args.end() || std::next(it) == args.end()) return std::nullopt;
  return *std::next(it);
}

base::Result<std::string> required_option(CliArgs args, std::string_view name) {
  if (auto value = option_value(args, name)) return *value;
  return base::fail(fmt::format("{} is required", name));
}

bool has_flag(CliArgs args, std::string_view name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

// The index counts raw elements and options are not skipped. In "boards read --root x a" index 2
// is "--root", so no id is found; positional values have to come before the options.
std::optional<std::string> positional(CliArgs args, std::size_t index) {
  if (index >= args.size()) return std::nullopt;
  const std::string& element = args[index];
  if (!element.empty() && element.front() == '-') return std::nullopt;
  return element;
}

base::Result<std::size_t> parse_limit(CliArgs args, std::size_t fallback) {
  auto value = option_value(args, "--limit");
  if (!value) return fallback;
  auto bad = [] { return base::fail("--limit must be an integer"); };
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return bad();
  std::size_t count = 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  for (char c : digits) {
    if (c < '0' || c > '9') return bad();
    std::size_t digit = static_cast<std::size_t>(c - '0');
    // Tested before multiplying, so count cannot wrap. If the maximum were 255, count 25 with
    // digit 5 would pass, as (255 - 5) / 10 is 25, while digit 6 gives 24 and is refused.
    if (count > (kMax - digit) / 10) return bad();
    count = count * 10 + digit;
  }
  return count;
}

base::Result<std::string> read_text_input(CliArgs args, std::string_view name, const StdinReader& read_stdin) {
  if (auto value = option_value(args, name)) return *value;
  // For "--body" this looks for "--body-file". Presence decides, not content: an empty value given
  // directly has already won above.
  if (auto path = option_value(args, fmt::format("{}-file", name))) {
    auto text = read_all(*path);
    if (!text) return base::fail(fmt::format("read {}: {}", *path, text.error()));
    return *text;
  }
  if (has_flag(args, "--stdin")) return read_stdin ? read_stdin() : read_process_stdin();
  return std::string();
}

base::Result<std::string> read_process_stdin() { return read_fd(STDIN_FILENO); }

}  // namespace workspace
