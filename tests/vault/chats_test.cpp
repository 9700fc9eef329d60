/*
 * Checks the layer beneath the chat commands: slug rules, front matter parsing, and writing and
 * moving chat files. A write without a revision creates a chat, and one with a revision replaces
 * it, provided the stored text still has that revision; the tests therefore chain writes through
 * store::revision_of. Front matter helpers are tested on plain strings first, then their effect is
 * seen in stored files, where a secure mark survives later edits. Locks and symbolic links are set
 * up on disk to show that refused operations leave the existing text alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "contract_write_fixture.h"
#include "store/revision.h"
#include "support/temp_dir.h"
#include "vault/chats.h"
#include "vault/chats_front_matter.h"

namespace {
namespace fs = std::filesystem;
using contract_testing::Vaults;
using testing_support::read_file;

TEST(ChatSlug, AcceptsLowerCaseLettersDigitsAndHyphensUpTo80) {
  // 80 characters is the longest slug accepted, and the 81 in the table below is the first length
  // refused. A lone hyphen passes, since no rule asks for a letter or digit.
  for (const std::string& slug : std::vector<std::string>{"a", "my-chat-2", "0", "-", std::string(80, 'z')}) {
    EXPECT_EQ(vault::validate_slug(slug), slug);
  }
  // shown is the slug as the error quotes it: quotes and line breaks are escaped, the accented
  // letter stays as it is. Null checks the refusal alone, without its text.
  struct Case {
    std::string slug;
    const char* shown;
  } refused[] = {
      {"", R"("")"},
      {std::string(81, 'a'), nullptr},
      {"Chat", R"("Chat")"},
      {"my_chat", R"("my_chat")"},
      {"a.md", R"("a.md")"},
      {"a/b", R"("a/b")"},
      {"..", R"("..")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"a b", R"("a b")"},
      {"quote\"", R"("quote\"")"},
      {"new\nline", R"("new\nline")"},
  };
  for (const auto& c : refused) {
    auto result = vault::validate_slug(c.slug);
    ASSERT_FALSE(result) << c.slug;
    if (c.shown) {
      EXPECT_EQ(result.error(), std::string("unsafe chat slug: ") + c.shown);
    }
  }
}

TEST(ChatFrontMatter, FindsTheBlockWithItsOwnLineBreak) {
  // The range covers the lines between the markers. "---\n" takes bytes 0 to 3, so start is 4;
  // "title: x" has 8 bytes, so end is 12, which leaves the break before the closing marker
  // outside.
  auto lf = vault::front_matter_range("---\ntitle: x\n---\nbody");
  ASSERT_TRUE(lf);
  EXPECT_EQ(lf->start, 4u);
  EXPECT_EQ(lf->end, 12u);
  EXPECT_EQ(lf->line_break, "\n");
  auto crlf = vault::front_matter_range("---\r\ntitle: x\r\n---\r\n");
  ASSERT_TRUE(crlf);
  EXPECT_EQ(crlf->start, 5u);
  EXPECT_EQ(crlf->line_break, "\r\n");
  // One blank line between the markers is a valid empty block, so callers must expect start and
  // end to be equal.
  auto empty = vault::front_matter_range("---\n\n---\n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->start, empty->end);
  // The closing marker needs a line break of its own in front of it; the break that ends the
  // opening line cannot serve for both.
  EXPECT_FALSE(vault::front_matter_range("---\n---\n"));  // closing directly on the second line
  EXPECT_FALSE(vault::front_matter_range("---\ntitle: x\n"));
  EXPECT_FALSE(vault::front_matter_range(" ---\nx\n---\n"));
  EXPECT_FALSE(vault::front_matter_range("---\r\nx\n---\n"));  // closing must use the opening's break
}

TEST(ChatFrontMatter, ReadsTheSecureMark) {
  EXPECT_TRUE(vault::has_secure_context("---\nsecureContext: true\n---\n"));
  // Spaces around key and value are tolerated, but the value must be exactly lower-case true, as
  // the cases below show.
  EXPECT_TRUE(vault::has_secure_context("---\r\n  secureContext :  true \r\n---\r\n"));
  EXPECT_FALSE(vault::has_secure_context("---\nsecureContext: false\n---\n"));
  EXPECT_FALSE(vault::has_secure_context("---\nsecureContext: TRUE\n---\n"));
  EXPECT_FALSE(vault::has_secure_context("secureContext: true\n"));
  // The same words in the body do not mark a chat; the line has to stand inside the front matter.
  EXPECT_FALSE(vault::has_secure_context("---\ntitle: x\n---\nsecureContext: true\n"));
}

TEST(ChatFrontMatter, ReadsListValuesWithinFortyLines) {
  std::string text = "---\r\ntitle:  Weekly review  \r\nmodel: \"gpt\"\r\n---\r\nsource: late\r\n";
  EXPECT_EQ(vault::front_matter_value(text, "title"), "Weekly review");
  EXPECT_EQ(vault::front_matter_value(text, "model"), "\"gpt\"");  // quotes are kept
  EXPECT_EQ(vault::front_matter_value(text, "source"), "");        // after the closing line
  // Unlike front_matter_range, this reader accepts a space after the opening marker and does not
  // need a closing line.
  EXPECT_EQ(vault::front_matter_value("--- \ntitle: a\n", "title"), "a");
  EXPECT_EQ(vault::front_matter_value("title: a\n", "title"), "");
  EXPECT_EQ(vault::front_matter_value("---\n title: a\n", "title"), "");  // must start the line

  // These 39 keys make the title the 40th line after the opening, the last one searched. One more
  // key in front pushes it to the 41st, where it is no longer found.
  std::string deep = "---\n";
  for (int i = 0; i < 39; ++i) deep += "k" + std::to_string(i) + ": v\n";
  EXPECT_EQ(vault::front_matter_value(deep + "title: fortieth\n", "title"), "fortieth");
  EXPECT_EQ(vault::front_matter_value(deep + "x: y\ntitle: late\n", "title"), "");
}

TEST(ChatFrontMatter, ForcesTheSecureMark) {
  // An existing line is rewritten where it stands; the cases after this one add the line at the
  // end of the block, using the block's own line break.
  EXPECT_EQ(vault::force_secure_context("---\ntitle: a\nsecureContext: false\n---\nbody"),
            "---\ntitle: a\nsecureContext: true\n---\nbody");
  EXPECT_EQ(vault::force_secure_context("---\ntitle: a\n---\nbody"),
            "---\ntitle: a\nsecureContext: true\n---\nbody");
  EXPECT_EQ(vault::force_secure_context("---\r\ntitle: a\r\n---\r\nbody\r\n"),
            "---\r\ntitle: a\r\nsecureContext: true\r\n---\r\nbody\r\n");
  // The blank line of an empty block is replaced by the mark rather than kept above it.
  EXPECT_EQ(vault::force_secure_context("---\n\n---\nbody"), "---\nsecureContext: true\n---\nbody");
  // Text without front matter gets a new block and then a blank line, so the original text follows
  // unchanged.
  EXPECT_EQ(vault::force_secure_context("just text"), "---\nsecureContext: true\n---\n\njust text");
}

struct ChatVault : Vaults {
  std::string root;
  ChatVault() { root = active_contract_vault(); }
  fs::path chat(const std::string& slug) const { return fs::path(root) / "chats" / (slug + ".md"); }
  // Leaving out the revision asks for a new chat; passing one asks to replace the text that has
  // this revision.
  base::Result<std::string> write(const std::string& slug, const std::string& text,
                                  std::optional<std::string> revision = std::nullopt) {
    return vault::write_chat(env, root, slug, text, revision);
  }
};

TEST(ChatWrite, CreatesOnceAndThenOnlyWithTheCurrentRevision) {
  ChatVault v;
  auto path = v.write("plan", "first");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, v.chat("plan").string());
  EXPECT_EQ(read_file(v.chat("plan")), "first");

  // Without a revision an existing chat is refused, so a new chat with the same title cannot
  // overwrite it.
  EXPECT_EQ(v.write("plan", "second").error(),
            "chat already exists: plan; choose another title instead of replacing it");
  EXPECT_EQ(read_file(v.chat("plan")), "first");

  std::string first_revision = store::revision_of("first");
  ASSERT_TRUE(v.write("plan", "second", first_revision));
  EXPECT_EQ(read_file(v.chat("plan")), "second");
  // The revision was right for "first" but the file now holds "second". The message names both
  // values, the expected one first.
  EXPECT_EQ(v.write("plan", "third", first_revision).error(),
            "revision conflict: expected " + first_revision + ", found " + store::revision_of("second") +
                "; the file changed after it was opened");
  // A blank revision counts as a missing argument. It is neither compared with the file nor taken
  // as a request to create.
  EXPECT_EQ(v.write("plan", "third", "  ").error(),
            "expectedRevision is required; read the item immediately before editing it");
  EXPECT_EQ(read_file(v.chat("plan")), "second");

  // A revision implies that the chat was read earlier, so a vanished file is an error and is not
  // created again.
  EXPECT_EQ(v.write("gone", "x", first_revision).error(), "chat no longer exists: gone");
  EXPECT_FALSE(fs::exists(v.chat("gone")));
  EXPECT_FALSE(fs::exists(v.chat("plan").string() + ".lock"));
}

TEST(ChatWrite, OfTwoEditorsWithTheSameRevisionOnlyOneWins) {
  ChatVault v;
  // Two real threads compete here, so waiting for the lock has to take real time.
  v.env.clock = &base::real_clock();
  ASSERT_TRUE(v.write("shared", "base"));
  const std::string revision = store::revision_of("base");
  // Each thread fills its own element, and both are joined when the inner block ends, so the
  // results can be read afterwards without a lock.
  std::array<base::Result<std::string>, 2> results;
  {
    std::jthread a([&] { results[0] = v.write("shared", "from a", revision); });
    std::jthread b([&] { results[1] = v.write("shared", "from b", revision); });
  }
  ASSERT_NE(results[0].has_value(), results[1].has_value());
  const auto& loser = results[0] ? results[1] : results[0];
  // The loser must fail on the revision, not on the lock: it gets its turn after the winner and
  // then finds other text than "base". A comparison made before taking the lock could let both
  // succeed.
  EXPECT_TRUE(loser.error().starts_with("revision conflict: ")) << loser.error();
  EXPECT_EQ(read_file(v.chat("shared")), results[0] ? "from a" : "from b");
}

TEST(ChatWrite, RefusesBadSlugsRootsAndNonUtf8Chats) {
  ChatVault v;
  EXPECT_EQ(v.write("Bad", "x").error(), R"(unsafe chat slug: "Bad")");
  fs::create_directories(v.dir / "plain");
  v.add_folder(v.dir / "plain");
  EXPECT_EQ(vault::write_chat(v.env, (v.dir / "plain").string(), "a", "x", std::nullopt).error(),
            "this vault is read-only for Velkin");
  // The refusal comes before any folder is created.
  EXPECT_FALSE(fs::exists(v.dir / "plain/chats"));

  v.dir.write("vault/chats/bin.md", "\xff\xfe");
  // The revision matches the stored bytes, so the encoding is the reason for this refusal.
  EXPECT_EQ(v.write("bin", "x", store::revision_of("\xff\xfe")).error(), "existing chat is not valid UTF-8: bin");
}

TEST(ChatWrite, KeepsTheSecureMarkOfAnExistingChat) {
  ChatVault v;
  std::string secure = "---\ntitle: s\nsecureContext: true\n---\nhello";
  ASSERT_TRUE(v.write("s", secure));

  // The mark is taken from the stored chat, not from the new text: false is turned back into true
  // while the new body is kept.
  ASSERT_TRUE(v.write("s", "---\ntitle: s\nsecureContext: false\n---\nbye", store::revision_of(secure)));
  std::string stored = read_file(v.chat("s"));
  EXPECT_EQ(stored, "---\ntitle: s\nsecureContext: true\n---\nbye");

  // What was stored differs from what was sent, so the next revision must come from the file; the
  // revision of the sent text would conflict.
  ASSERT_TRUE(v.write("s", "plain words", store::revision_of(stored)));
  stored = read_file(v.chat("s"));
  EXPECT_EQ(stored, "---\nsecureContext: true\n---\n\nplain words");

  // The stored chat used "\n", but the inserted line follows the "\r\n" of the new text.
  ASSERT_TRUE(v.write("s", "---\r\ntitle: w\r\n---\r\nbody", store::revision_of(stored)));
  EXPECT_EQ(read_file(v.chat("s")), "---\r\ntitle: w\r\nsecureContext: true\r\n---\r\nbody");

  // A chat without the mark is stored byte for byte.
  std::string open = "---\nsecureContext: false\n---\n\xe2\x9c\x93 ok\r\n";
  ASSERT_TRUE(v.write("open", "x"));
  // The stored "x" carries no mark, so the false value stays as written, along with the multi-byte
  // character and the mixed line breaks.
  ASSERT_TRUE(v.write("open", open, store::revision_of("x")));
  EXPECT_EQ(read_file(v.chat("open")), open);
}

TEST(ChatWrite, WaitsForAndThenGivesUpOnAHeldLock) {
  ChatVault v;
  ASSERT_TRUE(v.write("busy", "x"));
  std::string lock = v.chat("busy").string() + ".lock";
  // The lock names this very process, so its owner is running for the whole test.
  testing_support::write_file(lock, std::to_string(::getpid()) + "\n");
  EXPECT_EQ(v.write("busy", "y", store::revision_of("x")).error(),
            "another writer is holding " + lock + " — try again in a moment");
  EXPECT_EQ(read_file(v.chat("busy")), "x");
  EXPECT_TRUE(fs::exists(lock));  // someone else's lock is left alone
}

TEST(ChatWrite, RefusesALinkedChatsFolder) {
  ChatVault v;
  fs::create_directories(v.dir / "outside");
  fs::create_directory_symlink(v.dir / "outside", fs::path(v.root) / "chats");
  // Following the link would create the chat outside the vault; the empty outside folder below
  // shows that nothing went through.
  EXPECT_EQ(v.write("a", "x").error(), "refusing symlink inside the corpus: chats");
  EXPECT_TRUE(fs::is_empty(v.dir / "outside"));
}

TEST(ChatWrite, RefusesALinkedChatFile) {
  ChatVault v;
  v.dir.write("outside.md", "theirs");
  fs::create_directories(fs::path(v.root) / "chats");
  fs::create_symlink(v.dir / "outside.md", v.chat("a"));
  // The revision fits the linked text, which leaves the link itself as the cause of the refusal.
  EXPECT_EQ(v.write("a", "x", store::revision_of("theirs")).error(),
            "refusing symlink inside the corpus: chats/a.md");
  EXPECT_EQ(read_file(v.dir / "outside.md"), "theirs");
}

TEST(ChatMove, MovesIntoTheBucketWithoutReplacingAnyChatThere) {
  ChatVault v;
  ASSERT_TRUE(v.write("talk", "one"));
  auto moved = vault::move_chat(v.env, v.root, "talk", vault::ChatBucket::Archive);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, "chats/archive/talk.md");
  EXPECT_EQ(read_file(fs::path(v.root) / "chats/archive/talk.md"), "one");
  EXPECT_FALSE(fs::exists(v.chat("talk")));

  ASSERT_TRUE(v.write("talk", "two"));
  // A taken name gets the first free number, counted from 2. The hyphen keeps "talk-2" within the
  // slug rules.
  EXPECT_EQ(vault::move_chat(v.env, v.root, "talk", vault::ChatBucket::Archive), "chats/archive/talk-2.md");
  ASSERT_TRUE(v.write("talk", "three"));
  EXPECT_EQ(vault::move_chat(v.env, v.root, "talk", vault::ChatBucket::Archive), "chats/archive/talk-3.md");
  EXPECT_EQ(read_file(fs::path(v.root) / "chats/archive/talk.md"), "one");
  EXPECT_EQ(read_file(fs::path(v.root) / "chats/archive/talk-2.md"), "two");
  EXPECT_EQ(read_file(fs::path(v.root) / "chats/archive/talk-3.md"), "three");

  ASSERT_TRUE(v.write("talk", "four"));
  // Names are taken per bucket: three talks lie in the archive, yet the trash still offers the
  // plain name.
  EXPECT_EQ(vault::move_chat(v.env, v.root, "talk", vault::ChatBucket::Trash), "chats/trash/talk.md");
  EXPECT_EQ(vault::move_chat(v.env, v.root, "talk", vault::ChatBucket::Trash).error(), "chat not found: talk");
  // The lock is gone after successful moves and also after the failed one just above.
  EXPECT_FALSE(fs::exists(v.chat("talk").string() + ".lock"));
}

TEST(ChatMove, RefusesALinkedBucket) {
  ChatVault v;
  ASSERT_TRUE(v.write("talk", "one"));
  fs::create_directories(v.dir / "outside");
  fs::create_directory_symlink(v.dir / "outside", fs::path(v.root) / "chats/trash");
  EXPECT_EQ(vault::move_chat(v.env, v.root, "talk", vault::ChatBucket::Trash).error(),
            "refusing symlink inside the corpus: chats/trash");
  // A refused move must leave the chat at its old place, or its text would be lost.
  EXPECT_EQ(read_file(v.chat("talk")), "one");
  EXPECT_TRUE(fs::is_empty(v.dir / "outside"));
}

}  // namespace
