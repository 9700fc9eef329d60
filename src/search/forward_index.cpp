#include "search/forward_index.h"

#include <algorithm>
#include <cmath>

#include "search/index_schema.h"
#include "search/index_state.h"

namespace search_index {

namespace {

// The engine's BM25 defaults.
constexpr double kK1 = 1.0;
constexpr double kB = 0.5;

}  // namespace

void ForwardIndex::reset() {
  docs_.clear();
  docs_.shrink_to_fit();
  total_length_ = 0;
  live_ = 0;
  ready_ = false;
}

void ForwardIndex::load(const Xapian::Database& reader, const Vocabulary& vocabulary) {
  reset();
  if (vocabulary.size() >= kMaxWords) return;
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
  ready_ = true;
}

ForwardIndex::Encoded ForwardIndex::encode(const Words& words, const Vocabulary& vocabulary) {
  Encoded out;
  out.entries.reserve(words.size());
  for (const auto& [word, count] : words) {
    if (!is_word_term(word)) continue;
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
  if (docid >= docs_.size() || docs_[docid].id.empty()) return;
  Doc& doc = docs_[docid];
  total_length_ -= doc.length;
  --live_;
  doc = Doc{};
}

std::vector<std::string> ForwardIndex::search(const std::vector<std::vector<std::uint32_t>>& terms, std::size_t n,
                                              std::size_t vocabulary_size) const {
  const std::size_t k = terms.size();
  if (k == 0 || live_ == 0) return {};
  const std::size_t words = (vocabulary_size >> 6) + 1;
  std::vector<std::uint64_t> bits(k * words, 0);
  for (std::size_t j = 0; j < k; ++j) {
    for (std::uint32_t word : terms[j]) bits[j * words + (word >> 6)] |= std::uint64_t{1} << (word & 63);
  }

  std::vector<std::uint32_t> matched;  // document ids
  std::vector<std::uint32_t> counts;   // k per matched document
  std::vector<std::size_t> df(k, 0);
  std::vector<std::uint32_t> sum(k);
  for (std::uint32_t docid = 0; docid < docs_.size(); ++docid) {
    const Doc& doc = docs_[docid];
    if (doc.id.empty()) continue;
    std::fill(sum.begin(), sum.end(), 0);
    if (k == 1) {
      // The common single term, without branches: most words miss.
      std::uint32_t total = 0;
      for (std::uint32_t entry : doc.entries) {
        const std::uint32_t word = entry >> 8;
        const std::uint32_t hit = static_cast<std::uint32_t>(bits[word >> 6] >> (word & 63)) & 1u;
        total += hit * (entry & 0xFF);
      }
      sum[0] = total;
    } else {
      for (std::uint32_t entry : doc.entries) {
        const std::uint32_t word = entry >> 8;
        const std::uint64_t* row = bits.data() + (word >> 6);
        const std::uint64_t mask = std::uint64_t{1} << (word & 63);
        for (std::size_t j = 0; j < k; ++j, row += words) {
          if (*row & mask) sum[j] += entry & 0xFF;
        }
      }
    }
    bool all = true;
    for (std::size_t j = 0; j < k; ++j) {
      if (sum[j] > 0) {
        ++df[j];
      } else {
        all = false;
      }
    }
    if (!all) continue;
    matched.push_back(docid);
    counts.insert(counts.end(), sum.begin(), sum.end());
  }

  const double docs = static_cast<double>(live_);
  const double average = std::max(1.0, static_cast<double>(total_length_) / docs);
  std::vector<double> idf(k);
  for (std::size_t j = 0; j < k; ++j) {
    const double d = static_cast<double>(df[j]);
    idf[j] = std::log(1.0 + (docs - d + 0.5) / (d + 0.5));
  }
  std::vector<std::pair<double, std::uint32_t>> scored;
  scored.reserve(matched.size());
  for (std::size_t m = 0; m < matched.size(); ++m) {
    const Doc& doc = docs_[matched[m]];
    const double norm = kK1 * ((1 - kB) + kB * doc.length / average);
    double score = 0;
    for (std::size_t j = 0; j < k; ++j) {
      const double f = counts[m * k + j];
      score += idf[j] * f * (kK1 + 1) / (f + norm);
    }
    scored.emplace_back(score, matched[m]);
  }
  const std::size_t wanted = std::min(std::max<std::size_t>(n, 1), scored.size());
  auto better = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(wanted), scored.end(), better);
  std::vector<std::string> ids;
  ids.reserve(wanted);
  for (std::size_t i = 0; i < wanted; ++i) ids.push_back(docs_[scored[i].second].id);
  return ids;
}

}  // namespace search_index
