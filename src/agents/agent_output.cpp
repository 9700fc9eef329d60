/*
 * Turns the raw output of an agent program into an answer or a failure sentence. Both parsers trim
 * their input, go through parse_object and skip what is not a JSON object, so stray log lines do
 * no harm. They differ in direction: Claude's lines are searched backwards and the first usable
 * one wins, Codex's are read forwards and a later message replaces an earlier one.
 */
#include "agents/agent_output.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/unicode.h"

namespace agents {

namespace {

using Json = nlohmann::json;

// Lines without their "\n" or "\r\n"; a final line end makes no empty line.
std::vector<std::string_view> output_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The views borrow from the caller's text. "a\r\n\nb\n" gives "a", "" and "b"; a "\r" at the
  // very end, with no "\n" after it, is kept.
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<Json> parse_object(std::string_view text) {
  // The false turns exceptions off: bad JSON comes back as a discarded value instead of being
  // thrown.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// The answer or failure an object of Claude's output yields; none when its
// "result" is missing or not a string.
std::optional<base::Result<std::string>> claude_result_of(const Json& object) {
  auto result = object.find("result");
  if (result == object.end() || !result->is_string()) return std::nullopt;
  std::string text(base::trim(result->get_ref<const std::string&>()));
  auto is_error = object.find("is_error");
  if (is_error != object.end() && is_error->is_boolean() && is_error->get<bool>()) {
    return base::fail(text.empty() ? std::string(kClaudeError) : text);
  }
  return base::Result<std::string>(std::move(text));
}

std::optional<std::string> string_at(const Json& object, const char* pointer) {
  Json::json_pointer ptr(pointer);
  // at() throws on a path that does not exist, so contains() has to come first.
  if (!object.contains(ptr)) return std::nullopt;
  const Json& value = object.at(ptr);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

base::Result<std::string> parse_claude_output(std::string_view output) {
  // Several JSON lines do not parse as one value, and a single object may lack a usable "result";
  // both cases fall through to the line search.
  if (auto whole = parse_object(base::trim(output))) {
    if (auto result = claude_result_of(*whole)) return *result;
  }
  std::vector<std::string_view> lines = output_lines(output);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::string_view line = base::trim(*it);
    if (line.empty()) continue;
    if (auto object = parse_object(line)) {
      if (auto result = claude_result_of(*object)) return *result;
    }
  }
  return base::fail(std::string(kClaudeNoResult));
}

base::Result<std::string> parse_codex_output(std::string_view output) {
  std::string latest;
  for (std::string_view raw : output_lines(output)) {
    auto event = parse_object(base::trim(raw));
    if (!event) continue;
    auto type = event->find("type");
    if (type == event->end() || !type->is_string()) continue;
    const std::string& kind = type->get_ref<const std::string&>();
    if (kind == "item.completed") {
      // A missing item type is an empty optional, which never equals the text, so such an event is
      // passed over.
      if (string_at(*event, "/item/type") == "agent_message") {
        if (auto text = string_at(*event, "/item/text")) latest = *text;
      }
    } else if (kind == "turn.failed") {
      // An answer gathered from earlier events is dropped here.
      return base::fail(string_at(*event, "/error/message").value_or(std::string(kCodexTurnFailed)));
    } else if (kind == "error") {
      return base::fail(string_at(*event, "/message").value_or(std::string(kCodexError)));
    }
  }
  std::string answer(base::trim(latest));
  if (answer.empty()) return base::fail(std::string(kCodexNoMessage));
  return answer;
}

std::string with_stderr_tail(std::string_view sentence, std::string_view stderr_text) {
  std::vector<std::string_view> lines = output_lines(stderr_text);
  std::size_t first = lines.size() > 3 ? lines.size() - 3 : 0;
  std::string tail;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) tail += " · ";
    tail += lines[i];
  }
  // The first 480 characters (code points), never splitting one.
  std::size_t pos = 0;
  // count runs over characters, pos over bytes, so the cut falls between code points; the
  // separators count towards the 480 as well.
  for (std::size_t count = 0; count < 480 && pos < tail.size(); ++count) base::next_code_point(tail, pos);
  tail.resize(pos);
  if (tail.empty() || sentence.find(tail) != std::string_view::npos) return std::string(sentence);
  return std::string(sentence) + " — " + tail;
}

}  // namespace agents
