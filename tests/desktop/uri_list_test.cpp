/*
 * Checks how text handed over by a drag or a file copy becomes local paths. The first test covers
 * a single URI, which gives a decoded path or nothing. The other two cover whole lists, where an
 * entry that gives no path is dropped, and a list with nothing usable gives an empty result, not
 * an error.
 */
#include "desktop/uri_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using Paths = std::vector<std::string>;

// The host must be empty or exactly localhost in either case, so localhostx fails. An escaped
// slash is refused because decoding a%2Fb would name a different path, and %00 because it would
// end a C string early. Decoded bytes need not be UTF-8: %E9 stays one byte.
TEST(UriList, OnlyLocalFileUrisGiveAPath) {
  struct Case {
    std::string uri;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///home/me/a.md", "/home/me/a.md"},
      {"file://localhost/home/me/a.md", "/home/me/a.md"},
      {"FILE://LocalHost/a", "/a"},
      {"file:/home/me/a.md", "/home/me/a.md"},
      {"file:///home/me/My%20Notes/%C3%A9t%C3%A9.md", "/home/me/My Notes/été.md"},
      {"file:///odd%3Fname%23x%25", "/odd?name#x%"},
      {"file:///latin1-%E9", "/latin1-\xE9"},
      {"file:///", "/"},
      {"file://otherhost/home/me/a.md", std::nullopt},
      {"file://localhostx/a", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file:relative/a.md", std::nullopt},
      {"file:///a%2Fb", std::nullopt},
      {"file:///a%00b", std::nullopt},
      {"file:///a%2", std::nullopt},
      {"file:///a%zz", std::nullopt},
      {"file:///a?b", std::nullopt},
      {"file:///a#b", std::nullopt},
      {"https://example.com/a.png", std::nullopt},
      {"/home/me/a.md", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop::file_path_from_uri(c.uri), c.path) << c.uri;
}

TEST(UriList, AListGivesItsFilesInOrder) {
  EXPECT_EQ(desktop::file_paths_from_uri_list("# dragged from somewhere\r\n"
                                              "file:///b.md\r\n"
                                              "https://example.com/\r\n"
                                              "\r\n"
                                              "  file:///a%20b.md  \r\n"
                                              "file:///last"),
            (Paths{"/b.md", "/a b.md", "/last"}));
  // Bare newlines separate entries as well as CRLF does.
  EXPECT_EQ(desktop::file_paths_from_uri_list("file:///one\nfile:///two\n"), (Paths{"/one", "/two"}));
  EXPECT_EQ(desktop::file_paths_from_uri_list("https://example.com/image.png\r\n"), Paths{});
  EXPECT_EQ(desktop::file_paths_from_uri_list(""), Paths{});
}

TEST(UriList, CopiedFilesNeedTheirCopyOrCutLine) {
  EXPECT_EQ(desktop::file_paths_from_copied_files("copy\nfile:///a.md\nfile:///dir"), (Paths{"/a.md", "/dir"}));
  EXPECT_EQ(desktop::file_paths_from_copied_files("cut\r\nfile:///a.md\r\n"), Paths{"/a.md"});
  // The first line must be the verb: valid URIs without it give nothing, and neither does another
  // verb such as move.
  EXPECT_EQ(desktop::file_paths_from_copied_files("file:///a.md\nfile:///b.md"), Paths{});
  EXPECT_EQ(desktop::file_paths_from_copied_files("move\nfile:///a.md"), Paths{});
  EXPECT_EQ(desktop::file_paths_from_copied_files(""), Paths{});
}

}  // namespace
