/*
 * Puts a first note into the Inbox of a store: the folder is resolved and made first, then the
 * note is created in it through the store's own notes, and the first failure ends the work.
 */
#include "store/welcome_note.h"

#include <fmt/format.h>

#include "base/sys_error.h"
#include "store/corpus_store.h"
#include "store/notes.h"

namespace store {

// The header's extern declaration gives this constant external linkage; without that include it
// would be private to this source file.
const std::string_view kPlainFolderWelcome =
    "# Welcome to velkin\n"
    "\n"
    "This folder is your corpus \u2014 every note is a plain markdown file, right here\n"
    "on your computer. Open them in any editor, back them up however you like, keep them\n"
    "forever. velkin is just a warm window onto them.\n"
    "\n"
    "Two keys to remember:\n"
    "\n"
    "- **Alt+Space** opens velkin from anywhere.\n"
    "- **Alt+C** catches a thought without breaking stride \u2014 it lands here in **Inbox**,\n"
    "  ready when you are.\n"
    "\n"
    "Drop a folder of `.md` files next to this one and it appears in the sidebar.\n"
    "The hidden `.velkin` folder is only an index \u2014 delete it any time and velkin\n"
    "quietly rebuilds it.\n"
    "\n"
    "Make yourself at home.\n";

base::Status add_welcome_note(CorpusStore& store) {
  auto inbox = store.place("Inbox");
  if (!inbox) return base::fail(inbox.error());
  if (auto made = platform::files::create_folders(*inbox); !made) {
    return base::fail(fmt::format("create Inbox: {}", base::system_error_text(made.error())));
  }
  // If this fails, the Inbox folder made above stays; nothing is rolled back.
  auto created = store.notes().create_with_policy("Inbox", kPlainFolderWelcome, false);
  if (!created) return base::fail(created.error());
  return {};
}

}  // namespace store
