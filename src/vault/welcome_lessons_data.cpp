// The built-in lessons of a new vault and the digests of earlier texts of
// them, as JSON stored in the program. An earlier text's digest is added to
// its lesson's list whenever a lesson's body changes, so vaults holding the
// old untouched text are brought up to date; this is the first text of every
// lesson, so every list is still empty.
#include "vault/welcome_lessons_data.h"

namespace vault::welcome {

// The raw string ends only at its "lessons" delimiter, so backslashes reach the JSON parser as
// typed: \n inside a body is a JSON escape that becomes a line feed there, and \" becomes a quote.
// The array order is the order in which seeding creates lessons and returns ids, and it differs
// from the numbers in the file names: "writing" is second here but its file starts with 05.
// Seeding finds existing notes by the title derived from the body, not by the "title" key. The
// extern declaration in the included header gives this const external linkage.
const std::string_view kCatalogJson = R"lessons([
  {
    "id": "welcome",
    "title": "Welcome to Velkin",
    "purpose": "Your vault, your first minute",
    "filename": "Welcome to Velkin.md",
    "body": "# Welcome to Velkin\n\nThis note is an ordinary Markdown file in your vault. Velkin keeps your notes as plain files in the folder you chose, so any editor, sync tool or backup can read them too.\n\n## First things to try\n\n- Press ⌘T to start a new note.\n- Press ⌘N to pick a new tab kind: a note, a board or a file.\n- Press ⌘K to search every note in the vault.\n- Type \"/\" on an empty line to insert Markdown blocks.\n- Press ⌥A to open chat beside your notes.\n- Drop a file into Assets to keep it with your notes.\n\n## Keep learning\n\nThe Welcome folder in Main holds nine short lessons, each one a note you can edit. The guided tour waits under Settings → General whenever you want it again.\n\n- [ ] Open the first lesson in the Welcome folder\n- [ ] Write one note of your own\n- [ ] Search for a word you just wrote\n\n## Where things live\n\n- **Library** holds your notes and folders.\n- **Assets** holds images, boards and attached files.\n- **Archive** keeps notes you are done with but want to keep.\n- **Trash** holds deleted notes until you empty it.\n"
  },
  {
    "id": "writing",
    "title": "Writing and formatting",
    "purpose": "Make a note your own",
    "filename": "05 Writing and formatting.md",
    "body": "# Writing and formatting\n\nEvery note is Markdown. What you type is what is saved, so the formatting stays readable in any other editor.\n\n## Try it\n\n- Make a word **bold** with two asterisks, or *italic* with one.\n- Start a line with \"## \" for a heading, or \"> \" for a quote.\n- Use \"- \" for a bullet list and \"1. \" for a numbered list.\n- Wrap `code` in backticks.\n\n> A quote stands out from the text around it.\n\n## Your turn\n\n- [ ] Add a heading below this line\n- [ ] Write a sentence with one bold and one italic word\n- [ ] Turn two lines into a bullet list\n"
  },
  {
    "id": "tasks",
    "title": "Tasks and progress",
    "purpose": "Click a control, inspect the source",
    "filename": "01 Tasks and progress.md",
    "body": "# Tasks and progress\n\nA task is a list line that starts with a box. Click the box to tick it, then look at the source: only the character inside the brackets changed.\n\n## States\n\n- [ ] Open: nothing done yet\n- [x] Done: ticked with a click\n- [ ] Click me, then press ⌘Z to take it back\n\n## Result boxes\n\nWrite what came out of a task right under it, indented, so the outcome stays next to the work:\n\n- [x] Compare two note apps\n  - Result: plain files won, because they outlive any app.\n\n## Your turn\n\n- [ ] Tick this task\n- [ ] Add a task of your own below\n- [ ] Find your open tasks again with ⌘K\n"
  },
  {
    "id": "choices",
    "title": "Choices and toggles",
    "purpose": "Express a decision without losing the text",
    "filename": "02 Choices and toggles.md",
    "body": "# Choices and toggles\n\nA decision is easier to revisit when every option stays in the note. A choice group is a task list where you tick the option you chose; the others stay as a record of what you considered.\n\n## A choice group\n\nWhich day works for the review?\n\n- [ ] Monday\n- [x] Wednesday\n- [ ] Friday\n\n## Switches\n\nA single box works as an on/off switch for a setting you keep in a note:\n\n- [x] Send the summary on Fridays\n- [ ] Include drafts\n\n## Your turn\n\n- [ ] Change the chosen day above\n- [ ] Write a choice group for your next decision\n"
  },
  {
    "id": "tables",
    "title": "Tables and code",
    "purpose": "Edit useful structure directly",
    "filename": "03 Tables and code.md",
    "body": "# Tables and code\n\nTables and code blocks are plain text too, so they survive copy and paste into any other tool.\n\n## A table\n\n| Task | Owner | Due |\n|---|---|---|\n| Draft | You | Monday |\n| Review | Sam | Wednesday |\n\nAdd a row by writing one more line that starts and ends with \"|\".\n\n## A code block\n\n```python\ndef greet(name):\n    return f\"Hello, {name}!\"\n```\n\nThree backticks open and close a block; the word after the first three names the language.\n\n## Your turn\n\n- [ ] Add a row to the table\n- [ ] Insert a code block with \"/\" on an empty line\n"
  },
  {
    "id": "links",
    "title": "Links and finding",
    "purpose": "Connect saved notes",
    "filename": "09 Links and finding.md",
    "body": "# Links and finding\n\nNotes become more useful when they point at each other.\n\n## Wiki links\n\nWrite a note's title between double brackets, like [[Welcome to Velkin]], to link to it. Click the link to open that note. A link to a title that does not exist yet is a reminder of a note to write.\n\n## Finding\n\n- Press ⌘K and type a few words: search looks through every title and body.\n- Words in quotes find an exact phrase.\n- Results show the matching line, so you can tell notes apart before opening them.\n\n## Your turn\n\n- [ ] Link this note to the Welcome note\n- [ ] Search for \"plain files\" and open a result\n- [ ] Create a note by clicking a link to a title that does not exist yet\n"
  },
  {
    "id": "views",
    "title": "Main and named views",
    "purpose": "One file, more than one way to reach it",
    "filename": "10 Main and named views.md",
    "body": "# Main and named views\n\nFolders on disk are one way to arrange notes. Main is another: a tree you arrange by hand in the sidebar, where the same note can appear in more than one place without being copied.\n\n## Main\n\n- Drag a note into a Main folder to file it there.\n- Removing it from Main never deletes the file.\n- The Welcome folder you are reading from lives in Main.\n\n## Named views\n\nA named view is a saved arrangement for one purpose, such as a project or a week. Views point at notes; they never move them on disk.\n\n## Your turn\n\n- [ ] Create a Main folder for a project\n- [ ] Add this note to it, and see that it is still in Welcome\n- [ ] Save a named view for the project\n"
  },
  {
    "id": "files",
    "title": "Files and attachments",
    "purpose": "Try conventional formats on saved work",
    "filename": "11 Files and attachments.md",
    "body": "# Files and attachments\n\nA vault holds more than notes.\n\n## Documents\n\nDrop a PDF, a Word document or a spreadsheet into Assets to keep it beside your notes. Velkin can turn documents into Markdown notes, and export a note as a PDF to share it.\n\n## Boards\n\nA board is a canvas for sketches and diagrams, saved as an Excalidraw file in Storage. Start one with ⌘N and choose a board.\n\n## Attachments\n\nPaste or drop an image into a note: the image is stored in the vault and the note links to it, so both travel together.\n\n## Your turn\n\n- [ ] Drop an image into this note\n- [ ] Create a board and draw one shape\n- [ ] Export this note as a PDF\n"
  },
  {
    "id": "privacy",
    "title": "AI and privacy",
    "purpose": "Choose when intelligence participates",
    "filename": "12 AI and privacy.md",
    "body": "# AI and privacy\n\nVelkin works without AI. When you want help, you decide which notes a model may read.\n\n## Who sees what\n\n- Chat uses the agent programs you installed and signed in to, or models that run on this Mac.\n- Notes that look like they hold secrets, such as keys, tokens or card numbers, are never sent to a remote model.\n\n## Secure and locked notes\n\n- Mark a note secure to keep it away from remote models; an on-device model reads it only when you allow that note.\n- Lock a note to keep it from being changed by accident.\n\n## Your turn\n\n- [ ] Ask chat a question about this note\n- [ ] Mark a test note secure and see its badge\n- [ ] Lock a note, then unlock it\n"
  },
  {
    "id": "finish",
    "title": "Your launch checklist",
    "purpose": "Keep what helped, then make something real",
    "filename": "13 Your launch checklist.md",
    "body": "# Your launch checklist\n\nYou have seen the basics. Keep the lessons that helped, archive the rest, and start on something real.\n\n## Checklist\n\n- [ ] Write the note you came here to write\n- [ ] Link it to one other note\n- [ ] File it in Main where you will find it again\n- [ ] Archive the lessons you no longer need\n- [ ] Set a global shortcut you will remember\n\n## Later\n\nEverything you learned lives in these notes; edit them freely. Your changes are yours, and Velkin never overwrites a lesson you changed.\n"
  }
])lessons";

// Keys must equal the catalogue ids exactly. A misspelt key still parses, but the lookup by entry
// id then finds no list and that lesson is never upgraded. A digest belongs here in the form
// content_hash returns: 64 lower-case hex digits over the decoded body with LF line ends, not over
// the escaped JSON text, since the comparison is plain string equality. Older digests need to stay
// when a new one is added, because a vault may still hold any of the earlier texts. With a list
// empty, the upgrade finds no match for that lesson and writes nothing.
const std::string_view kHistoryJson = R"lessons({
  "welcome": [],
  "writing": [],
  "tasks": [],
  "choices": [],
  "tables": [],
  "links": [],
  "views": [],
  "files": [],
  "privacy": [],
  "finish": []
})lessons";

}  // namespace vault::welcome
