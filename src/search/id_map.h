#pragma once
// Every note of the index with its content hash and engine document number,
// kept in a cache file (cache_file.h) of fixed records sorted by id, an
// index of them by document number and one area of id bytes. Opening an
// index maps it instead of decoding the id → hash record into a table; the
// table is only made when a sync needs it, and the hits of a query take
// their ids from the records instead of from each document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/cache_file.h"

namespace search {

inline constexpr std::string_view kIdMapFile = "velkin-cache-ids.bin";
inline constexpr std::string_view kIdMapMagic = "VIDS";
inline constexpr std::uint32_t kIdMapVersion = 1;

class IdMap {
 public:
  struct Entry {
    std::string_view id;
    std::uint64_t hash = 0;
    std::uint32_t docid = 0;
  };
  // The payload for `entries` (ids all different, document numbers all
  // different and non-zero); sorts them.
  static std::string encode(std::vector<Entry> entries);
  // The map in a cache file's payload; none when its bounds, order or
  // numbers do not hold.
  static std::optional<IdMap> read(CacheFile file);

  std::size_t size() const { return count_; }
  // The id of a document number, when the map holds it.
  std::optional<std::string_view> id_of(std::uint32_t docid) const;
  Entry at(std::size_t record) const;

 private:
  explicit IdMap(CacheFile file) : file_(std::move(file)) {}
  CacheFile file_;
  std::size_t count_ = 0;
  const char* records_ = nullptr;
  const char* by_docid_ = nullptr;
  std::string_view strings_;
};

}  // namespace search
