/*
 * Makes the text decisions of enrichment without touching a file. Candidates lose the note's
 * namesakes, are ranked by shared words and go into the prompt; the reply is then read against a
 * candidate list and turned into field values. The prompt and the parser need the same list,
 * because a link is kept only when it names an entry of the list the parser gets.
 * enrichment_changes does not ask whether a field may be written, so its caller has to combine it
 * with writable_fields or field_is_writable.
 */
#include "organizer/note_enrichment.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "base/json.h"
#include "base/unicode.h"
#include "organizer/text_cuts.h"

namespace organizer {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The distinct runs of two or more ASCII letters or digits.
std::set<std::string, std::less<>> ascii_words(std::string_view text) {
  std::set<std::string, std::less<>> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_alnum(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && is_ascii_alnum(text[i])) ++i;
    // Single characters are dropped because they would turn up inside almost any name. A non-ASCII
    // byte ends a run, so "café 2024 a" gives "caf" and "2024".
    if (i - start >= 2) words.emplace(text.substr(start, i - start));
  }
  return words;
}

// The text between the reply's first "{" and last "}", inclusive.
std::optional<std::string_view> braced(std::string_view reply) {
  std::size_t open = reply.find('{');
  std::size_t close = reply.rfind('}');
  // The cut is greedy: prose around one object is shed, but a reply with two separate objects
  // yields both and the text between them, which then fails to parse. The order test covers a
  // reply such as "} {".
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  return reply.substr(open, close - open + 1);
}

// Takes off any number of brackets at both ends, so "[[Plan]]" and "[Plan" both become "Plan". The
// result is a view into the caller's text.
std::string_view strip_brackets(std::string_view text) {
  while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
  return text;
}

void sort_unique(std::vector<std::string>& items) {
  // std::unique removes only neighbouring equals, so the sort has to come first.
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

}  // namespace

std::string link_name_of(std::string_view rel) {
  std::size_t slash = rel.rfind('/');
  std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  while (name.ends_with(".md")) name.remove_suffix(3);
  return std::string(name);
}

void sort_linkable(std::vector<LinkableNote>& notes) {
  std::sort(notes.begin(), notes.end(), [](const LinkableNote& a, const LinkableNote& b) {
    return std::tie(a.path, a.name) < std::tie(b.path, b.name);
  });
}

std::vector<LinkableNote> candidates_for(std::span<const LinkableNote> linkable, std::string_view rel) {
  const std::string own = link_name_of(rel);
  std::vector<LinkableNote> out;
  for (const auto& note : linkable) {
    // Links are written by name alone, so a link to a namesake in another folder could not be told
    // from a link to the note itself.
    if (note.name != own) out.push_back(note);
  }
  return out;
}

std::vector<std::string> rank_note_candidates(std::string_view title, std::string_view body,
                                              std::span<const LinkableNote> candidates) {
  // The title stands first, so it survives the cut when the body is long. Lower-casing here and on
  // the candidate side is what makes the comparison ignore case.
  const std::string text = base::to_lower(first_chars(fmt::format("{} {}", title, body), kPromptBodyChars));
  const auto words = ascii_words(text);
  if (words.empty()) return {};
  struct Scored {
    unsigned score;
    // Points into `candidates`, so it holds only while the caller's list stays unchanged during
    // the call.
    const LinkableNote* note;
  };
  std::vector<Scored> scored;
  for (const auto& candidate : candidates) {
    const std::string stem = base::to_lower(candidate.name);
    std::size_t slash = candidate.path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : base::to_lower(std::string_view(candidate.path).substr(0, slash));
    unsigned score = 0;
    for (const auto& word : words) {
      // Matching is by substring, so "plan" also hits "planning", and the set makes a repeated
      // word count once. For a note with the words "plan" and "travel", wiki/travel/Plan trip.md
      // scores 3 + 2 = 5; a word found in both name and folder adds 5 by itself.
      if (stem.find(word) != std::string::npos) score += 3;
      if (folder.find(word) != std::string::npos) score += 2;
    }
    if (score > 0) scored.push_back({score, &candidate});
  }
  // Equal score and equal name keep the input order, which makes the ranking repeatable for the
  // same list. The limit is applied after sorting, so it cuts the weakest.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.note->name < b.note->name;
  });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < scored.size() && i < kMaxLinkCandidates; ++i) names.push_back(scored[i].note->name);
  return names;
}

std::string annotation_prompt(std::string_view title, std::string_view body,
                              std::span<const std::string> candidates) {
  std::string prompt =
      "You annotate notes in a personal knowledge base. Write a one-line summary, a few short lowercase topic tags, "
      "and pick genuinely related notes ONLY from the candidate list (an empty list is fine).\n";
  if (candidates.empty()) {
    prompt += "\nRelated-note candidates: none.\n";
  } else {
    prompt += "\nRelated-note candidates:\n";
    for (const auto& name : candidates) prompt += fmt::format("- {}\n", name);
  }
  prompt +=
      "\nAnswer with ONLY a JSON object, no prose:\n"
      "{\"summary\": \"<one line>\", \"tags\": [\"<tag>\", ...], \"links\": [\"<candidate>\", ...]}\n";
  // The body is cut before it is trimmed, so leading blanks use up part of the limit. The title
  // goes in uncut.
  prompt += fmt::format("\nNote title: {}\n\nNote body:\n{}\n", title,
                        base::trim(first_chars(body, kPromptBodyChars)));
  return prompt;
}

bool field_is_writable(std::string_view field, const FieldMap& fields, const FieldMap* last_fields) {
  auto found = fields.find(std::string(field));
  const std::string current = found == fields.end() ? std::string() : found->second;
  std::string_view trimmed = base::trim(current);
  if (trimmed.empty() || trimmed == "[]") return true;
  if (last_fields == nullptr) return false;
  auto last = last_fields->find(std::string(field));
  // Compared untrimmed and exactly, so a person's edit takes the field out of the organizer's
  // hands: after writing "[a, b]", finding "[a, b, c]" makes it unwritable.
  return last != last_fields->end() && last->second == current;
}

std::vector<std::string> writable_fields(const FieldMap& fields, const FieldMap* last_fields) {
  std::vector<std::string> out;
  for (std::string_view field : kEnrichmentFields) {
    if (field_is_writable(field, fields, last_fields)) out.emplace_back(field);
  }
  return out;
}

std::optional<AnnotationAnswer> parse_annotation_answer(std::string_view reply,
                                                        std::span<const std::string> candidates) {
  auto text = braced(reply);
  if (!text) return std::nullopt;
  base::Json value = base::Json::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  // One known key is enough, whatever its type: {"tags": 5} gives an empty answer, while {"other":
  // 1} counts as no answer.
  if (!value.contains("summary") && !value.contains("tags") && !value.contains("links")) return std::nullopt;

  AnnotationAnswer answer;
  if (auto it = value.find("summary"); it != value.end() && it->is_string()) {
    // Collapsing comes before the cut, so the limit counts the characters of the finished line.
    answer.summary = std::string(first_chars(one_line(it->get_ref<const std::string&>()), kSummaryChars));
  }
  if (auto it = value.find("tags"); it != value.end() && it->is_array()) {
    for (const auto& item : *it) {
      if (!item.is_string()) continue;
      std::string tag = base::to_lower(base::trim(item.get_ref<const std::string&>()));
      // Tags are later joined as "[a, b]", where a comma or bracket inside a tag would change how
      // the list reads.
      if (tag.empty() || tag.find_first_of(",[]") != std::string::npos || unfit_for_front_matter(tag)) continue;
      answer.tags.push_back(std::move(tag));
    }
    sort_unique(answer.tags);
  }
  if (auto it = value.find("links"); it != value.end() && it->is_array()) {
    for (const auto& item : *it) {
      if (!item.is_string()) continue;
      std::string_view link = strip_brackets(base::trim(item.get_ref<const std::string&>()));
      for (const auto& name : candidates) {
        // The first match ends the search even when its name is unfit, so of two names that differ
        // only in case the earlier one decides.
        if (base::ascii_iequals(link, name)) {
          // A file name can hold what a metadata line must not; such a note
          // is not linked rather than written half-broken.
          if (!unfit_for_front_matter(name)) answer.links.push_back(name);
          break;
        }
      }
    }
    sort_unique(answer.links);
  }
  return answer;
}

std::vector<std::pair<std::string, std::string>> enrichment_changes(const AnnotationAnswer& answer) {
  std::vector<std::pair<std::string, std::string>> changes;
  // An empty part yields no change at all, so an answer without tags leaves the existing tags line
  // alone instead of blanking it.
  if (!answer.summary.empty()) changes.emplace_back("summary", answer.summary);
  if (!answer.tags.empty()) changes.emplace_back("tags", fmt::format("[{}]", fmt::join(answer.tags, ", ")));
  if (!answer.links.empty()) {
    std::vector<std::string> links;
    for (const auto& name : answer.links) links.push_back(fmt::format("[[{}]]", name));
    changes.emplace_back("links", fmt::format("[{}]", fmt::join(links, ", ")));
  }
  return changes;
}

}  // namespace organizer
