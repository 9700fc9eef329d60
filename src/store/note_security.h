#pragma once
// Whether a note counts as secure, for the places that decide what may leave
// the vault (an AI model, a PDF copy) or who may change a note (the
// Librarian). A note is protected by its mark ("secure" with any value but
// "false"), and, in a vault of the application's own layout, also by its
// name: a title or file name that carries one of the vault's secure keywords
// protects the note although no mark was written yet (the next save writes
// it). Every such check asks both, so the keyword rule cannot be bypassed by
// a caller that reads only the mark.
#include <string_view>

#include "store/front_matter.h"

namespace store {

class CorpusStore;

// The keyword rule: the title derived from the body (after the block's line
// break) or the file name of `rel` matches a secure keyword of the vault's
// Librarian rules. Always false in an unrestricted folder.
bool secure_by_keywords(const CorpusStore& store, std::string_view rel, const ParsedNote& note);

// The secure mark or the keyword rule.
bool marked_or_named_secure(const CorpusStore& store, std::string_view rel, const ParsedNote& note);

// What an AI model or an export may not take: the mark, the line
// "secureContext: true", secret-shaped content in the body, or the keyword
// rule.
bool note_secure_for_egress(const CorpusStore& store, std::string_view rel, const ParsedNote& note);

// The same for a note whose text is known to hold neither mark nor secret
// (CorpusStore::clear_file_key): only the keyword rule is left to ask.
bool clear_note_secure_for_egress(const CorpusStore& store, std::string_view rel, const ParsedNote& note);

}  // namespace store
