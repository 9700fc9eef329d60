// corpus_convert_document by name: the copy's wire id in the active vault,
// the converter registered for the process, and the reader's refusals.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "documents/document_convert.h"
#include "vault_fixture.h"

namespace {

using namespace vault_commands_test;

class DocumentCommandsTest : public VaultCommandsTest {
 protected:
  DocumentCommandsTest() {
    add_root("default", "home", true);
    add_root("work", "work");
    fs::path program = write("bin/soffice",
                             "#!/bin/sh\nfor a; do if [ \"$p\" = --outdir ]; then d=\"$a\"; fi; p=\"$a\"; done\n"
                             "printf PKdocx > \"$d/editable.docx\"\n");
    fs::permissions(program, fs::perms::owner_all);
    auto converter = std::make_shared<documents::OfficeConverter>();
    converter->program = program;
    converter->scratch_parent = tmp_ / "scratch";
    fs::create_directories(*converter->scratch_parent);
    host_.states().add(converter);
  }
};

TEST_F(DocumentCommandsTest, ConvertsIntoTheActiveVaultAndAnswersTheCopysId) {
  write("work/letters/Old Letter.doc", "doc");
  EXPECT_EQ(call_json("corpus_convert_document", Json{{"id", "work:letters/Old Letter.doc"}}),
            Reply(Json("storage/velkin/Old Letter.docx")));
  EXPECT_EQ(tmp_.read("home/storage/velkin/Old Letter.docx"), "PKdocx");
  EXPECT_EQ(call_json("corpus_convert_document", Json{{"id", "x.txt"}}),
            failure(".txt has no faithful local DOCX conversion path"));
  auto missing = call("corpus_convert_document");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("invalid args `id` for command `corpus_convert_document`"), std::string::npos)
      << missing.error();
}

}  // namespace
