#pragma once
// The guarded replacement of a note's body: the editor's revision-guarded
// write and an agent's body replace are the same edit with their own read
// and check.
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "platform/beneath.h"
#include "store/guarded_edit.h"
#include "store/note_meta.h"

namespace store {

class CorpusStore;

// Under the lock of the note `rel` (at `place`), `read` and `check` judge the
// file as it is now; then the note writer (Notes::write_resolved, which
// keeps the block, the aliases and the file name in step with the body, and
// may rename the note) writes `body` for the note whose id `id_of` answers,
// and the note is read back where it went. Answers the writer's record and
// the revision of the bytes read back. Failures: the lock's, the steps',
// id_of's, the writer's, and, once the note is written,
// "read saved note {}: {}".
[[nodiscard]] base::Outcome<WriteResult> replace_note_body(CorpusStore& store,
                                                           const platform::files::BeneathPath& place,
                                                           std::string_view rel, std::string_view body, ReadStep read,
                                                           CheckStep check,
                                                           const std::function<base::Result<std::string>()>& id_of);

}  // namespace store
