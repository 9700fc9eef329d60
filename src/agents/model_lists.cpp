/*
 * Turns what each provider reports into model records: Codex's cache text, Claude's JSON array,
 * Cursor's printed lines and Antigravity's session reply. Each parser takes the fields it needs
 * and leaves out or defaults what is malformed, so one odd entry doesn't spoil the list. Labels
 * pass through `clean_label` before they are shown. `finish_models` is the common last step that
 * checks ids, drops duplicates and caps the list; the Claude and Cursor parsers return raw lists,
 * and their caller must apply it.
 */
#include "agents/model_lists.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <fmt/format.h>

#include "agents/acp_client.h"
#include "agents/provider_table.h"
#include "base/strict_json.h"
#include "base/unicode.h"

namespace agents::catalog {

namespace {

// The order here is the order of every `effort_list` result; a name missing from this table is
// dropped from a model's efforts.
constexpr std::array<std::string_view, 7> kCanonicalEfforts = {"minimal", "low", "medium", "high",
                                                               "xhigh",   "max", "ultra"};

// Characters that draw nothing or steer the text's direction: a label made
// of them would look empty or be reordered on screen.
bool is_invisible(char32_t cp) {
  return base::is_control_character(cp) || cp == 0x00AD || (cp >= 0x200B && cp <= 0x200F) ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF;
}

// Gives empty text for a non-object, a missing member and a member of another type alike, so a
// caller that must tell these from real empty text has to check for itself.
std::string text_member(const base::Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool array_holds_text(const base::Json& object, const char* key, std::string_view text) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) return false;
  return std::any_of(it->begin(), it->end(), [&](const base::Json& v) { return v.is_string() && v.get<std::string>() == text; });
}

// "GPT-5.6-Sol" reads "GPT-5.6 Sol": Codex's display names join words with
// hyphens after the version.
std::string spaced_gpt_label(std::string label) {
  // "GPT-5--Codex-Max" splits into "5", "", "Codex" and "Max"; the empty piece is skipped and the
  // result is "GPT-5 Codex Max". "GPT-5" has no words after the version and comes back unchanged.
  constexpr std::string_view kPrefix = "GPT-";
  if (!label.starts_with(kPrefix)) return label;
  std::string_view rest = std::string_view(label).substr(kPrefix.size());
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t dash = rest.find('-', start);
    pieces.push_back(rest.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  std::string words;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    if (pieces[i].empty()) continue;
    if (!words.empty()) words += ' ';
    words += pieces[i];
  }
  if (words.empty()) return label;
  return fmt::format("GPT-{} {}", pieces[0], words);
}

// Smaller numbers sort first. A priority that is missing, not an integer (1.5, "2") or above the
// signed 64-bit maximum gets that maximum and so sorts last.
std::int64_t codex_priority(const base::Json& record) {
  constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
  auto it = record.find("priority");
  if (it == record.end()) return kLast;
  // Unsigned values also count as integers, so they are excluded here and range-checked below
  // before the conversion to signed.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(kLast) ? static_cast<std::int64_t>(value) : kLast;
  }
  return kLast;
}

// Removes terminal colour codes: "\x1b[32mauto\x1b[0m" becomes "auto". An escape character not
// followed by "[" is dropped alone and the text after it stays; a sequence with no closing letter
// takes the rest of the line with it.
std::string strip_escapes(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\x1b') {
      out += line[i];
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < line.size() && !((line[j] >= 'A' && line[j] <= 'Z') || (line[j] >= 'a' && line[j] <= 'z'))) ++j;
      i = j;  // the letter itself (or the end) is skipped by the loop
    }
  }
  return out;
}

}  // namespace

// Makes one line of visible text: runs of white space shrink to a single space and those at either
// end of the text vanish, so "  a   b " gives "a b". The length limit counts code points, not
// bytes, so the cut cannot split a UTF-8 sequence. The fallback is returned as given, without
// cleaning.
std::string clean_label(std::string_view text, std::string_view fallback) {
  const std::string valid = base::to_valid_utf8(text);
  std::u32string joined;
  bool pending_space = false;
  for (char32_t cp : base::decode_utf8(valid)) {
    // Tested before white space, so an invisible character leaves no gap: "a", U+2028, "b" becomes
    // "ab".
    if (is_invisible(cp)) continue;
    if (base::is_whitespace(cp)) {
      // The space is only remembered here and written when another visible character follows; at
      // the start of the text there is nothing to separate.
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) joined += U' ';
    pending_space = false;
    joined += cp;
  }
  if (joined.size() > kMaxLabelChars) joined.resize(kMaxLabelChars);
  if (joined.empty()) return std::string(fallback);
  return base::encode_utf8(joined);
}

// Walks the table, not the input, which both sorts and removes duplicates: {"high", "low",
// "other", "high"} gives {"low", "high"}.
std::vector<std::string> effort_list(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (std::string_view effort : kCanonicalEfforts) {
    if (std::find(names.begin(), names.end(), effort) != names.end()) out.emplace_back(effort);
  }
  return out;
}

// Keeps the incoming order, and the first of several records with the same id wins. Rejected
// records don't count towards `kMaxModels`. A list with nothing acceptable is a failure, so a
// successful result is never empty.
base::Result<std::vector<DiscoveredModel>> finish_models(std::vector<DiscoveredModel> models) {
  std::vector<DiscoveredModel> accepted;
  std::set<std::string> seen;
  for (DiscoveredModel& model : models) {
    if (accepted.size() == kMaxModels) break;
    if (!agents::model_id_is_valid(model.id) || !seen.insert(model.id).second) continue;
    accepted.push_back(std::move(model));
  }
  if (accepted.empty()) return base::fail(std::string(kNoModels));
  return accepted;
}

base::Result<std::vector<DiscoveredModel>> parse_codex_cache(std::string_view text) {
  // The file is Codex's own; only the nesting depth is limited.
  auto parsed = base::parse_strict(text, {.max_depth = base::kDefaultJsonDepth, .allow_duplicate_keys = true});
  if (!parsed) return base::fail(fmt::format("codex model cache isn't JSON: {}", parsed.error()));
  if (!parsed->is_object() || !parsed->contains("models") || !(*parsed)["models"].is_array()) {
    return base::fail("codex model cache has no model list");
  }
  struct Keyed {
    std::int64_t key;
    DiscoveredModel model;
  };
  std::vector<Keyed> keyed;
  for (const base::Json& record : (*parsed)["models"]) {
    // Only entries marked "list" are offered; a missing or different visibility hides the model.
    if (!record.is_object() || text_member(record, "visibility") != "list") continue;
    auto slug = record.find("slug");
    if (slug == record.end() || !slug->is_string()) continue;
    DiscoveredModel model;
    model.id = slug->get<std::string>();
    model.label = spaced_gpt_label(clean_label(text_member(record, "display_name"), model.id));
    std::vector<std::string> names;
    auto levels = record.find("supported_reasoning_levels");
    if (levels != record.end() && levels->is_array()) {
      for (const base::Json& level : *levels) {
        std::string effort = text_member(level, "effort");
        // `text_member` would turn a missing effort into empty text, so the type is checked again
        // before the name is kept.
        if (level.is_object() && level.contains("effort") && level["effort"].is_string()) names.push_back(effort);
      }
    }
    model.efforts = effort_list(names);
    // A record without "input_modalities" is taken to accept images; one that has the member must
    // name "image" in it.
    model.vision = !record.contains("input_modalities") || array_holds_text(record, "input_modalities", "image");
    model.fast_tier = array_holds_text(record, "additional_speed_tiers", "fast");
    keyed.push_back({codex_priority(record), std::move(model)});
  }
  // Stable, so models of equal priority, including those without one, keep the file's order.
  // Sorting comes before `finish_models` so that its cap cuts off the models that sort last.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<DiscoveredModel> models;
  for (Keyed& k : keyed) models.push_back(std::move(k.model));
  return finish_models(std::move(models));
}

// Builds the label from the description: "Foo with big context \xc2\xb7 Slow" is cut at the dot,
// becomes "Foo (big context)" and then "Claude Foo (big context)". For the id "default" the same
// text ends as "Claude Default \xc2\xb7 Foo (big context)".
std::vector<DiscoveredModel> claude_models(const base::Json& models) {
  std::vector<DiscoveredModel> out;
  if (!models.is_array()) return out;
  for (const base::Json& element : models) {
    DiscoveredModel model;
    model.id = text_member(element, "value");
    std::vector<std::string> names;
    if (element.is_object() && element.contains("supportedEffortLevels") && element["supportedEffortLevels"].is_array()) {
      for (const base::Json& level : element["supportedEffortLevels"]) {
        if (level.is_string()) names.push_back(level.get<std::string>());
      }
    }
    model.efforts = effort_list(names);

    std::string description = text_member(element, "description");
    std::string_view base_text = description;
    if (auto dot = base_text.find(" \xc2\xb7 "); dot != std::string_view::npos) base_text = base_text.substr(0, dot);
    std::string label(base::trim(base_text));
    if (label.empty()) label = std::string(base::trim(text_member(element, "displayName")));
    if (auto with = label.find(" with "); with != std::string::npos) {
      // " with " is six bytes long, hence the offset; only its first occurrence is rewritten.
      label = fmt::format("{} ({})", label.substr(0, with), label.substr(with + 6));
    }
    if (!label.starts_with("Claude")) label = "Claude " + label;
    if (model.id == "default") {
      std::string_view rest = label;
      while (rest.starts_with("Claude ")) rest.remove_prefix(7);
      // `rest` looks into `label`; the new string is complete before the assignment replaces the
      // old text.
      label = fmt::format("Claude Default \xc2\xb7 {}", base::trim(rest));
    }
    model.label = clean_label(label, model.id);
    model.vision = true;
    model.is_default = model.id == "default";
    out.push_back(std::move(model));
  }
  return out;
}

// Expects lines of the form "id - label" and skips the others, such as headings. The split is at
// the first " - ", so a label may contain further ones.
std::vector<DiscoveredModel> parse_cursor_models(std::string_view output) {
  std::vector<DiscoveredModel> out;
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\n', start);
    std::string_view raw = output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end != std::string_view::npos && raw.ends_with('\r')) raw.remove_suffix(1);
    // Escapes go before trimming and splitting, since a colour code would otherwise become part of
    // the id. `line` points into this string, which must stay alive while it is used.
    const std::string stripped = strip_escapes(raw);
    std::string_view line = base::trim(stripped);
    if (auto dash = line.find(" - "); dash != std::string_view::npos) {
      std::string candidate(base::trim(line.substr(0, dash)));
      if (agents::model_id_is_valid(candidate)) {
        DiscoveredModel model;
        // The program's "auto" entry is its default and is stored as "cursor-auto"; other ids are
        // kept as printed.
        model.is_default = candidate == "auto";
        model.id = model.is_default ? "cursor-auto" : candidate;
        model.label = clean_label(line.substr(dash + 3), model.id);
        out.push_back(std::move(model));
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// The ids and their order come from the selected option's values; the map built here only supplies
// display names, and a value without one is labelled with its id.
base::Result<std::vector<DiscoveredModel>> antigravity_models(const base::Json& session_new_result) {
  agents::acp::ModelOption option = agents::acp::select_config_option(session_new_result);
  std::map<std::string, std::string> names;
  if (session_new_result.is_object() && session_new_result.contains("configOptions") &&
      session_new_result["configOptions"].is_array()) {
    for (const base::Json& entry : session_new_result["configOptions"]) {
      if (entry.is_object() && entry.contains("id") && entry["id"] == "model") {
        if (entry.contains("options")) agents::acp::flatten_config_options(entry["options"], names);
        break;
      }
    }
  }
  std::vector<DiscoveredModel> models;
  for (const std::string& value : option.values) {
    DiscoveredModel model;
    model.id = value;
    auto name = names.find(value);
    model.label = clean_label(name == names.end() ? value : name->second, value);
    // The session's current value marks the default; when the reply gives none, no model is
    // marked.
    model.is_default = option.current && *option.current == value;
    model.vision = true;
    models.push_back(std::move(model));
  }
  return finish_models(std::move(models));
}

}  // namespace agents::catalog
