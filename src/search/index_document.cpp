#include "search/index_document.h"

#include "search/tokenizer.h"

namespace search {

namespace {

// Positions skipped between the texts of one note, so a phrase never runs
// from the title into the body.
constexpr std::uint32_t kValueGap = 1;

}  // namespace

Xapian::Document build_document(const NoteText& note, std::uint64_t hash, std::vector<std::string>* new_terms,
                                const Vocabulary* known) {
  Xapian::Document doc;
  doc.add_value(kIdSlot, std::string(note.id));
  doc.add_boolean_term(id_term(note.id));
  doc.add_value(kHashSlot, encode_u64(hash));
  doc.add_value(kSecureSlot, encode_u64(note.secure ? 1 : 0));
  std::uint32_t position = 1;
  auto sink = [&](const std::string& term, std::uint32_t pos) {
    doc.add_posting(term, pos);
    if (new_terms != nullptr && (known == nullptr || !known->contains(term))) new_terms->push_back(term);
  };
  for (const std::string_view text : {note.text1, note.text2, note.text3}) {
    if (text.empty()) continue;
    tokenize(text, position, sink);
    position += kValueGap;
  }
  return doc;
}

}  // namespace search
