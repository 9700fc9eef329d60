#pragma once
// Enrichment: the three front-matter fields the organizer keeps for a note —
// a one-line `summary`, lower-case topic `tags` and `links` to related notes
// of the same vault — asked of the model once per note body.
//
// This header holds the decisions that need no vault: which related notes to
// offer (a word-overlap ranking), the prompt, which fields are still the
// organizer's to write, the reading of the model's answer, and the values
// written. The write itself is enrichment_write.h.
//
// Every value written into a note's metadata block is one line without
// control characters: the summary is collapsed to one line, and a tag or a
// related note whose name carries such a character is dropped.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace organizer {

// Front-matter values (or values the organizer last wrote) by field name.
using FieldMap = std::map<std::string, std::string>;

// The enrichment fields, in the order they are judged and written.
inline constexpr std::array<std::string_view, 3> kEnrichmentFields = {"summary", "tags", "links"};

inline constexpr std::size_t kPromptBodyChars = 4000;
inline constexpr std::size_t kSummaryChars = 240;
inline constexpr std::size_t kMaxLinkCandidates = 8;

// A note that may be offered as related: its vault-relative path and its
// link name (the file name without every trailing ".md").
struct LinkableNote {
  std::string path;
  std::string name;
  bool operator==(const LinkableNote&) const = default;
};

// "wiki/a/Plan.md.md" -> "Plan".
std::string link_name_of(std::string_view rel);

// Orders a linkable list by path, then name (byte order), as the pass keeps it.
void sort_linkable(std::vector<LinkableNote>& notes);

// The linkable notes offered for one note: every entry whose link name is
// the note's own is left out, not only the note itself.
std::vector<LinkableNote> candidates_for(std::span<const LinkableNote> linkable, std::string_view rel);

// At most eight link names, best first: each candidate scores 3 for every
// word of the note (runs of two or more ASCII letters or digits in the
// lower-cased title and body, first 4000 characters) found in its name and 2
// for every word found in its folder; zero scores are dropped; ties go by
// name.
std::vector<std::string> rank_note_candidates(std::string_view title, std::string_view body,
                                              std::span<const LinkableNote> candidates);

// The annotation prompt for a note and its ranked candidates.
std::string annotation_prompt(std::string_view title, std::string_view body,
                              std::span<const std::string> candidates);

// Which of "summary", "tags", "links" the organizer may write: a field that
// is absent, blank or "[]", or that still holds exactly what the organizer
// last wrote there (`last_fields`, none when the note has no state).
// `fields` are the note's front-matter values by key.
std::vector<std::string> writable_fields(const FieldMap& fields,
                                         const FieldMap* last_fields);

// Whether one field is still the organizer's to write, by the same rule.
bool field_is_writable(std::string_view field, const FieldMap& fields,
                       const FieldMap* last_fields);

struct AnnotationAnswer {
  std::string summary;              // one line, at most 240 characters; may be empty
  std::vector<std::string> tags;    // sorted, unique
  std::vector<std::string> links;   // candidate names, sorted, unique
  bool operator==(const AnnotationAnswer&) const = default;
};

// Reads the model's reply from its first "{" to its last "}": nothing when
// that is no JSON object holding "summary", "tags" or "links". Tags are
// trimmed and lower-cased, and dropped when empty or holding ",", "[", "]" or
// a control character; links count only when they name a candidate (ASCII
// case ignored, brackets stripped) and take the candidate's spelling.
std::optional<AnnotationAnswer> parse_annotation_answer(std::string_view reply,
                                                        std::span<const std::string> candidates);

// The values the answer would write, in field order: a non-empty summary,
// "[a, b]" for tags, "[[[A]], [[B]]]" for links.
std::vector<std::pair<std::string, std::string>> enrichment_changes(const AnnotationAnswer& answer);

}  // namespace organizer
