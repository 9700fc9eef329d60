#pragma once
// Any file of the vault replaced whole or removed by a writer that holds only
// the vault's root and answers to a client of its own (the helper serving a
// vault over loopback HTTP), when the client's precondition still holds.
//
// The store's rule for every shared file holds here too: the file's lock file
// is taken first (the same lock the application's writers take), the
// precondition is judged under it, and the file is replaced atomically or
// removed, through the guarded edit (guarded_edit.h). What the precondition
// compares (a revision, a content digest) is the caller's.
#include <functional>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "platform/beneath.h"

namespace store {

// Judged under the file's lock; a failure keeps its kind and writes nothing.
using Precondition = std::function<base::Outcome<void>()>;

// Replaces the file at `target` with `content` once `precondition` passes
// (waits for the lock measured on `clock`). Errors: the lock's sentences,
// the precondition's (its kind kept), the atomic write's.
[[nodiscard]] base::Outcome<void> replace_file_if(const platform::files::BeneathPath& target, std::string_view content,
                                                  const Precondition& precondition, base::Clock& clock);

// Removes the file at `target` once `precondition` passes. Errors: the
// lock's sentences, the precondition's, the removal's error text.
[[nodiscard]] base::Outcome<void> remove_file_if(const platform::files::BeneathPath& target,
                                                 const Precondition& precondition, base::Clock& clock);

}  // namespace store
