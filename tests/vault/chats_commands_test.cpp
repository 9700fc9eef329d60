/*
 * Runs the chat commands against a temporary vault on disk and checks their results, exact error
 * texts and the files left behind. A test seeds Markdown files under the chats folder, then passes
 * the vault environment and a root, mostly with a slug, to a command. Rename, archive and delete
 * change which slugs later calls can find, so the order of calls inside those tests matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "contract_write_fixture.h"
#include "base/json.h"
#include "platform/launcher_fake.h"
#include "store/revision.h"
#include "vault/chats_commands.h"

namespace {
namespace fs = std::filesystem;
using contract_testing::Vaults;
using testing_support::read_file;

// put() writes relative to the temporary directory while chat() builds on root, so both agree only
// as long as the active vault is the directory called vault in there.
struct ChatVault : Vaults {
  std::string root;
  ChatVault() { root = active_contract_vault(); }
  fs::path chat(const std::string& slug) const { return fs::path(root) / "chats" / (slug + ".md"); }
  void put(const std::string& slug, const std::string& text) { dir.write("vault/chats/" + slug + ".md", text); }
};

TEST(ChatList, ListsChatsBySlugWithTheirFrontMatter) {
  ChatVault v;
  EXPECT_TRUE(vault::tavrin_list_chats(v.env, {v.root})->empty());  // no chats folder yet

  // The names pin the sort key. By slug, "a" precedes "a-1" as its prefix; by file name "a-1.md"
  // would come before "a.md", because '-' sorts below '.'.
  v.put("b", "no front matter");
  v.put("a1", "---\ntitle: A one\n---\n");
  v.put("a-1", "---\ntitle: A dash\n---\n");
  // The doubled brackets and the outer spaces must both be stripped from attachedTo, leaving
  // "Project plan".
  v.put("a",
        "---\ntitle: Weekly review\nsource: chat window\nattachedTo:  [[[[Project plan]]]] \npinned: true\n"
        "model: m-1\nprovider: acme\n---\nbody\n");
  v.put("yes", "---\npinned: yes\n---\n");
  // From here on come names the listing has to leave out: the readme in two spellings, other
  // extensions including an upper-case .MD, and chats inside the two bucket folders.
  v.dir.write("vault/chats/README.md", "---\ntitle: readme\n---\n");
  v.dir.write("vault/chats/ReadMe.md", "x");
  v.dir.write("vault/chats/notes.txt", "x");
  v.dir.write("vault/chats/upper.MD", "x");
  v.dir.write("vault/chats/archive/old.md", "x");
  v.dir.write("vault/chats/trash/gone.md", "x");
  ::mkfifo((fs::path(v.root) / "chats/fifo.md").c_str(), 0600);  // must not hang the listing

  auto chats = vault::tavrin_list_chats(v.env, {v.root});
  ASSERT_TRUE(chats) << chats.error();
  std::vector<std::string> slugs;
  for (const auto& c : *chats) slugs.push_back(c.slug);
  // The pipe is listed although it is no regular file. The checks below rely on this order: front
  // is "a", index 3 is "b", back is "yes".
  EXPECT_EQ(slugs, (std::vector<std::string>{"a", "a-1", "a1", "b", "fifo", "yes"}));

  const auto& a = chats->front();
  EXPECT_EQ(a.title, "Weekly review");
  EXPECT_EQ(a.source, "chat window");
  EXPECT_EQ(a.attached_to, "Project plan");
  EXPECT_TRUE(a.pinned);
  EXPECT_EQ(a.model, "m-1");
  EXPECT_EQ(a.provider, "acme");
  EXPECT_EQ(a.path, v.chat("a").string());
  // The bound tells milliseconds from seconds: 1.5e12 ms falls in 2017, whereas a present time
  // counted in seconds is near 1.7e9 and would fail.
  EXPECT_GT(a.modified_ms, 1'500'000'000'000u);
  EXPECT_FALSE(chats->back().pinned);  // "pinned: yes"
  // A chat without front matter gets an empty title; the slug is not put in its place.
  EXPECT_EQ((*chats)[3].title, "");

  auto json = vault::to_json(a);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  // Key order is checked too, so the JSON object must keep insertion order; a sorted one would
  // start with attachedTo.
  EXPECT_EQ(keys, (std::vector<std::string>{"slug", "title", "source", "attachedTo", "path", "modifiedMs", "pinned",
                                            "model", "provider"}));
}

TEST(ChatList, ReadsOnlyTheHeadOfAFile) {
  testing_support::TempDir dir;
  std::string text = "---\n";
  for (int i = 0; i < 45; ++i) text += "line\n";
  dir.write("many.md", text);
  std::string head = vault::read_chat_head(dir / "many.md");
  EXPECT_EQ(head, text.substr(0, 4 + 40 * 5));  // 41 lines

  // Two lines with 40005 bytes stay under the line limit, so here the byte limit does the cutting,
  // in the middle of a line.
  dir.write("long.md", "---\n" + std::string(40000, 'x') + "\n");
  EXPECT_EQ(vault::read_chat_head(dir / "long.md").size(), vault::kChatHeadBytes);

  // The head ends at the last complete line before the invalid byte. The valid start of that line,
  // "bad ", is dropped with it, and so is everything after.
  dir.write("bad.md", "---\ntitle: ok\nbad \xff line\ntitle2: x\n");
  EXPECT_EQ(vault::read_chat_head(dir / "bad.md"), "---\ntitle: ok\n");
  EXPECT_EQ(vault::read_chat_head(dir / "missing.md"), "");
}

TEST(ChatRead, AnswersTheTextAndItsRevision) {
  ChatVault v;
  v.put("c", "---\ntitle: c\n---\nhi");
  auto read = vault::tavrin_read_chat(v.env, {v.root, "c"});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->contents, "---\ntitle: c\n---\nhi");
  // This is the value a later write must present as its expected revision, so it has to be
  // computed from exactly the returned text.
  EXPECT_EQ(read->revision, store::revision_of(read->contents));
  auto json = vault::to_json(*read);
  EXPECT_EQ(json.dump(), R"({"contents":"---\ntitle: c\n---\nhi","revision":")" + read->revision + "\"}");

  EXPECT_EQ(vault::tavrin_read_chat(v.env, {v.root, "none"}).error(), "read chats/none.md: No such file or directory");
  // The byte 0xFF cannot occur in UTF-8, so one byte is enough for the refusal.
  v.put("bin", "\xff");
  EXPECT_EQ(vault::tavrin_read_chat(v.env, {v.root, "bin"}).error(), "chat is not valid UTF-8: chats/bin.md");
  EXPECT_EQ(vault::tavrin_read_chat(v.env, {v.root, "../x"}).error(), R"(unsafe chat slug: "../x")");
}

TEST(ChatCommands, ALinkedFolderIsReadableButNeverWritten) {
  ChatVault v;
  v.dir.write("plain/chats/old.md", "---\ntitle: Old\n---\n");
  v.add_folder(v.dir / "plain");
  std::string plain = (v.dir / "plain").string();
  EXPECT_EQ(vault::tavrin_list_chats(v.env, {plain})->size(), 1u);
  EXPECT_EQ(vault::tavrin_read_chat(v.env, {plain, "old"})->contents, "---\ntitle: Old\n---\n");

  const std::string refused = "this vault is read-only for Velkin";
  // "old" exists and "new" is free, so none of these four refusals can stem from a missing or
  // taken name.
  EXPECT_EQ(vault::tavrin_write_chat(v.env, {plain, "new", "x", std::nullopt}).error(), refused);
  EXPECT_EQ(vault::tavrin_rename_chat(v.env, {plain, "old", "new"}).error(), refused);
  EXPECT_EQ(vault::tavrin_archive_chat(v.env, {plain, "old"}).error(), refused);
  EXPECT_EQ(vault::tavrin_delete_chat(v.env, {plain, "old"}).error(), refused);
  EXPECT_TRUE(fs::exists(v.dir / "plain/chats/old.md"));
  EXPECT_FALSE(fs::exists(v.dir / "plain/chats/new.md"));
}

TEST(ChatRename, RenamesOnlyToAFreeName) {
  ChatVault v;
  v.put("old", "1");
  v.put("taken", "2");
  EXPECT_EQ(vault::tavrin_rename_chat(v.env, {v.root, "old", "taken"}).error(),
            R"(a chat named "taken" already exists)");
  // Renaming to the same slug succeeds; without a special case the chat would collide with itself
  // as "already exists".
  EXPECT_EQ(vault::tavrin_rename_chat(v.env, {v.root, "old", "old"}), "old");
  EXPECT_EQ(vault::tavrin_rename_chat(v.env, {v.root, "old", "new"}), "new");
  EXPECT_EQ(read_file(v.chat("new")), "1");
  EXPECT_EQ(read_file(v.chat("taken")), "2");
  EXPECT_FALSE(fs::exists(v.chat("old")));
  EXPECT_EQ(vault::tavrin_rename_chat(v.env, {v.root, "old", "other"}).error(), "chat not found: old");
  // The target slug is checked as strictly as the source, and upper case is refused.
  EXPECT_EQ(vault::tavrin_rename_chat(v.env, {v.root, "new", "New"}).error(), R"(unsafe chat slug: "New")");
}

TEST(ChatArchive, ArchivesAndDeletesIntoTheirBuckets) {
  ChatVault v;
  v.put("one", "1");
  v.put("two", "2");
  ASSERT_TRUE(vault::tavrin_archive_chat(v.env, {v.root, "one"}));
  ASSERT_TRUE(vault::tavrin_delete_chat(v.env, {v.root, "two"}));
  EXPECT_EQ(read_file(fs::path(v.root) / "chats/archive/one.md"), "1");
  EXPECT_EQ(read_file(fs::path(v.root) / "chats/trash/two.md"), "2");
  // Both chats still exist in their buckets, but the listing does not descend into them.
  EXPECT_TRUE(vault::tavrin_list_chats(v.env, {v.root})->empty());
  EXPECT_EQ(vault::tavrin_archive_chat(v.env, {v.root, "one"}).error(), "chat not found: one");
}

TEST(ChatReveal, ShowsTheFileThroughTheLauncher) {
  ChatVault v;
  platform::FakeLauncher launcher;
  v.put("shown", "x");
  ASSERT_TRUE(vault::tavrin_reveal_chat(v.env, launcher, {v.root, "shown"}));
  EXPECT_EQ(launcher.calls(), (std::vector<platform::FakeLauncher::Call>{
                                  {platform::FakeLauncher::Kind::reveal, v.chat("shown").string()}}));

  EXPECT_EQ(vault::tavrin_reveal_chat(v.env, launcher, {v.root, "missing"}).error(), "chat not found on disk: missing");
  // This makes a directory called folder.md: the path exists, yet only a file counts as a chat to
  // reveal.
  fs::create_directories(v.chat("folder"));
  EXPECT_EQ(vault::tavrin_reveal_chat(v.env, launcher, {v.root, "folder"}).error(), "chat not found on disk: folder");
  launcher.fail_with("no file manager");
  EXPECT_EQ(vault::tavrin_reveal_chat(v.env, launcher, {v.root, "shown"}).error(), "reveal: no file manager");
  // The launcher records a call even when it fails, so the count is the first success plus the
  // failure. The two chats not found on disk stopped before reaching it.
  EXPECT_EQ(launcher.calls().size(), 2u);
}

}  // namespace
