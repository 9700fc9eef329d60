/*
 * Turns desktop text into local paths in two layers: lines_of cuts the text into trimmed,
 * non-blank lines, and file_path_from_uri decodes one URI or refuses it. Both list readers use
 * these layers, and a refused line is left out without failing the others. The work is on text
 * alone; the file system is not consulted.
 */
#include "desktop/uri_list.h"

namespace desktop {

namespace {

// The value 0 to 15, or -1 for a character that is no hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lowers only `text`, and only its ASCII letters, so `prefix` must be given in lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The lines of a text, without their CR LF or LF; blank lines and surrounding
// spaces dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // These are views into `text`, so the caller's buffer must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    // On a last line without a newline, `end` is npos: substr takes all that is left and the loop
    // then ends.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

std::optional<std::string> file_path_from_uri(std::string_view uri) {
  if (!starts_with_ignoring_case(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !(host.size() == 9 && starts_with_ignoring_case(host, "localhost"))) return std::nullopt;
    rest.remove_prefix(slash);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '?' || c == '#') return std::nullopt;
    if (c != '%') {
      path += c;
      continue;
    }
    // Two characters must follow the percent sign: in "/a%4" it stands at 2 and the size is 4, so
    // 4 >= 4 refuses it.
    if (i + 2 >= rest.size()) return std::nullopt;
    int high = hex_value(rest[i + 1]);
    int low = hex_value(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%41" gives 4 * 16 + 1 = 65, the letter A. Values above 127 stay raw bytes, so "%C3%A9"
    // rebuilds the two UTF-8 bytes of one letter.
    char decoded = static_cast<char>(high * 16 + low);
    // An escaped slash would name another file than it seems to; NUL ends
    // a path early.
    if (decoded == '/' || decoded == '\0') return std::nullopt;
    path += decoded;
    i += 2;
  }
  return path;
}

std::vector<std::string> file_paths_from_uri_list(std::string_view text) {
  std::vector<std::string> paths;
  for (std::string_view line : lines_of(text)) {
    if (line.starts_with('#')) continue;
    if (auto path = file_path_from_uri(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

std::vector<std::string> file_paths_from_copied_files(std::string_view text) {
  std::vector<std::string_view> lines = lines_of(text);
  // The first non-blank line must match exactly, case included; the empty test comes first so that
  // lines[0] exists.
  if (lines.empty() || (lines[0] != "copy" && lines[0] != "cut")) return {};
  std::vector<std::string> paths;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (auto path = file_path_from_uri(lines[i])) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace desktop
