// Opening a vault that starts being served, and the base64 form of file
// contents.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "helper/open_vault.h"
#include "store/secret_remote.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(OpenVault, RegistersSecureNotesAndWritesNothing) {
  testing_support::TempDir dir;
  dir.write("vault/private.md",
            "---\nsecure: true\n---\nthe amber heron crosses quiet northern marshes before dawn each spring\n");
  dir.write("vault/public.md", "plain words about ordinary gardens and their tomatoes in summer\n");
  // A slice from the middle of the secure line, so the match can't depend on having the whole
  // line.
  const std::string passage = "heron crosses quiet northern marshes before dawn";
  // Checked before opening, so that the block seen afterwards must come from open_vault.
  EXPECT_FALSE(store::secret::blocked_for_remote(passage));
  helper::open_vault(dir / "vault");
  EXPECT_TRUE(store::secret::blocked_for_remote(passage));
  EXPECT_FALSE(store::secret::blocked_for_remote("about ordinary gardens and their tomatoes in summer"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir / "vault")) names.push_back(entry.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"private.md", "public.md"}));

  testing::internal::CaptureStderr();
  // A folder that can't be read is reported on stderr and the call returns normally.
  helper::open_vault(dir / "missing");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("velkin-helper: couldn't read the vault's secure notes: ")) << err;
  EXPECT_TRUE(err.ends_with("\n"));
}

TEST(Base64, RoundTripsEveryLengthAndRefusesLooseForms) {
  std::string bytes;
  // Lengths 0 to 299 cover the three padding cases. Since 37 is odd, i * 37 taken modulo 256 runs
  // through all byte values.
  for (int i = 0; i < 300; ++i) {
    std::string encoded = base::base64_encode(bytes);
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(base::base64_decode(encoded), bytes) << encoded;
    bytes += static_cast<char>(i * 37);
  }
  EXPECT_EQ(base::base64_encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base::base64_encode("fo"), "Zm8=");
  // Missing padding, leftover bits that aren't zero (9 is 61, binary 111101, where 8 is 111100),
  // too little padding, padding without enough digits, data after padding, a space, the URL
  // alphabet, and a line break. Refusing them leaves one accepted spelling per content.
  for (std::string loose : {"Zm8", "Zm9=", "Zg=", "Z===", "====", "Zm8=Zm8=", "Zm 8", "Zm-_", "Zm8\n"}) {
    EXPECT_EQ(base::base64_decode(loose), std::nullopt) << loose;
  }
}

}  // namespace
