/*
 * Reads and rewrites the model assignment in a systemd unit's text, then asks systemctl to pick up
 * the change. Unit text is cut into lines that keep their own line ends, and an Environment= value
 * into unquoted words; reading and editing share this parser, and an edit quotes the words again.
 * The edit itself touches no file: the caller stores the returned text and must do so before
 * calling reload_mlx_agent.
 */
#include "models/mlx_unit.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "models/model_store.h"
#include "models/tool_run.h"
#include "platform/app_dirs.h"
#include "platform/readers.h"

namespace models {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEnvironment = "Environment=";

struct Line {
  std::string_view text;  // without its line end
  std::string_view end;   // "\n", "\r\n" or "" for the last line
};

std::vector<Line> split_lines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  // A final line end opens no extra empty line, so joining each text and end gives back the input
  // exactly.
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back({text.substr(pos), ""});
      break;
    }
    // For "a\r\nb" nl is 2 and content_end 1, giving text "a" and end "\r\n". The nl > pos test
    // keeps an empty first line from reading before the start of the text.
    std::size_t content_end = nl > pos && text[nl - 1] == '\r' ? nl - 1 : nl;
    lines.push_back({text.substr(pos, content_end - pos), text.substr(content_end, nl + 1 - content_end)});
    pos = nl + 1;
  }
  return lines;
}

// The assignments of an Environment= value: words split at blanks, with
// double or single quotes grouping and backslash escapes as systemd reads
// them, and "%%" standing for "%".
std::vector<std::string> environment_words(std::string_view value) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    if (i >= value.size()) break;
    std::string word;
    char quote = 0;
    for (; i < value.size(); ++i) {
      char c = value[i];
      if (quote == 0 && (c == ' ' || c == '\t')) break;
      if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      } else if (quote != 0 && c == quote) {
        quote = 0;
      } else if (c == '\\' && i + 1 < value.size()) {
        // Consuming the next character here, inside quotes as well, keeps an escaped quote or
        // blank from ending the word. A backslash at the very end of the value has no partner and
        // is kept as it is.
        char next = value[++i];
        word += next == 'n' ? '\n' : next == 't' ? '\t' : next;
      } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
        word += '%';
        ++i;
      } else {
        word += c;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Writes a word so that environment_words reads it back: A=5% "x" becomes "A=5%% \"x\"".
std::string quote_word(std::string_view word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

bool assigns_model(std::string_view word) {
  // The strict size test makes the index of the '=' valid, and the '=' test rejects longer names
  // that merely start with the variable's name.
  return word.size() > kMlxModelVariable.size() && word.starts_with(kMlxModelVariable) &&
         word[kMlxModelVariable.size()] == '=';
}

// Other lines, comments included, give an empty value and so no words, which spares callers a
// separate test.
std::string_view environment_value(std::string_view line) {
  std::string_view trimmed = base::trim_start(line);
  if (!trimmed.starts_with(kEnvironment)) return {};
  return trimmed.substr(kEnvironment.size());
}

}  // namespace

base::Result<fs::path> mlx_unit_path() {
  auto config = platform::user_folder(platform::UserFolder::config);
  if (!config) return base::fail(std::string(kNoHome));
  return *config / "systemd" / "user" / kMlxUnitName;
}

std::optional<std::string> unit_model(std::string_view unit_text) {
  std::optional<std::string> found;
  for (const Line& line : split_lines(unit_text)) {
    for (const std::string& word : environment_words(environment_value(line.text))) {
      if (assigns_model(word)) found = word.substr(kMlxModelVariable.size() + 1);
    }
  }
  // An empty last assignment cancels an earlier one: /a followed by an empty value gives none, not
  // /a.
  if (found && found->empty()) return std::nullopt;
  return found;
}

base::Result<std::string> with_unit_model(std::string_view unit_text, std::string_view folder) {
  // The unsigned type matters: as negative chars, the bytes of non-ASCII UTF-8 letters would
  // compare below 0x20 and be refused.
  for (unsigned char c : folder) {
    if (c < 0x20 || c == 0x7f) return base::fail("the model folder's path holds a control character");
  }
  std::string assignment = fmt::format("{}={}", kMlxModelVariable, folder);
  std::string out;
  bool replaced = false;
  std::vector<Line> lines = split_lines(unit_text);
  for (const Line& line : lines) {
    std::vector<std::string> words = environment_words(environment_value(line.text));
    bool hit = false;
    for (std::string& word : words) {
      if (assigns_model(word)) {
        word = assignment;
        hit = true;
      }
    }
    if (!hit) {
      out.append(line.text).append(line.end);
      continue;
    }
    replaced = true;
    std::string_view trimmed = base::trim_start(line.text);
    // The length difference is the line's indentation, which is kept.
    out.append(line.text.substr(0, line.text.size() - trimmed.size())).append(kEnvironment);
    // Neighbours on the line survive but are requoted: with folder /m, Environment=A=1
    // TAVRIN_MLX_MODEL=/old becomes Environment="A=1" "TAVRIN_MLX_MODEL=/m".
    for (std::size_t i = 0; i < words.size(); ++i) out.append(i ? " " : "").append(quote_word(words[i]));
    out.append(line.end);
  }
  if (replaced) return out;
  // No assignment yet: one line right under the [Service] header.
  out.clear();
  bool added = false;
  for (const Line& line : lines) {
    out.append(line.text).append(line.end);
    if (!added && base::trim(line.text) == "[Service]") {
      // A header that is the last line without a line end needs one first, or the assignment would
      // run on behind it.
      if (line.end.empty()) out.append("\n");
      out.append(kEnvironment).append(quote_word(assignment)).append(line.end.empty() ? "\n" : line.end);
      added = true;
    }
  }
  if (!added) return base::fail("the unit has no [Service] section");
  return out;
}

std::optional<std::string> current_mlx_model() {
  auto path = mlx_unit_path();
  if (!path) return std::nullopt;
  auto text = platform::files::read_utf8_file(*path);
  if (!text) return std::nullopt;
  return unit_model(*text);
}

base::Status reload_mlx_agent(platform::ChildProcesses& processes) {
  auto systemctl = find_on_path("systemctl");
  if (!systemctl) return base::fail("systemctl: " + base::system_error_text(ENOENT));
  // The order matters: without daemon-reload first, the restart would use the unit as systemd had
  // loaded it before the edit.
  for (std::vector<std::string> args : {std::vector<std::string>{"--user", "daemon-reload"},
                                        std::vector<std::string>{"--user", "restart", std::string(kMlxUnitName)}}) {
    auto run = run_tool(processes, *systemctl, args);
    if (!run) return base::fail("systemctl: " + run.error());
    if (run->exit_code != 0) {
      std::string err = base::to_valid_utf8(run->err);
      return base::fail(fmt::format("activated, but the server didn't reload ({}) — it'll switch on the next restart.",
                                    base::trim(err)));
    }
  }
  return {};
}

}  // namespace models
