#pragma once
// Puts the built-in welcome lessons (vault::welcome::catalog) into the
// active vault: the lessons that are missing are created in the lessons
// folder, lessons the user never edited are brought up to the current text,
// and the ids of the root welcome note and of every lesson are answered in
// catalogue order, for the front end to file into Main's "Welcome" folder.
//
// Lessons are matched to notes by title (the body's first "# " heading, as
// the store derives it), not by file name, so a lesson renamed on disk is
// still found and one whose heading changed counts as missing.
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "store/corpus_state.h"
#include "vault/welcome_lessons.h"

namespace vault {

inline constexpr std::string_view kSeededLessonNotIndexed = "seeded welcome lesson was not indexed";

// "wiki/Welcome" in a Velkin vault, "Welcome" in a plain folder.
std::string welcome_lessons_folder(bool unrestricted);

struct WelcomeSeed {
  bool created = false;               // at least one lesson file was written
  std::vector<std::string> note_ids;  // the root note's first when found
};

// Keys, in order: created, noteIds.
base::OrderedJson to_json(const WelcomeSeed& seed);

// Under the registry's lock for the whole run, on the root "default":
//  1. the root welcome note is the first listed note at the vault's top level
//     with the first entry's title; when found, its id comes first and it is
//     upgraded when untouched (vault::welcome::upgrade_if_untouched); it is
//     never created here;
//  2. each lesson is the first listed note in the lessons folder with its
//     title: upgraded when untouched, or, when none is found, written as a
//     new file under its catalogue file name (made unique) and looked up
//     again ("seeded welcome lesson was not indexed" when it is not listed).
// Errors: "corpus lock poisoned", "corpus root unavailable: default", the
// listing's, the upgrade's and the file creation's sentences; lessons
// created before a failure stay. `history` holds the earlier texts' digests
// (the program's own by default).
base::Result<WelcomeSeed> seed_welcome_lessons(store::CorpusState& state,
                                               const vault::welcome::History& history = vault::welcome::history());

}  // namespace vault
