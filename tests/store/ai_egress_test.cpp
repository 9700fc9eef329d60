// What leaves the vault for a model or a PDF copy: the keyword rule counts
// beside the secure mark, and a file that is not text is given up at its
// first bad byte instead of being read whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/utf8_scan.h"
#include "base/unicode.h"
#include "note_fixture.h"
#include "store/managed_files.h"
#include "store/notes.h"

namespace {

using notes_test::Vault;

constexpr std::string_view kKeywords = R"({"librarianRules":{"secureKeywords":["bank pin"]}})";

TEST(AiEgress, TheKeywordRuleProtectsLikeTheMark) {
  Vault vault(true);
  vault.write(".velkin/settings.json", kKeywords);
  vault.write("wiki/named.md", "---\nid: NAMED\n---\n# Bank PIN list\n1234\n");
  vault.write("wiki/Bank pin 2024a1.md", "---\nid: FILE\n---\n# Codes\n");
  vault.write("wiki/plain.md", "---\nid: PLAIN\n---\n# Groceries\n");
  for (std::string_view rel : {"wiki/named.md", "wiki/Bank pin 2024a1.md"}) {
    EXPECT_EQ(vault->files().editable_pdf_source(rel),
              base::Result<std::string>(
                  base::fail("Protected or secret-shaped notes cannot be exported to an unprotected PDF copy.")))
        << rel;
    EXPECT_EQ(vault->notes().read_for_ai(rel, false),
              base::Result<std::string>(base::fail("This note is secure and can never be sent to a remote model.")))
        << rel;
  }
  EXPECT_EQ(vault->files().editable_pdf_source("wiki/plain.md"), base::Result<std::string>("# Groceries\n"));

  // A plain folder applies no keywords to names.
  Vault folder(false);
  folder.write(".velkin/settings.json", kKeywords);
  folder.write("named.md", "# Bank PIN list\n");
  EXPECT_TRUE(folder->notes().read_for_ai("named.md", false));
}

TEST(AiEgress, TextIsCheckedAsItIsRead) {
  Vault vault(true);
  // A multi-byte character split across the reader's 64 KiB blocks is text.
  std::string split(65535, 'a');
  split += "\xc3\xa9 end\n";
  vault.write("wiki/split.md", split);
  EXPECT_EQ(vault->notes().read_for_ai("wiki/split.md", false), base::Result<std::string>(split));

  vault.write("wiki/late.md", std::string(70000, 'a') + "\xff");
  vault.write("wiki/cut.md", "ok \xe2\x82");
  for (std::string_view rel : {"wiki/late.md", "wiki/cut.md"}) {
    EXPECT_EQ(vault->notes().read_for_ai(rel, true),
              base::Result<std::string>(base::fail("stream did not contain valid UTF-8")))
        << rel;
  }

  // A large media file is given up after its first block: a sparse 1 GiB
  // file is not read (nor its size reserved) once its first byte fails.
  std::filesystem::path video = vault.write("storage/video.png", "\x89PNG\r\n");
  ASSERT_EQ(::truncate(video.c_str(), 1LL << 30), 0);
  EXPECT_EQ(vault->notes().read_for_ai("storage/video.png", true),
            base::Result<std::string>(base::fail("stream did not contain valid UTF-8")));
}

TEST(Utf8Scan, AgreesWithTheWholeTextCheckWhereverThePiecesSplit) {
  const std::vector<std::string> samples = {
      "plain", "\xc3\xa9t\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf",
      "\xc0\xaf",          // overlong
      "\xe0\x80\xaf",      // overlong
      "\xed\xa0\x80",      // surrogate
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xe2\x82",          // unfinished
      "\x80", "\xff",
  };
  for (const std::string& sample : samples) {
    for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
      base::Utf8Scan scan;
      scan.feed(std::string_view(sample).substr(0, cut));
      scan.feed(std::string_view(sample).substr(cut));
      EXPECT_EQ(scan.finish(), base::is_valid_utf8(sample)) << sample << " cut at " << cut;
    }
  }
}

}  // namespace
