#pragma once
// An in-memory copy of which words each indexed note holds, for queries whose
// terms stand for thousands of indexed words (a one- or two-letter term is
// contained in tens of thousands). Handing such a synonym to the engine opens
// one posting list per word; scanning this table instead costs one pass over
// all notes' distinct words, whatever the expansion.
//
// It finds exactly the notes the engine would (every term must match one of
// its words) and ranks them by BM25 over each term's summed word counts, as
// the engine scores a synonym. It is loaded from the index on first use and
// kept current by the sync passes that follow.
#include <xapian.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "search/vocabulary.h"

namespace search_index {

class ForwardIndex {
 public:
  // Word counts above this are counted as this (one byte per entry).
  static constexpr std::uint32_t kMaxCount = 255;
  // Word indexes must fit the other three bytes.
  static constexpr std::size_t kMaxWords = std::size_t{1} << 24;

  bool ready() const { return ready_; }
  void reset();

  // Reads every document's words from the reader. Throws Xapian::Error.
  void load(const Xapian::Database& reader, const Vocabulary& vocabulary);

  using Words = std::vector<std::pair<std::string, Xapian::termcount>>;
  void set(Xapian::docid docid, std::string id, const Words& words, const Vocabulary& vocabulary);

  // One note's words in the table's own form; `encode` only reads, so many
  // notes can be encoded at once on several threads.
  struct Encoded {
    std::vector<std::uint32_t> entries;  // word index << 8 | count
    std::uint32_t length = 0;            // all word counts summed
  };
  static Encoded encode(const Words& words, const Vocabulary& vocabulary);
  void set_encoded(Xapian::docid docid, std::string id, Encoded encoded);
  // Marks a table filled through set/set_encoded (rather than `load`) as
  // complete.
  void mark_ready() { ready_ = true; }
  void remove(Xapian::docid docid);

  // Ids of the notes that hold, for every term, one of its words (indexes
  // into the vocabulary, ascending), best first, at most max(n, 1).
  std::vector<std::string> search(const std::vector<std::vector<std::uint32_t>>& terms, std::size_t n,
                                  std::size_t vocabulary_size) const;

 private:
  struct Doc {
    std::string id;
    std::vector<std::uint32_t> entries;  // word index << 8 | count
    std::uint32_t length = 0;            // all word counts summed
  };
  std::vector<Doc> docs_;  // by engine document id
  std::uint64_t total_length_ = 0;
  std::size_t live_ = 0;
  bool ready_ = false;
};

}  // namespace search_index
