#pragma once
// The engine document a note becomes (see index_schema.h): its id as a value
// and a boolean term, its hash and secure flag as values, and the word terms
// of its title, body and extra lines with positions.
#include <xapian.h>

#include <cstdint>
#include <string>
#include <vector>

#include "search/index_schema.h"
#include "search/vocabulary.h"

namespace search {

// `new_terms`, when given, receives each word term that `known` does not
// hold (once per occurrence). Throws Xapian::Error.
Xapian::Document build_document(const NoteText& note, std::uint64_t hash, std::vector<std::string>* new_terms = nullptr,
                                const Vocabulary* known = nullptr);

}  // namespace search
