// The build-time generator of the asset table, on a front end of its own:
// identical files share one stored body and still give one hash per script;
// an icon that is not 32 by 32 fails the build; the application icon
// variants are kept as their PNG bytes and must be 512 by 512.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/temp_dir.h"

namespace {

// Gives the status from std::system, which is 0 only if the generator succeeded. `more` goes into
// the command as it is, so callers must quote any paths in it. Error output is dropped because
// some tests expect a refusal.
int run_generator(const testing_support::TempDir& dir, const char* icon, const std::string& more = {}) {
  std::string command = std::string(VELKIN_EMBED_ASSETS_BIN) + " --frontend '" + (dir / "dist").native() +
                        "' --window-icon '" + VELKIN_SOURCE_DIR + "/data/icons/" + icon + "' " + more + " --out '" +
                        (dir / "out/table.cpp").native() + "' 2>/dev/null";
  return std::system(command.c_str());
}

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST(EmbedAssets, IdenticalFilesShareOneBody) {
  testing_support::TempDir dir;
  dir.write("dist/index.html", "<!doctype html>");
  dir.write("dist/assets/a-1234.js", "export const x = 1;\n");
  dir.write("dist/assets/b-5678.js", "export const x = 1;\n");
  // The length is given because the bytes include a zero, which would otherwise end the string
  // after "wOF2". The 7 is also the size expected in the table below.
  dir.write("dist/assets/font-abcd.woff2", std::string("wOF2\0\1\2", 7));
  dir.write("dist/fonts/Nunito/font.woff2", std::string("wOF2\0\1\2", 7));
  ASSERT_EQ(run_generator(dir, "32x32.png"), 0);
  std::string table = dir.read("out/table.cpp");

  // Five files but three bodies: the page, the script and the font.
  EXPECT_EQ(count(table, "constexpr char kBody"), 3u);
  std::smatch a, b, f1, f2;
  // Captures the name of the body that the row points to, so that rows can be compared; 20 is the
  // script's length in bytes.
  ASSERT_TRUE(std::regex_search(table, a, std::regex(R"("/assets/a-1234\.js", \{(kBody\d+), \d+\}, 20\})")));
  ASSERT_TRUE(std::regex_search(table, b, std::regex(R"("/assets/b-5678\.js", \{(kBody\d+), \d+\}, 20\})")));
  ASSERT_TRUE(std::regex_search(table, f1, std::regex(R"("/assets/font-abcd\.woff2", \{(kBody\d+), \d+\}, 7\})")));
  ASSERT_TRUE(std::regex_search(table, f2, std::regex(R"("/fonts/Nunito/font\.woff2", \{(kBody\d+), \d+\}, 7\})")));
  EXPECT_EQ(a[1], b[1]);
  EXPECT_EQ(f1[1], f2[1]);
  EXPECT_NE(a[1], f1[1]);
  // One hash per script, the same value twice.
  std::regex hash(R"re(    "('sha256-[A-Za-z0-9+/]{43}=')",)re");
  std::vector<std::string> hashes;
  // A SHA-256 digest is 32 bytes, which base64 writes as 43 characters and one "=". Hashes are
  // listed per script path, so two paths sharing a body still give two entries.
  for (std::sregex_iterator it(table.begin(), table.end(), hash), end; it != end; ++it) hashes.push_back((*it)[1]);
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(EmbedAssets, RefusesAWindowIconOfAnotherSize) {
  testing_support::TempDir dir;
  dir.write("dist/index.html", "<!doctype html>");
  // The front end is valid here, so only the icon's size can make the run fail.
  EXPECT_NE(run_generator(dir, "128x128.png"), 0);
}

TEST(EmbedAssets, KeepsAppIconsAsTheirPngBytesAndRefusesOtherSizes) {
  testing_support::TempDir dir;
  dir.write("dist/index.html", "<!doctype html>");
  const std::string icons = std::string(VELKIN_SOURCE_DIR) + "/data/icons/";
  ASSERT_EQ(run_generator(dir, "32x32.png", "--app-icon 'paper=" + icons + "variants/paper.png'"), 0);
  std::string table = dir.read("out/table.cpp");
  // A constant equal to the file's size shows that the PNG is stored as it is on disk, not as
  // decoded pixels.
  std::size_t png_size = std::filesystem::file_size(icons + "variants/paper.png");
  EXPECT_NE(table.find("constexpr std::size_t kAppIconSize0 = " + std::to_string(png_size) + ";"), std::string::npos);
  EXPECT_NE(table.find(R"({"paper", {kAppIcon0, kAppIconSize0}})"), std::string::npos);
  EXPECT_NE(table.find("kAppIcons(kAppIconRows, 1)"), std::string::npos);

  // Repeats the run that succeeded with only the application icon changed, so its size is what
  // gets refused.
  EXPECT_NE(run_generator(dir, "32x32.png", "--app-icon 'paper=" + icons + "128x128.png'"), 0);
}

}  // namespace
