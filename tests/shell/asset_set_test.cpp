// The embedded front end: exact-key lookup, bytes identical to the files they
// were built from, a hash for every script, and the page addresses of the
// app's own origin.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "shell/asset_set.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Builds a hash in the form a content security policy uses for a script source, quotes included,
// so it can be compared directly with the entries of the hash list.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  // A digest of 32 bytes becomes 44 Base64 characters, and EVP_EncodeBlock writes a NUL after
  // them. The buffer of 64 has room for both, and the returned 44, which leaves out the NUL, cuts
  // the string to its length.
  std::string b64(64, '\0');
  b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, size)));
  return "'sha256-" + b64 + "'";
}

// The page's scripts are all external files of the set (the policy admits
// scripts by the hashes of those files, so an inline script would not run).
TEST(AssetSet, ThePageLoadsOnlyScriptFilesOfTheSet) {
  auto page = shell::asset_bytes("/index.html");
  ASSERT_TRUE(page);
  std::size_t scripts = 0;
  // Starting again at one past the last match is what lets the loop move on to the next tag.
  for (std::size_t at = page->find("<script"); at != std::string::npos; at = page->find("<script", at + 1)) {
    ++scripts;
    std::string tag = page->substr(at, page->find('>', at) - at);
    auto src = tag.find(" src=\"");
    ASSERT_NE(src, std::string::npos) << tag;
    // The text ` src="` has 6 characters, so the value starts at src + 6 and runs up to the next
    // quote.
    std::string key = tag.substr(src + 6, tag.find('"', src + 6) - src - 6);
    EXPECT_TRUE(key.starts_with("/assets/") && shell::asset_bytes(key)) << key;
    // The 9 characters of "</script>" must follow the opening tag at once; anything between them
    // would be an inline script.
    EXPECT_EQ(page->compare(page->find('>', at) + 1, 9, "</script>"), 0) << tag;
  }
  EXPECT_EQ(scripts, 1u) << *page;
}

TEST(AssetSet, LooksUpExactKeysOnly) {
  ASSERT_TRUE(shell::asset_bytes("/index.html"));
  // The lookup does no tidying: case, query, doubled slashes and ".." are taken literally, and "/"
  // is not turned into the index page. That mapping belongs to asset_key_from_app_uri.
  for (const char* key : {"/INDEX.HTML", "/Index.html", "index.html", "/index.html?window=chat", "/index.htm", "",
                          "/", "//index.html", "/assets/../index.html", "/assets/APP.js"})
    EXPECT_FALSE(shell::asset_bytes(key)) << key;
}

TEST(AssetSet, ServesEveryFileDecompressedUnderItsPath) {
  const fs::path source = VELKIN_FRONTEND_DIR;
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(source))
    if (entry.is_regular_file()) files.insert("/" + entry.path().lexically_relative(source).generic_string());
  auto keys = shell::asset_keys();
  ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Comparing the full sets works both ways: a source file that was not embedded fails, and so
  // does an embedded key whose file is gone.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), files);
  for (std::string_view key : keys) {
    auto bytes = shell::asset_bytes(key);
    ASSERT_TRUE(bytes) << key;
    // The leading slash must go, because joining a path with an absolute one drops the left side
    // and would read from the root of the file system.
    EXPECT_EQ(*bytes, testing_support::read_file(source / key.substr(1))) << key;
  }
}

TEST(AssetSet, EveryScriptHashIsInTheHashList) {
  const auto& hashes = shell::asset_script_hashes();
  std::size_t scripts = 0;
  for (std::string_view key : shell::asset_keys()) {
    if (!key.ends_with(".js")) continue;
    ++scripts;
    std::string hash = sha256_source(shell::asset_bytes(key).value());
    // 44 characters of Base64, 8 for the opening quote and "sha256-", and 1 for the closing quote.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_NE(std::find(hashes.begin(), hashes.end(), hash), hashes.end()) << key;
  }
  // A lower bound, so that the loop cannot pass by finding no scripts.
  EXPECT_GE(scripts, 2u);
  // Each script was found in the list above; an equal count also rules out a leftover hash that
  // would admit a script not in the set, as long as the scripts differ.
  EXPECT_EQ(hashes.size(), scripts);
}

TEST(AssetSet, MimeTypesByExtension) {
  // The extension is read without regard to case and from the last component alone, so the dot in
  // "/a.dir/file" does not count. A missing, empty or unknown extension gives the general binary
  // type rather than an error.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},          {"/assets/app.js", "text/javascript"},
      {"/assets/app.css", "text/css"},       {"/favicon.svg", "image/svg+xml"},
      {"/home/u/vault/Photo.JPG", "image/jpeg"}, {"/fonts/Nunito/a.woff2", "font/woff2"},
      {"/ambient/tide.m4a", "audio/mp4"},    {"/a/b.wasm", "application/wasm"},
      {"/a/README", "application/octet-stream"}, {"/a.dir/file", "application/octet-stream"},
      {"/a/b.", "application/octet-stream"}, {"/a/b.exe", "application/octet-stream"},
  };
  for (const auto& [key, want] : cases) EXPECT_EQ(shell::asset_mime_type(key), want) << key;
}

TEST(AssetSet, PageAddressesMapToTheirKey) {
  // Query and fragment are cut off and "/" stands for the index page, so the result can go
  // straight into the exact lookup. Another scheme or host gives no key at all, even where the
  // path names an existing asset.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"velkin-app://localhost/index.html", "/index.html"},
      {"velkin-app://localhost/index.html?window=chat", "/index.html"},
      {"velkin-app://localhost/index.html#top", "/index.html"},
      {"velkin-app://localhost/", "/index.html"},
      {"velkin-app://localhost/assets/app.js", "/assets/app.js"},
      {"velkin-app://evil/index.html", std::nullopt},
      {"asset://localhost/index.html", std::nullopt},
      {"http://localhost:1420/index.html", std::nullopt},
  };
  for (const auto& [uri, want] : cases) EXPECT_EQ(shell::asset_key_from_app_uri(uri), want) << uri;
}

}  // namespace
