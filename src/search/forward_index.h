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
//
// Loading it reads every document from the engine, which a one-shot process
// cannot afford; so a loaded table is also saved as a cache file whose word
// indexes are those of the vocabulary of the same commit, and such a process
// scans the file through its mapping instead (`MappedForwardIndex`).
#include <xapian.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/cache_file.h"
#include "search/vocabulary.h"

namespace search {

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

  // The table as the cache file's payload, for a vocabulary of
  // `vocabulary_size` words; none when it does not fit the file's layout.
  std::optional<std::string> serialize(std::size_t vocabulary_size) const;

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

inline constexpr std::string_view kForwardFile = "velkin-cache-forward.bin";
inline constexpr std::string_view kForwardMagic = "VFWD";
inline constexpr std::uint32_t kForwardVersion = 1;

// A saved table read in place: the same scan and the same answers as the
// table it was saved from.
class MappedForwardIndex {
 public:
  // None when the payload is not a whole table for a vocabulary of
  // `vocabulary_size` words.
  static std::optional<MappedForwardIndex> read(CacheFile file, std::size_t vocabulary_size);

  std::vector<std::string> search(const std::vector<std::vector<std::uint32_t>>& terms, std::size_t n,
                                  std::size_t vocabulary_size) const;

 private:
  CacheFile file_;
  std::size_t slots_ = 0;
  std::size_t live_ = 0;
  std::uint64_t total_length_ = 0;
  const std::uint32_t* offsets_ = nullptr;     // slots + 1 entry starts
  const std::uint32_t* lengths_ = nullptr;     // slots word-count sums
  const std::uint32_t* id_offsets_ = nullptr;  // slots + 1 id starts
  const std::uint32_t* entries_ = nullptr;
  const char* ids_ = nullptr;
  friend struct MappedView;
};

}  // namespace search
