#pragma once
// The note that greets the user in a plain folder that was empty when the
// store first opened it for writing.
#include <string_view>

#include "base/result.h"

namespace store {
class CorpusStore;

// The welcome note's body. The shortcuts are the desktop's defaults
// (Alt+Space, Alt+C).
extern const std::string_view kPlainFolderWelcome;

// Creates Inbox (if missing) and the welcome note in it. Errors:
// "create Inbox: {}" and those of Notes::create_with_policy.
base::Status add_welcome_note(CorpusStore& store);

}  // namespace store
