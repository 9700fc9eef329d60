// The seed text of the demo vault. The contract marker, the Main tree and the
// front matter are read by other parts of the application and must keep their
// form; the wording of the bodies is free.
#include "vault/active_vault.h"

namespace vault {

// Holds the demo vault's files as one ordered list of path and text. seed_demo_vault walks it from
// front to back, makes each parent folder and picks the writer by path: "tavrin.json" and
// ".velkin/main.json" have their own, everything else is written as a note, so those two spellings
// must match the ones compared there. The walk ends at the first entry that fails, leaving the
// later ones unwritten. A demo vault that still counts as current is returned without a walk, so
// changed text reaches it only once kDemoSeedVersion changes too.
const std::vector<DemoFile>& demo_vault_files() {
  // The entries refer to each other, and nothing here checks that they agree. The tree in
  // ".velkin/main.json" names notes by their front matter id, not by file name: "demo-brain" is
  // the id in "wiki/guides/main-and-the-library.md". The double-bracket links in "MAP.md" and the
  // chat use the file name without folder or ".md", as in "welcome-to-velkin". So a new id must
  // also be changed in the tree, and a renamed file in the links. The two captures and the chat
  // have ids that the tree does not list. Paths are relative to the vault, as each is resolved
  // beneath its open folder.
  static const std::vector<DemoFile> files = {
      {"tavrin.json",
       "{\n"
       "  \"id\": \"qv_velkindemo0000000000000001\",\n"
       "  \"contract\": \"3.7\",\n"
       "  \"createdAt\": \"2026-07-01T09:00:00Z\",\n"
       "  \"demo\": true,\n"
       "  \"apps\": {\"velkin\": {\"role\": \"notes\", \"connectedAt\": \"2026-07-01T09:00:00Z\"}}\n"
       "}\n"},
      {"MAP.md",
       "# MAP\n"
       "\n"
       "The always-loaded index. (demo)\n"
       "\n"
       "## wiki/guides\n"
       "- [[welcome-to-velkin]] — start here: what velkin is and what to try first\n"
       "- [[main-and-the-library]] — how Main and the Library show the same notes\n"
       "\n"
       "## wiki/ideas\n"
       "- [[note-taking-that-lasts]] — principles for notes that outlive their apps\n"
       "\n"
       "## wiki/reading\n"
       "- [[local-first-software]] — reading notes on keeping your data on your own machine\n"},
      {"inbox.md",
       "# Inbox\n"
       "\n"
       "_Captured, not yet filed. (demo)_\n"},
      {".velkin/main.json",
       "{\n"
       "  \"version\": 1,\n"
       "  \"tree\": [\n"
       "    {\n"
       "      \"note\": \"demo-welcome\"\n"
       "    },\n"
       "    {\n"
       "      \"note\": \"demo-brain\"\n"
       "    },\n"
       "    {\n"
       "      \"note\": \"demo-ideas\"\n"
       "    },\n"
       "    {\n"
       "      \"folder\": \"Reading\",\n"
       "      \"children\": [\n"
       "        {\n"
       "          \"note\": \"demo-reading\"\n"
       "        }\n"
       "      ]\n"
       "    }\n"
       "  ]\n"
       "}"},
      {"wiki/guides/welcome-to-velkin.md",
       "---\n"
       "id: demo-welcome\n"
       "created: 2026-07-01\n"
       "updated: 2026-07-07\n"
       "pinned: true\n"
       "area: guides\n"
       "summary: A first tour of velkin and four things to try.\n"
       "tags: [velkin, start-here]\n"
       "---\n"
       "# Welcome to velkin\n"
       "\n"
       "velkin keeps your notes as plain Markdown files in a folder you own, and it is always one shortcut away.\n"
       "\n"
       "This note is shown in Main, where you arrange notes by hand, and it is also filed in the Library under "
       "guides.\n"
       "\n"
       "## Try a few things\n"
       "\n"
       "- [ ] Summon velkin with the Open shortcut from any app\n"
       "- [ ] Use Quick capture to drop a thought into the Inbox\n"
       "- [ ] Star a note to pin it to Quick access\n"
       "- [ ] Ask the built-in chat about your notes\n"
       "\n"
       "> Notes are for thinking, not for filing. velkin does the filing.\n"},
      {"wiki/guides/main-and-the-library.md",
       "---\n"
       "id: demo-brain\n"
       "created: 2026-07-02\n"
       "updated: 2026-07-05\n"
       "pinned: false\n"
       "area: guides\n"
       "summary: Main is your hand-arranged view; the Library is where files live.\n"
       "tags: [velkin, concepts]\n"
       "---\n"
       "# Main and the Library\n"
       "\n"
       "Main is the view you arrange by hand: drag notes into the order and groups that make sense to you.\n"
       "\n"
       "The Library is where each note is filed on disk. A note in Main and the same note in the Library are one "
       "file, seen from two places; moving it in Main never moves the file.\n"},
      {"wiki/ideas/note-taking-that-lasts.md",
       "---\n"
       "id: demo-ideas\n"
       "created: 2026-06-28\n"
       "updated: 2026-07-03\n"
       "pinned: false\n"
       "area: ideas\n"
       "summary: Three principles for keeping notes in plain files.\n"
       "tags: [ideas, local-first]\n"
       "---\n"
       "# Note-taking that lasts\n"
       "\n"
       "1. Plain text outlives every application that edits it.\n"
       "2. A folder you can open without the app is a folder you still own.\n"
       "3. Links between notes matter more than the folders they sit in.\n"},
      {"wiki/reading/local-first-software.md",
       "---\n"
       "id: demo-reading\n"
       "created: 2026-06-20\n"
       "updated: 2026-06-30\n"
       "pinned: false\n"
       "area: reading\n"
       "summary: Reading notes on software that keeps your data on your machine.\n"
       "tags: [reading, local-first]\n"
       "---\n"
       "# Local-first software\n"
       "\n"
       "- Your data lives on your own device first; the network is optional.\n"
       "- Work is fast because nothing waits for a server.\n"
       "- You keep working offline and nothing is lost.\n"
       "- When the vendor goes away, your files stay.\n"},
      {"wiki/_inbox/try-quick-capture.md",
       "---\n"
       "id: demo-cap-quick\n"
       "owner: velkin\n"
       "created: 2026-07-06\n"
       "updated: 2026-07-06\n"
       "shelf: Inbox\n"
       "reach: private\n"
       "---\n"
       "# Try Quick capture\n"
       "\n"
       "Press the capture shortcut, type a thought and press Enter: it lands here in the Inbox until it is filed.\n"},
      {"wiki/_inbox/weekend-project.md",
       "---\n"
       "id: demo-cap-weekend\n"
       "owner: velkin\n"
       "created: 2026-07-05\n"
       "updated: 2026-07-05\n"
       "shelf: Inbox\n"
       "reach: private\n"
       "---\n"
       "# Weekend project idea\n"
       "\n"
       "Build a small bird feeder from the leftover cedar boards and put it by the kitchen window.\n"},
      {"chats/getting-started.md",
       "---\n"
       "id: demo-chat-start\n"
       "created: 2026-07-04\n"
       "updated: 2026-07-04\n"
       "attachedTo: [[welcome-to-velkin]]\n"
       "---\n"
       "# Getting started\n"
       "\n"
       "**You:** Where should I begin?\n"
       "\n"
       "**Assistant:** Open the Welcome note, [[welcome-to-velkin]], and work through its four small tasks.\n"},
  };
  // The list is built once, on the first call, and later calls return the same object; the
  // language makes that first build safe when threads race for it. The views point into string
  // literals, which live as long as the program, so copying a DemoFile copies no text. Each view's
  // length is found by looking for the terminating zero, so a text must not contain a zero
  // character: whatever followed it would be cut off.
  return files;
}

}  // namespace vault
