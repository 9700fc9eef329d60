// Unpacking zip archives with every entry fenced into the destination, and
// the file digest that is checked before an archive is unpacked.
#include "platform/archive_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/file_digest.h"
#include "support/temp_dir.h"
#include "support/zip_maker.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ZipEntry;

TEST(ArchiveExtractTest, UnpacksFilesAndFoldersWithoutSetIdBits) {
  testing_support::TempDir tmp;
  fs::path zip = tmp.write("a.zip", testing_support::make_zip({
                                        {.name = "bin/", .kind = ZipEntry::Kind::folder, .mode = 0755},
                                        {.name = "bin/tool", .contents = "#!/bin/sh\n", .mode = 04755},
                                        {.name = "./readme", .contents = "hello"},
                                    }));
  fs::create_directory(tmp / "out");
  auto done = platform::extract_zip(zip, tmp / "out");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(testing_support::read_file(tmp / "out/bin/tool"), "#!/bin/sh\n");
  EXPECT_EQ(testing_support::read_file(tmp / "out/readme"), "hello");
  struct stat info{};
  ASSERT_EQ(::stat((tmp / "out/bin/tool").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07000, 0u);
}

TEST(ArchiveExtractTest, RefusesEntriesThatLeaveOrLink) {
  testing_support::TempDir tmp;
  const std::string outside = (tmp / "outside").string();
  struct Case {
    std::vector<ZipEntry> entries;
    std::string cause;
  };
  const Case cases[] = {
      {{{.name = "../outside", .contents = "x"}}, "the archive entry \"../outside\" leaves the folder"},
      {{{.name = "a/../../outside", .contents = "x"}}, "the archive entry \"a/../../outside\" leaves the folder"},
      {{{.name = outside, .contents = "x"}}, "the archive entry \"" + outside + "\" leaves the folder"},
      {{{.name = "link", .contents = outside, .kind = ZipEntry::Kind::symlink}},
       "the archive entry \"link\" is a link"},
      {{{.name = "ok", .contents = "x"}, {.name = "dir", .contents = "..", .kind = ZipEntry::Kind::symlink},
        {.name = "dir/outside", .contents = "x"}},
       "the archive entry \"dir\" is a link"},
  };
  for (const Case& c : cases) {
    fs::path zip = tmp.write("bad.zip", testing_support::make_zip(c.entries));
    fs::remove_all(tmp / "out");
    fs::create_directory(tmp / "out");
    auto refused = platform::extract_zip(zip, tmp / "out");
    ASSERT_FALSE(refused) << c.cause;
    EXPECT_EQ(refused.error(), c.cause);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "outside")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "out/link")));
  }
  fs::path junk = tmp.write("junk.zip", "not a zip archive at all");
  EXPECT_FALSE(platform::extract_zip(junk, tmp / "out"));
}

TEST(FileDigestTest, HashesTheFileAndRefusesALink) {
  testing_support::TempDir tmp;
  fs::path file = tmp.write("abc", "abc");
  EXPECT_EQ(platform::sha256_file_hex(file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  fs::create_symlink(file, tmp / "link");
  EXPECT_FALSE(platform::sha256_file_hex(tmp / "link"));
  EXPECT_FALSE(platform::sha256_file_hex(tmp / "missing"));
}

}  // namespace
