#pragma once
// The index's word terms, kept in memory so a query term can be expanded to
// the indexed terms it stands for: every term that contains it, and (for
// longer terms) every term within one edit of it.
//
// Terms are appended as documents are indexed; terms whose documents went
// away stay until the next full load, which is harmless (they match nothing)
// and is triggered once enough documents were replaced or removed.
#include <cstdint>
#include <string>
#include <string_view>
#include <optional>
#include <unordered_map>
#include <vector>

namespace search {

class Vocabulary {
 public:
  void clear();
  // Adds a term unless it is present already.
  void add(std::string_view term);
  // Adds a term known to be absent (as each term of the engine's list of all
  // terms is): no look-up is made, and none is prepared for later.
  void add_new(std::string_view term);
  bool contains(std::string_view term) const;
  // The term's index, when present.
  std::optional<std::uint32_t> find(const std::string& term) const;
  std::size_t size() const { return entries_.size(); }

  // Documents replaced or removed since the last full load.
  std::size_t stale() const { return stale_; }
  void mark_stale(std::size_t count) { stale_ += count; }

  // Indexes (into the vocabulary, ascending) of the terms that contain
  // `needle` as a substring.
  void containing(std::string_view needle, std::vector<std::uint32_t>& out) const;
  // Indexes of the terms within Damerau distance 1 of `needle` (counted in
  // code points; one transposition of neighbours is one edit).
  void within_one_edit(std::string_view needle, std::vector<std::uint32_t>& out) const;

  std::string_view term(std::uint32_t index) const;

  // The terms in the form `restore` takes back: a count, the entries and
  // the buffer, as the code holds them.
  std::string serialize() const;
  // Replaces the contents with a serialized vocabulary; false (and an empty
  // vocabulary) when the bytes are not one.
  bool restore(std::string_view bytes);

 private:
  // Fills `present_` when it is needed and was not kept up (after
  // `add_new` or `restore`): a query that only reads never pays for it.
  void ensure_present() const;

  struct Entry {
    std::uint32_t offset;
    std::uint16_t bytes;
    std::uint16_t code_points;
    bool ascii;
  };
  // Every term followed by a NUL byte, in insertion order, so a substring
  // search is one pass of memmem over one buffer.
  std::string buffer_;
  std::vector<Entry> entries_;
  // Entries by code-point length, for the edit-distance scan, each with its
  // first two and last two bytes packed into one number: one edit of a word
  // of four or more code points keeps its first two, its last two, or its
  // first and last bytes, so most words are passed over on that number.
  struct LengthBucket {
    std::vector<std::uint32_t> index;
    std::vector<std::uint32_t> ends;
  };
  std::vector<LengthBucket> by_length_;
  void file_by_length(std::uint32_t index);
  mutable std::unordered_map<std::string, std::uint32_t> present_;
  mutable bool present_complete_ = true;
  std::size_t stale_ = 0;
};

// Damerau (optimal string alignment) distance of at most one.
bool within_one_edit(std::u32string_view a, std::u32string_view b);
bool within_one_edit(std::string_view a, std::string_view b);

}  // namespace search
