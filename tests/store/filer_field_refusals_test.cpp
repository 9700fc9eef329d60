// A filing field is written into a Markdown note's block only, and never
// with a line break that would add a line of its own to the block.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "organizer/filer_fields.h"
#include "store/corpus_store.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace {

using testing_support::TempDir;

TEST(FilerFieldRefusals, OnlyMarkdownNotesAndSingleLineValues) {
  TempDir dir;
  dir.write("v/tavrin.json", R"({"id":"qv_t","contract":"3.8"})");
  const std::string note = "---\nid: N\n---\nbody\n";
  dir.write("v/wiki/n.md", note);
  dir.write("v/wiki/data.json", "{}\n");
  auto opened = vault::open_store(dir / "v", false);
  if (!opened) throw std::runtime_error(opened.error());
  store::CorpusStore& store = *opened;

  EXPECT_EQ(organizer::set_ai_field(store, "wiki/data.json", "area", "x").error(),
            "not a Markdown note of this vault: wiki/data.json");
  for (std::string_view value : {"a\nlocked: false", "a\rsecure: false"}) {
    EXPECT_EQ(organizer::set_ai_field(store, "N", "summary", value).error(),
              "a front-matter value cannot contain a line break");
  }
  EXPECT_EQ(dir.read("v/wiki/n.md"), note);
  EXPECT_EQ(dir.read("v/wiki/data.json"), "{}\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "v/wiki/n.md.lock"));
}

}  // namespace
