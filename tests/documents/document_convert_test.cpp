// Editable DOCX copies: the PDF text join, our own DOCX package, and the
// whole conversion of a vault file with a stand-in converter (its arguments,
// outcomes and time limit) and, where it is installed, real LibreOffice.
#include "documents/document_convert.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "documents/document_convert_docx.h"
#include "documents/document_convert_pdf_text.h"
#include "documents_support.h"
#include "store/corpus_state.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

namespace fs = std::filesystem;
using namespace documents;
using testing_support::TempDir;

TEST(PdfTextJoin, PagesWithTextJoinedByOneBreak) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    std::string joined;  // empty: kNoPdfText
  };
  const std::vector<Case> cases = {
      {"blank middle page skipped", {"one  \n", " \t\n", "  three"}, "one\n\n\f\n\n  three"},
      {"single page", {"only"}, "only"},
      {"every page blank", {"", "  \n", "\f"}, ""},
      {"no pages", {}, ""},
  };
  for (const Case& c : cases) {
    // Pages are asked for by number from 1, and nullopt past the last one ends the reading. In the
    // first case page 2 is blank, so a single break stands between pages 1 and 3; "one" loses the
    // spaces at its end, while "  three" keeps those at its start.
    auto joined = join_page_texts([&](std::size_t n) -> std::optional<std::string> {
      if (n > c.pages.size()) return std::nullopt;
      return c.pages[n - 1];
    });
    if (c.joined.empty()) {
      ASSERT_FALSE(joined) << c.name;
      EXPECT_EQ(joined.error(), kNoPdfText) << c.name;
    } else {
      ASSERT_TRUE(joined) << c.name << ": " << joined.error();
      EXPECT_EQ(*joined, c.joined) << c.name;
    }
  }
  // The limit is checked as pages come, so the reading stops at once.
  std::size_t asked = 0;
  // Two pages of 10 bytes and the five-byte break between them make exactly 25, which still fits.
  // The third page goes over, so the source is asked three times and no more.
  auto endless = join_page_texts(
      [&](std::size_t) -> std::optional<std::string> {
        ++asked;
        return std::string(10, 'x');
      },
      25);
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), kPdfTextTooLarge);
  EXPECT_EQ(asked, 3u);
}

TEST(PdfText, ReadsThePagesOfARealPdfAndRefusesOthers) {
  auto text = pdf_text(documents_test::pdf_with_pages({"First page", "", "Third page"}));
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->find("First page"), 0u);
  // The empty middle page adds no second break: one form feed separates the first and the third.
  EXPECT_NE(text->find("First page\n\n\f\n\nThird page"), std::string::npos) << *text;

  auto blank = pdf_text(documents_test::pdf_with_pages({"", ""}));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), kNoPdfText);

  auto broken = pdf_text("%PDF-1.4 not really");
  ASSERT_FALSE(broken);
  // Only the opening words are fixed here; what follows them is left open.
  EXPECT_TRUE(broken.error().starts_with("The local PDF reader could not extract text: ")) << broken.error();
}

TEST(DocxPackage, TextBecomesParagraphsInOneFont) {
  // One string holds the special cases together: markup characters, a tab, a page break as the PDF
  // join writes it, a control character and a byte that is not valid UTF-8.
  auto docx = plain_text_docx("Tom & <Jerry>\ttab\n\n\f\n\nnext page\x01\xff");
  ASSERT_TRUE(docx) << docx.error();
  // A DOCX is a ZIP package, and the header of a ZIP's first entry begins with these two letters.
  EXPECT_TRUE(docx->starts_with("PK"));
  auto types = documents_test::zip_entry(*docx, "[Content_Types].xml");
  ASSERT_TRUE(types);
  EXPECT_NE(types->find("wordprocessingml.document.main+xml"), std::string::npos);
  auto document = documents_test::zip_entry(*docx, "word/document.xml");
  ASSERT_TRUE(document);
  EXPECT_NE(document->find("<w:t xml:space=\"preserve\">Tom &amp; &lt;Jerry&gt;</w:t></w:r><w:r><w:tab/>"),
            std::string::npos)
      << *document;
  // The form feed between the blank lines turns into a paragraph of its own that holds nothing but
  // the page break.
  EXPECT_NE(document->find("<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"), std::string::npos);
  // The control character is left out, the broken byte replaced.
  EXPECT_NE(document->find(">next page\xEF\xBF\xBD</w:t>"), std::string::npos) << *document;
  auto styles = documents_test::zip_entry(*docx, "word/styles.xml");
  ASSERT_TRUE(styles);
  EXPECT_NE(styles->find("w:ascii=\"Arial\""), std::string::npos);
  // WordprocessingML gives font sizes in half points, so 22 means 11 points.
  EXPECT_NE(styles->find("<w:sz w:val=\"22\"/>"), std::string::npos);
  ASSERT_TRUE(documents_test::zip_entry(*docx, "_rels/.rels"));
}

// A stand-in for LibreOffice: records its arguments and working folder,
// keeps a copy of its input, and then does what the file "mode" says.
constexpr const char* kFakeConverter = R"sh(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" > "$here/argv"
pwd > "$here/cwd"
out=""; prev=""; last=""
for a in "$@"; do
  if [ "$prev" = "--outdir" ]; then out="$a"; fi
  prev="$a"; last="$a"
done
cp "$last" "$here/input-copy"
case "$(cat "$here/mode")" in
  ok) printf 'PK\003\004converted' > "$out/editable.docx" ;;
  fail) echo "  the file is damaged  " >&2; exit 3 ;;
  silent) exit 1 ;;
  nothing) ;;
  garbage) printf 'X' > "$out/editable.docx" ;;
  hang) sleep 30 ;;
esac
)sh";

// Sets up two writable vaults, "default" in home and "work" in work, and the script above as the
// converter, which succeeds until a test picks another mode. An id without a prefix is looked up
// in the default vault.
class DocumentConversion : public ::testing::Test {
 protected:
  DocumentConversion() {
    tmp_.write("converter/mode", "ok");
    fs::path program = tmp_.write("converter/soffice", kFakeConverter);
    // The script is started as a program, so its owner needs the right to execute it.
    fs::permissions(program, fs::perms::owner_all);
    converter_.program = program;
    // The scratch folder lies in the test's own temporary folder, so scratch_empty() can tell
    // whether a conversion left anything behind.
    converter_.scratch_parent = tmp_ / "scratch";
    fs::create_directories(*converter_.scratch_parent);
    add_root("default", "home");
    add_root("work", "work");
  }

  // The ASSERT macros return from the function they stand in, which a constructor does not allow,
  // so this work has a void function to itself.
  void add_root(const std::string& id, const std::string& folder, bool read_only = false) {
    tmp_.write(folder + "/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
    tmp_.write(folder + "/wiki/.keep", "");
    auto opened = vault::open_store(tmp_ / folder, false);
    ASSERT_TRUE(opened) << opened.error();
    opened->set_read_only(read_only);
    ASSERT_TRUE(state_.insert(id, std::move(*opened)));
  }
  void mode(std::string_view what) { tmp_.write("converter/mode", what); }
  // The script writes argv before it looks at its mode, so the file shows a run even when that run
  // failed or hung.
  bool converter_ran() const { return fs::exists(tmp_ / "converter/argv"); }
  // Reads back one argument a line, as the script's printf wrote them. Spaces inside an argument
  // survive, as in the name of the export filter.
  std::vector<std::string> argv() const {
    std::vector<std::string> out;
    std::ifstream in(tmp_ / "converter/argv");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  bool scratch_empty() const { return fs::is_empty(*converter_.scratch_parent); }
  base::Result<std::string> convert(std::string_view id) { return convert_document(state_, id, converter_); }

  TempDir tmp_;
  store::CorpusState state_;
  OfficeConverter converter_;
};

TEST_F(DocumentConversion, TheConverterGetsAPrivateCopyAndProfile) {
  tmp_.write("home/papers/Report.RTF", "{\\rtf1 hello}");
  auto copy = convert("papers/Report.RTF");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, "storage/velkin/Report.docx");
  // The literal is split because \x takes in every hex digit after it: in one piece, the c of
  // "converted" would become part of the escape.
  EXPECT_EQ(tmp_.read("home/storage/velkin/Report.docx"),
            "PK\x03\x04"
            "converted");

  std::vector<std::string> args = argv();
  ASSERT_EQ(args.size(), 12u);
  // The scratch path is resolved first because the arguments are expected to name it without
  // links.
  const std::string scratch = fs::canonical(*converter_.scratch_parent).string() + "/velkin-convert-";
  // The scratch path starts with a slash of its own, so the profile's URL ends up with the three
  // slashes of a local file.
  ASSERT_TRUE(args[0].starts_with("-env:UserInstallation=file://" + scratch)) << args[0];
  EXPECT_TRUE(args[0].ends_with("/profile"));
  const std::string workspace = args[10];
  EXPECT_TRUE(workspace.starts_with(scratch)) << workspace;
  // Of the 12 arguments the profile comes first and the source last. The range from 1 up to but
  // not including 11 is the ten between them, with the output folder at index 10.
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.begin() + 11),
            (std::vector<std::string>{"--headless", "--invisible", "--nologo", "--nodefault", "--nolockcheck",
                                      "--norestore", "--convert-to", "docx:MS Word 2007 XML", "--outdir", workspace}));
  // The copy has a fixed name and keeps only the extension, in lower case: Report.RTF reaches the
  // converter as editable.rtf.
  EXPECT_EQ(args[11], workspace + "/editable.rtf");
  EXPECT_EQ(tmp_.read("converter/input-copy"), "{\\rtf1 hello}");
  EXPECT_EQ(tmp_.read("converter/cwd"), workspace + "\n");
  // Both the profile and the workspace are gone once the conversion has ended.
  EXPECT_TRUE(scratch_empty());

  // Again: the next free name; the source is untouched.
  auto again = convert("papers/Report.RTF");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "storage/velkin/Report-2.docx");
  EXPECT_EQ(tmp_.read("home/papers/Report.RTF"), "{\\rtf1 hello}");
}

TEST_F(DocumentConversion, ConverterOutcomesEachHaveTheirSentence) {
  tmp_.write("home/a.doc", "doc bytes");
  struct Case {
    const char* mode;
    std::string sentence;  // prefix
  };
  // The script's complaint reaches the sentence without its leading spaces. An exit code of 1
  // without a word has a sentence of its own. With exit code 0 and no output, the failure shows
  // only when the result is read, and a lone X is read but refused as no DOCX.
  const std::vector<Case> cases = {
      {"fail", "The system document converter failed: the file is damaged"},
      {"silent", std::string(kConverterSilentFailure)},
      {"nothing", "read converted DOCX: "},
      {"garbage", std::string(kNotADocx)},
  };
  for (const Case& c : cases) {
    mode(c.mode);
    auto failed = convert("a.doc");
    ASSERT_FALSE(failed) << c.mode;
    EXPECT_TRUE(failed.error().starts_with(c.sentence)) << c.mode << ": " << failed.error();
    EXPECT_TRUE(scratch_empty()) << c.mode;
  }
  mode("hang");
  // The script sleeps for 30 seconds in this mode, so a limit of 300 milliseconds is sure to run
  // out first and keeps the test short.
  converter_.limit = std::chrono::milliseconds(300);
  auto hung = convert("a.doc");
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error(), kConverterTimedOut);
  EXPECT_TRUE(scratch_empty());

  converter_.program.reset();
  auto missing = convert("a.doc");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), kNoOfficeConverter);
  // This covers the whole test: none of the failed conversions so much as created the output
  // folder in the vault.
  EXPECT_FALSE(fs::exists(tmp_ / "home/storage/velkin"));
}

TEST_F(DocumentConversion, RefusalsComeBeforeAnyConversionWork) {
  tmp_.write("home/notes.docx", "PK");
  tmp_.write("home/README", "x");
  fs::create_directories(tmp_ / "home/folder.pdf");
  tmp_.write("home/big.odt", "");
  // One byte over the limit is the smallest size to be refused. Resizing makes such a file without
  // building its content in memory.
  fs::resize_file(tmp_ / "home/big.odt", kSourceLimit + 1);
  tmp_.write("outside.doc", "x");
  fs::create_symlink(tmp_ / "outside.doc", tmp_ / "home/link.doc");
  // Some of the sentences name the full path with links resolved, so the expected text has to
  // start from the same form.
  const std::string home = fs::canonical(tmp_ / "home").string();
  struct Case {
    const char* id;
    std::string sentence;
  };
  // Each file would pass but for one thing: folder.pdf has a supported extension but is a
  // directory, and link.doc leads to a real file outside the vault.
  const std::vector<Case> cases = {
      {"notes.docx", ".docx has no faithful local DOCX conversion path"},
      {"README", "this file has no supported document extension"},
      {"folder.pdf", "not a file: " + home + "/folder.pdf"},
      {"big.odt", std::string(kSourceTooLarge)},
      {"link.doc", "refusing symlink inside the corpus: link.doc"},
      {"../outside.doc", "path must stay relative to the corpus: ../outside.doc"},
      {"missing.doc", "read " + home + "/missing.doc: No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto refused = convert(c.id);
    ASSERT_FALSE(refused) << c.id;
    EXPECT_EQ(refused.error(), c.sentence) << c.id;
  }
  EXPECT_FALSE(converter_ran());
}

TEST_F(DocumentConversion, TheCopyGoesToTheActiveVaultWhichMustBeWritable) {
  tmp_.write("work/exact.doc", "");
  // Exactly the limit is still accepted, the other side of the one byte more that big.odt has
  // above.
  fs::resize_file(tmp_ / "work/exact.doc", kSourceLimit);
  // The part before the colon names the vault the source is in. It has no say in where the copy
  // goes, as the next checks show.
  auto copy = convert("work:exact.doc");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, "storage/velkin/exact.docx");
  EXPECT_TRUE(fs::exists(tmp_ / "home/storage/velkin/exact.docx"));
  EXPECT_FALSE(fs::exists(tmp_ / "work/storage/velkin/exact.docx"));
  // The converter got the whole file, not a shortened one.
  EXPECT_EQ(fs::file_size(tmp_ / "converter/input-copy"), kSourceLimit);

  // The conversion above left argv behind; unless it is removed, converter_ran() would stay true
  // whatever happens next.
  fs::remove(tmp_ / "converter/argv");
  {
    // The block lets go of the guard before convert() is given the same state.
    auto guard = state_.lock();
    ASSERT_TRUE(guard);
    (*guard)->root("default").value()->set_read_only(true);
  }
  auto refused = convert("work:exact.doc");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kTargetNotWritable);
  EXPECT_FALSE(converter_ran());
}

TEST_F(DocumentConversion, AConverterInsideAVaultIsNeverRun) {
  tmp_.write("home/a.doc", "doc bytes");
  // One place is in a hidden folder of the work vault, the other at the top of the active one, so
  // neither the kind of folder nor the vault's role makes a difference.
  for (const char* place : {"work/.velkin/bin/soffice", "home/soffice"}) {
    fs::path planted = tmp_.write(place, kFakeConverter);
    fs::permissions(planted, fs::perms::owner_all);
    // Reached through a link from outside, too.
    fs::path link = tmp_ / "outside-link";
    // Removing a link that is not there is no error, so the first round passes. The second round
    // needs it, since a symlink cannot be created over an existing name.
    fs::remove(link);
    fs::create_symlink(planted, link);
    for (const fs::path& program : {planted, link}) {
      converter_.program = program;
      auto refused = convert("a.doc");
      ASSERT_FALSE(refused) << program;
      // The sentence names the program as it was configured: for the link that is the link's own
      // path, not the file it leads to.
      EXPECT_EQ(refused.error(), "refusing to run a document converter from inside a vault: " + program.string());
    }
  }
  // The script records its arguments in the folder it was started from, so running a planted copy
  // by its own path would have left argv beside it.
  EXPECT_FALSE(fs::exists(tmp_ / "work/.velkin/bin/argv"));
  EXPECT_FALSE(fs::exists(tmp_ / "home/argv"));
}

TEST_F(DocumentConversion, APdfBecomesADocxOfItsTextWithoutTheConverter) {
  tmp_.write("home/Scan.PDF", documents_test::pdf_with_pages({"Quarterly figures", "", "Closing words"}));
  auto copy = convert("Scan.PDF");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(*copy, "storage/velkin/Scan.docx");
  // A working converter is configured here, so a PDF passing it by is a choice and not for lack of
  // a program.
  EXPECT_FALSE(converter_ran());
  auto document = documents_test::zip_entry(tmp_.read("home/storage/velkin/Scan.docx"), "word/document.xml");
  ASSERT_TRUE(document);
  EXPECT_NE(document->find("Quarterly figures"), std::string::npos);
  EXPECT_NE(document->find("Closing words"), std::string::npos);
  // The empty middle page is skipped, but the two pages with text still have a page break between
  // them.
  EXPECT_NE(document->find("w:type=\"page\""), std::string::npos);

  tmp_.write("home/blank.pdf", documents_test::pdf_with_pages({""}));
  auto blank = convert("blank.pdf");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), kNoPdfText);
  EXPECT_TRUE(scratch_empty());
}

TEST(SystemLibreOffice, ConvertsRtfWhereInstalled) {
  OfficeConverter office = system_office_converter();
  if (!office.program) GTEST_SKIP() << "LibreOffice is not installed";
  TempDir tmp;
  // With the scratch folder in a fresh temporary one, the last check can see whether real
  // LibreOffice left files behind.
  office.scratch_parent = tmp.path();
  // This takes bytes and an extension, so no vault is needed.
  auto docx = convert_document_bytes("{\\rtf1\\ansi Hello from RTF\\par}", "rtf", office);
  ASSERT_TRUE(docx) << docx.error();
  auto document = documents_test::zip_entry(*docx, "word/document.xml");
  ASSERT_TRUE(document);
  EXPECT_NE(document->find("Hello from RTF"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

}  // namespace
