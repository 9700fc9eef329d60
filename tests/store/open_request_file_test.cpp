// The open request file: a newer request replaces a waiting one, taking it
// reads and deletes it without losing a request written meanwhile, and text
// that is not a request stays in the slot.
#include "store/open_request_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

class OpenRequestFile : public ::testing::Test {
 protected:
  std::string request_file() { return dir_.read(std::string(store::kOpenRequestRel)); }
  bool has_request() { return std::filesystem::exists(dir_ / store::kOpenRequestRel); }
  testing_support::TempDir dir_;
};

TEST_F(OpenRequestFile, TakeReadsAndDeletes) {
  EXPECT_EQ(store::take_open_request_file(dir_.path()), std::nullopt);
  ASSERT_TRUE(store::write_open_request_file(dir_.path(), {"01A", "note"}));
  ASSERT_TRUE(store::write_open_request_file(dir_.path(), {"02B", "board"}));
  auto taken = store::take_open_request_file(dir_.path());
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(*taken, (store::OpenRequest{"02B", "board"}));
  EXPECT_FALSE(has_request());
  EXPECT_EQ(store::take_open_request_file(dir_.path()), std::nullopt);
  // No private copy is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / ".velkin")) {
    EXPECT_EQ(entry.path().filename().string().find(".velkin-open"), std::string::npos) << entry.path();
  }
}

TEST_F(OpenRequestFile, InvalidRequestsStayInTheSlot) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {R"({"id":"x"})", "invalid open request: missing field `kind`"},
      {R"({"id":"x","kind":3})", "invalid open request: invalid type for `kind`, expected a string"},
      {R"([1])", "invalid open request: expected an object with string members `id` and `kind`"},
  };
  for (const auto& c : cases) {
    dir_.write(std::string(store::kOpenRequestRel), c.text);
    auto taken = store::take_open_request_file(dir_.path());
    ASSERT_FALSE(taken) << c.text;
    EXPECT_EQ(taken.error(), c.error);
    EXPECT_EQ(request_file(), c.text);
  }
  for (std::string text : {R"({"id":"x","id":"y","kind":"note"})", R"({"id":"x","kind":"note"} x)"}) {
    dir_.write(std::string(store::kOpenRequestRel), text);
    auto taken = store::take_open_request_file(dir_.path());
    ASSERT_FALSE(taken) << text;
    EXPECT_TRUE(taken.error().starts_with("invalid open request: ")) << taken.error();
    EXPECT_EQ(request_file(), text);
  }
  // Extra members are ignored.
  dir_.write(std::string(store::kOpenRequestRel), R"( {"kind":"file","id":"a.png","at":1} )");
  EXPECT_EQ(store::take_open_request_file(dir_.path()), (store::OpenRequest{"a.png", "file"}));
}

}  // namespace
