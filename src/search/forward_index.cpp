/*
 * Keeps each note's words and their counts, and answers a query by walking all notes and ranking
 * the matches with BM25. ForwardIndex is the form in memory, filled by load and kept current with
 * set and remove; MappedForwardIndex reads the payload that serialize wrote directly from a mapped
 * cache file. Both hand scan a small view of themselves, so they match and rank alike. A document
 * id is the slot's number, and an empty id marks a free slot. Words are stored as vocabulary
 * numbers, so the table, the query's numbers and the vocabulary size passed to a search must
 * belong together.
 */
#include "search/forward_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "search/index_schema.h"
#include "search/index_state.h"

namespace search {

namespace {

// The engine's BM25 defaults.
constexpr double kK1 = 1.0;
constexpr double kB = 0.5;

// The scan and ranking, over either form of the table: `View` names each
// slot's id (empty for none), entries and length.
template <class View>
std::vector<std::string> scan(const View& view, const std::vector<std::vector<std::uint32_t>>& terms, std::size_t n,
                              std::size_t vocabulary_size) {
  // Each element of `terms` is a group of alternative word numbers. A note matches when every
  // group has at least one of its words, so an empty group matches nothing.
  const std::size_t k = terms.size();
  const std::size_t live = view.live();
  if (k == 0 || live == 0) return {};
  // One row of bits per term, 64 words to an element: word 130 is bit 2 of element 2. The rows are
  // indexed without a bounds check, so word numbers in the query and the table must be below the
  // vocabulary size.
  const std::size_t words = (vocabulary_size >> 6) + 1;
  std::vector<std::uint64_t> bits(k * words, 0);
  for (std::size_t j = 0; j < k; ++j) {
    for (std::uint32_t word : terms[j]) bits[j * words + (word >> 6)] |= std::uint64_t{1} << (word & 63);
  }

  std::vector<std::uint32_t> matched;  // document ids
  std::vector<std::uint32_t> counts;   // k per matched document
  std::vector<std::size_t> df(k, 0);
  std::vector<std::uint32_t> sum(k);
  const std::size_t slots = view.slots();
  for (std::uint32_t docid = 0; docid < slots; ++docid) {
    if (!view.has(docid)) continue;
    const auto entries = view.entries(docid);
    std::fill(sum.begin(), sum.end(), 0);
    if (k == 1) {
      // The common single term, without branches: most words miss.
      std::uint32_t total = 0;
      for (std::uint32_t entry : entries) {
        const std::uint32_t word = entry >> 8;
        // An entry holds the word's number above its low eight bits and the count in them: 1283 is
        // word 5 seen 3 times. `hit` is 0 or 1, so a miss adds nothing.
        const std::uint32_t hit = static_cast<std::uint32_t>(bits[word >> 6] >> (word & 63)) & 1u;
        total += hit * (entry & 0xFF);
      }
      sum[0] = total;
    } else {
      for (std::uint32_t entry : entries) {
        const std::uint32_t word = entry >> 8;
        const std::uint64_t* row = bits.data() + (word >> 6);
        const std::uint64_t mask = std::uint64_t{1} << (word & 63);
        // Adding `words` moves to the same element in the next term's row, so the entry is tested
        // against each term in turn.
        for (std::size_t j = 0; j < k; ++j, row += words) {
          if (*row & mask) sum[j] += entry & 0xFF;
        }
      }
    }
    bool all = true;
    for (std::size_t j = 0; j < k; ++j) {
      if (sum[j] > 0) {
        // Counted before the note is known to match in full, because a term's rarity is judged
        // over all notes holding it, not just the matches.
        ++df[j];
      } else {
        all = false;
      }
    }
    if (!all) continue;
    matched.push_back(docid);
    counts.insert(counts.end(), sum.begin(), sum.end());
  }

  const double docs = static_cast<double>(live);
  // `live` is not zero here. The floor of 1 keeps the later division by the average sound when no
  // note has any words.
  const double average = std::max(1.0, static_cast<double>(view.total_length()) / docs);
  std::vector<double> idf(k);
  for (std::size_t j = 0; j < k; ++j) {
    const double d = static_cast<double>(df[j]);
    // The added 1 keeps the weight positive even for a term found in every note. With 10 notes and
    // 2 holding the term it is ln(1 + 8.5 / 2.5), about 1.48.
    idf[j] = std::log(1.0 + (docs - d + 0.5) / (d + 0.5));
  }
  std::vector<std::pair<double, std::uint32_t>> scored;
  scored.reserve(matched.size());
  for (std::size_t m = 0; m < matched.size(); ++m) {
    // A note of average length gets a norm of 1, so a count of 1 weighs 1 and a count of 3 weighs
    // 3 * 2 / 4 = 1.5; longer notes get a larger norm and score less for the same count.
    const double norm = kK1 * ((1 - kB) + kB * view.length(matched[m]) / average);
    double score = 0;
    for (std::size_t j = 0; j < k; ++j) {
      const double f = counts[m * k + j];
      score += idf[j] * f * (kK1 + 1) / (f + norm);
    }
    scored.emplace_back(score, matched[m]);
  }
  // Asking for 0 results is treated as asking for 1, and the sort below never runs past the
  // matches there are.
  const std::size_t wanted = std::min(std::max<std::size_t>(n, 1), scored.size());
  // Equal scores fall back to the lower document id, which makes the order repeatable.
  auto better = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(wanted), scored.end(), better);
  std::vector<std::string> ids;
  ids.reserve(wanted);
  // The ids are copied into strings, so the results outlive the table or mapping they came from.
  for (std::size_t i = 0; i < wanted; ++i) ids.emplace_back(view.id(scored[i].second));
  return ids;
}

}  // namespace

// Gives scan the mapped table's arrays. Each slot's entries and id run from its own start to the
// next slot's, which is why the start arrays have one element more than there are slots.
struct MappedView {
  const MappedForwardIndex& table;
  std::size_t live() const { return table.live_; }
  std::uint64_t total_length() const { return table.total_length_; }
  std::size_t slots() const { return table.slots_; }
  bool has(std::uint32_t docid) const { return table.id_offsets_[docid + 1] > table.id_offsets_[docid]; }
  std::span<const std::uint32_t> entries(std::uint32_t docid) const {
    return {table.entries_ + table.offsets_[docid], table.entries_ + table.offsets_[docid + 1]};
  }
  double length(std::uint32_t docid) const { return table.lengths_[docid]; }
  std::string_view id(std::uint32_t docid) const {
    return {table.ids_ + table.id_offsets_[docid], table.ids_ + table.id_offsets_[docid + 1]};
  }
};

void ForwardIndex::reset() {
  docs_.clear();
  docs_.shrink_to_fit();
  total_length_ = 0;
  live_ = 0;
  ready_ = false;
}

// Rebuilds the table from the whole database. With too many words to number within an entry it
// returns early, leaving the table empty and `ready_` false.
void ForwardIndex::load(const Xapian::Database& reader, const Vocabulary& vocabulary) {
  reset();
  if (vocabulary.size() >= kMaxWords) return;
  // One slot more than the last id, so that an id indexes its slot directly; Xapian numbers
  // documents from 1, which leaves slot 0 free.
  docs_.resize(static_cast<std::size_t>(reader.get_lastdocid()) + 1);
  Words words;
  for (auto it = reader.postlist_begin(""); it != reader.postlist_end(""); ++it) {
    const Xapian::docid docid = *it;
    words.clear();
    for (auto term = reader.termlist_begin(docid); term != reader.termlist_end(docid); ++term) {
      words.emplace_back(*term, term.get_wdf());
    }
    set(docid, stored_id(reader.get_document(docid)), words, vocabulary);
  }
  // Set last: Xapian reports errors by throwing, and a load cut short must not pass for a complete
  // table.
  ready_ = true;
}

ForwardIndex::Encoded ForwardIndex::encode(const Words& words, const Vocabulary& vocabulary) {
  Encoded out;
  out.entries.reserve(words.size());
  for (const auto& [word, count] : words) {
    if (!is_word_term(word)) continue;
    // The length takes the full count before the vocabulary lookup and the cap, so words that get
    // no entry still count towards it.
    out.length += count;
    auto index = vocabulary.find(word);
    if (!index || *index >= kMaxWords) continue;
    out.entries.push_back(*index << 8 | std::min<std::uint32_t>(count, kMaxCount));
  }
  out.entries.shrink_to_fit();
  return out;
}

void ForwardIndex::set(Xapian::docid docid, std::string id, const Words& words, const Vocabulary& vocabulary) {
  set_encoded(docid, std::move(id), encode(words, vocabulary));
}

void ForwardIndex::set_encoded(Xapian::docid docid, std::string id, Encoded encoded) {
  // Clearing the slot first takes the old note out of the totals, so replacing a note does not
  // count it twice. With an empty id the call amounts to a removal.
  remove(docid);
  if (id.empty()) return;
  if (docs_.size() <= docid) docs_.resize(static_cast<std::size_t>(docid) + 1);
  Doc& doc = docs_[docid];
  doc.id = std::move(id);
  doc.entries = std::move(encoded.entries);
  doc.length = encoded.length;
  total_length_ += doc.length;
  ++live_;
}

void ForwardIndex::remove(Xapian::docid docid) {
  // A free slot is left alone, so removing the same note twice does not lower the totals again.
  if (docid >= docs_.size() || docs_[docid].id.empty()) return;
  Doc& doc = docs_[docid];
  total_length_ -= doc.length;
  --live_;
  doc = Doc{};
}

std::vector<std::string> ForwardIndex::search(const std::vector<std::vector<std::uint32_t>>& terms, std::size_t n,
                                              std::size_t vocabulary_size) const {
  struct View {
    const ForwardIndex& table;
    std::size_t live() const { return table.live_; }
    std::uint64_t total_length() const { return table.total_length_; }
    std::size_t slots() const { return table.docs_.size(); }
    bool has(std::uint32_t docid) const { return !table.docs_[docid].id.empty(); }
    std::span<const std::uint32_t> entries(std::uint32_t docid) const { return table.docs_[docid].entries; }
    double length(std::uint32_t docid) const { return table.docs_[docid].length; }
    std::string_view id(std::uint32_t docid) const { return table.docs_[docid].id; }
  };
  return scan(View{*this}, terms, n, vocabulary_size);
}

// The payload: six counts (vocabulary size, slots, live notes, summed
// lengths, entries, id bytes), then the slots' entry starts (slots + 1),
// lengths (slots) and id starts (slots + 1), the entries, and the ids' bytes.
// A slot without an id holds no note.
std::optional<std::string> ForwardIndex::serialize(std::size_t vocabulary_size) const {
  std::uint64_t entries = 0;
  std::uint64_t id_bytes = 0;
  for (const Doc& doc : docs_) {
    entries += doc.entries.size();
    id_bytes += doc.id.size();
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Starts are stored as 32-bit numbers, so a table whose totals do not fit is not saved at all.
  if (entries > kMax || id_bytes > kMax || docs_.size() >= kMax) return std::nullopt;
  using cache_bytes::put;
  std::string out;
  // Two slots, 3 entries and 5 id bytes take 48 + (6 + 2 + 3) * 4 + 5 = 97 bytes; read demands
  // exactly this size.
  out.reserve(48 + (docs_.size() * 3 + 2 + entries) * 4 + id_bytes);
  for (std::uint64_t count : {std::uint64_t{vocabulary_size}, std::uint64_t{docs_.size()}, std::uint64_t{live_},
                              total_length_, entries, id_bytes}) {
    put(out, count);
  }
  std::uint32_t at = 0;
  for (const Doc& doc : docs_) {
    put(out, at);
    at += static_cast<std::uint32_t>(doc.entries.size());
  }
  // The closing total ends the last slot's range.
  put(out, at);
  for (const Doc& doc : docs_) put(out, doc.length);
  at = 0;
  for (const Doc& doc : docs_) {
    put(out, at);
    at += static_cast<std::uint32_t>(doc.id.size());
  }
  put(out, at);
  for (const Doc& doc : docs_) {
    out.append(reinterpret_cast<const char*>(doc.entries.data()), doc.entries.size() * sizeof(std::uint32_t));
  }
  // The ids come last because their bytes need not fill whole 32-bit numbers, which would misalign
  // anything after them.
  for (const Doc& doc : docs_) out += doc.id;
  return out;
}

std::optional<MappedForwardIndex> MappedForwardIndex::read(CacheFile file, std::size_t vocabulary_size) {
  using cache_bytes::get;
  const std::string_view bytes = file.payload;
  if (bytes.size() < 48) return std::nullopt;
  std::uint64_t count[6];
  for (int i = 0; i < 6; ++i) count[i] = get<std::uint64_t>(bytes.data() + 8 * i);
  const auto [words, slots, live, total, entries, id_bytes] = count;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  // These limits also keep the size computed below from overflowing 64 bits. A different
  // vocabulary size means the stored word numbers may name other words.
  if (words != vocabulary_size || slots >= kMax || entries > kMax || id_bytes > kMax || live > slots) {
    return std::nullopt;
  }
  if (bytes.size() != 48 + (slots * 3 + 2 + entries) * 4 + id_bytes) return std::nullopt;
  MappedForwardIndex table;
  const auto* numbers = reinterpret_cast<const std::uint32_t*>(bytes.data() + 48);
  // With 2 slots the lengths begin at number 3, the id starts at 5 and the entries at 8, in the
  // order serialize wrote them.
  table.offsets_ = numbers;
  table.lengths_ = numbers + slots + 1;
  table.id_offsets_ = numbers + 2 * slots + 1;
  table.entries_ = numbers + 3 * slots + 2;
  table.ids_ = reinterpret_cast<const char*>(table.entries_ + entries);
  // Starts must rise to their totals, and the notes with an id be `live`:
  // then no scan reads outside the file.
  std::size_t named = 0;
  for (std::size_t i = 0; i < slots; ++i) {
    if (table.offsets_[i] > table.offsets_[i + 1] || table.id_offsets_[i] > table.id_offsets_[i + 1]) {
      return std::nullopt;
    }
    named += table.id_offsets_[i + 1] > table.id_offsets_[i] ? 1 : 0;
  }
  if (table.offsets_[0] != 0 || table.offsets_[slots] != entries || table.id_offsets_[0] != 0 ||
      table.id_offsets_[slots] != id_bytes || named != live) {
    return std::nullopt;
  }
  // scan uses these numbers to index its bit rows unchecked, so one out of range rejects the file.
  for (std::uint64_t i = 0; i < entries; ++i) {
    if ((table.entries_[i] >> 8) >= words) return std::nullopt;
  }
  table.slots_ = slots;
  table.live_ = live;
  table.total_length_ = total;
  // The pointers above lead into the mapping, so the table takes the file over to keep it open as
  // long as they are used.
  table.file_ = std::move(file);
  return table;
}

std::vector<std::string> MappedForwardIndex::search(const std::vector<std::vector<std::uint32_t>>& terms,
                                                    std::size_t n, std::size_t vocabulary_size) const {
  return scan(MappedView{*this}, terms, n, vocabulary_size);
}

}  // namespace search
