#include "store/raw_frontmatter.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sys_error.h"
#include "base/unicode.h"
#include "store/front_matter.h"
#include "store/store_edit.h"
#include "store/notes.h"
#include "store/paths.h"
#include "store/revision.h"
#include "store/secret_shape.h"

namespace store {
namespace {

// The keys whose stored lines no raw edit may change, in the order in which
// lines the block leaves out are put back.
constexpr std::array<std::string_view, 5> kCarriedKeys = {"id", "created", "owner", "local_ai_allowed", "view_tag"};

bool is_fence(std::string_view line) { return base::trim(line) == "---"; }

bool blank(std::string_view line) { return base::trim(line).empty(); }

bool has_key(std::string_view line, std::string_view key) { return frontmatter_line_key(line) == key; }

// A note text split at its block: whether it has one, the lines between the
// two fences, and the body after the closing fence's line break.
struct SplitNote {
  bool has_block = false;
  std::vector<std::string_view> lines;
  std::string_view body;
};

SplitNote split_note(std::string_view text) {
  ParsedNote parsed = parse_frontmatter(text);
  if (!parsed.frontmatter) return {false, {}, text};
  std::vector<std::string_view> lines = split_lines(text.substr(0, text.size() - parsed.body.size()));
  // The first and the last line are the fences.
  lines.erase(lines.begin());
  lines.pop_back();
  return {true, std::move(lines), parsed.body};
}

// The block argument's own lines: blank ends dropped, then an opening fence
// and, only together with it, a closing one.
base::Result<std::vector<std::string>> block_lines(std::string_view block) {
  std::vector<std::string_view> lines = split_lines(block);
  std::size_t first = 0;
  std::size_t end = lines.size();
  while (first < end && blank(lines[first])) ++first;
  while (end > first && blank(lines[end - 1])) --end;
  if (first < end && is_fence(lines[first])) {
    ++first;
    if (first < end && is_fence(lines[end - 1])) --end;
  }
  std::vector<std::string> out;
  for (std::size_t i = first; i < end; ++i) {
    if (is_fence(lines[i])) return base::fail("the metadata block can't contain a bare --- line");
    out.emplace_back(lines[i]);
  }
  return out;
}

}  // namespace

bool raw_block_secure(std::string_view text) {
  for (std::string_view line : split_note(text).lines) {
    if (frontmatter_secure(line).value_or(false)) return true;
  }
  return false;
}

base::Result<std::string> replace_raw_frontmatter(std::string_view current, std::string_view block) {
  SplitNote old = split_note(current);
  auto fresh = block_lines(block);
  if (!fresh) return base::fail(std::move(fresh.error()));
  std::vector<std::string>& lines = *fresh;

  std::vector<std::string> set_aside;
  for (std::string_view key : kCarriedKeys) {
    std::optional<std::string_view> stored;
    for (std::string_view line : old.lines) {
      if (has_key(line, key)) {
        stored = line;
        break;
      }
    }
    std::vector<std::string> kept;
    bool seen = false;
    for (std::string& line : lines) {
      if (!has_key(line, key)) {
        kept.push_back(std::move(line));
        continue;
      }
      // The first line of the key takes the stored line's place; the
      // others, and every line of a key the note does not have, go.
      if (!seen && stored) kept.emplace_back(*stored);
      seen = true;
    }
    lines = std::move(kept);
    if (!seen && stored) set_aside.emplace_back(*stored);
  }
  lines.insert(lines.begin(), set_aside.begin(), set_aside.end());

  if (lines.empty()) return std::string(old.has_block ? old.body : current);
  std::string out = "---\n";
  for (const std::string& line : lines) {
    out += line;
    out += '\n';
  }
  out += "---\n";
  out += old.body;
  return out;
}

base::Result<TextRevision> read_raw_frontmatter(CorpusState& state, std::string_view wire_id) {
  return with_wire_item(
      state, wire_id, [](CorpusStore& store, const std::string&, const std::string& item) -> base::Result<TextRevision> {
        auto rel = store.resolve_note_rel(item);
        if (!rel) return base::fail(std::move(rel.error()));
        auto abs = resolve_in_root(store.root(), *rel);
        if (!abs) return base::fail(std::move(abs.error()));
        auto bytes = platform::files::read_file_bytes(*abs);
        if (!bytes) return base::fail(base::system_error_text(bytes.error()));
        if (!base::is_valid_utf8(*bytes)) return base::fail(std::string(kNotUtf8Text));
        ParsedNote parsed = parse_frontmatter(*bytes);
        TextRevision out;
        // The body is the text's tail, so the block is everything before it.
        if (parsed.frontmatter) out.text = bytes->substr(0, bytes->size() - parsed.body.size());
        out.revision = revision_of(*bytes);
        return out;
      });
}

base::Result<std::string> write_raw_frontmatter(CorpusState& state, std::string_view wire_id, std::string_view block,
                                                std::string_view expected_revision) {
  return with_wire_item(
      state, wire_id,
      [&](CorpusStore& store, const std::string&, const std::string& item) -> base::Result<std::string> {
        auto rel = store.resolve_note_rel(item);
        if (!rel) return base::fail(std::move(rel.error()));
        if (auto writable = store.ensure_writable(*rel); !writable) return base::fail(std::move(writable.error()));
        std::string revision;
        bool was_secure = false;
        bool now_secure = false;
        auto apply = [&](Found& found) -> base::Outcome<Change> {
          const std::string& current = *found;
          auto next = replace_raw_frontmatter(current, block);
          if (!next) return base::fail(std::move(next.error()));
          if (*next == current) {
            revision = revision_of(current);
            return Change::keep();
          }
          was_secure = raw_block_secure(current);
          now_secure = raw_block_secure(*next);
          if (was_secure && !now_secure && store::secret::contains_secret_shape(split_note(*next).body)) {
            return base::fail(
                std::string("Remove the detected secret from the note before removing secure protection"));
          }
          revision = revision_of(*next);
          return Change::replace(std::move(*next));
        };
        auto edited = edit_file(store, *rel,
                                {.utf8 = std::string(kNotUtf8Text),
                                 .expected_revision = std::string(expected_revision),
                                 .apply = apply,
                                 .suppress = true});
        if (!edited) return base::fail(std::move(edited.error().sentence));
        // The note's lock file is still held (by `edited`) while .gitignore
        // follows its new state. Every write of a secure note lists it again,
        // so an entry that failed once is retried by the next write rather
        // than leaving the note tracked; the failure is the answer meanwhile.
        if (now_secure) {
          if (auto listed = store.notes().gitignore_add(*rel); !listed) return base::fail(std::move(listed.error()));
        } else if (was_secure && !now_secure) {
          if (auto unlisted = store.notes().gitignore_remove(*rel); !unlisted) {
            return base::fail(std::move(unlisted.error()));
          }
        }
        return revision;
      });
}

}  // namespace store
