// The asset protocol's scope: only files of allowed vault roots are served,
// decided on the canonical path and read beneath the root, and the addresses
// that name them parse strictly.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell/asset_scope.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using shell::asset_path_from_uri;
using shell::AssetScope;

// A vault with a nested vault, a folder outside both, and links across.
class AssetScopeTest : public ::testing::Test {
 protected:
  // The links are relative, and a relative target is resolved from the folder that holds the link.
  // "../outside/secret.txt" inside the vault therefore leads to the sibling folder, wherever the
  // temporary folder lies.
  void SetUp() override {
    dir_.write("vault/note.md", "inside");
    dir_.write("vault/nested/pic.png", "nested");
    dir_.write("outside/secret.txt", "secret");
    fs::create_symlink("../outside/secret.txt", vault() / "link-out.txt");
    fs::create_symlink("../outside", vault() / "folder-out");
    fs::create_symlink("note.md", vault() / "link-in.md");
    fs::create_symlink("../vault/note.md", dir_ / "outside/into-vault.md");
  }
  fs::path vault() const { return dir_ / "vault"; }
  fs::path outside() const { return dir_ / "outside"; }

  testing_support::TempDir dir_;
  // Each test gets a new scope without any roots, so what one test allows or forbids does not
  // reach the next.
  AssetScope scope_;
};

TEST_F(AssetScopeTest, ServesFilesOfAnAllowedRootOnly) {
  // The file exists at this point, so the refusal comes from the empty scope and not from a failed
  // read.
  EXPECT_FALSE(scope_.read(vault() / "note.md")) << "nothing is reachable before a vault opens";
  scope_.allow(vault());
  EXPECT_EQ(scope_.read(vault() / "note.md").value(), "inside");
  // One allowed root covers the folders beneath it; the nested one needs no call of its own.
  EXPECT_EQ(scope_.read(vault() / "nested/pic.png").value(), "nested");
  // A link that stays inside is served as its target; one from outside into
  // the vault too, since the decision is on the canonical path.
  EXPECT_EQ(scope_.read(vault() / "link-in.md").value(), "inside");
  // The path as written lies outside the vault, and still it is served, because its target lies
  // inside.
  EXPECT_EQ(scope_.read(outside() / "into-vault.md").value(), "inside");

  auto secret = scope_.read(outside() / "secret.txt");
  ASSERT_FALSE(secret);
  // The message repeats the path that was asked for, and the secret file does exist, so this is a
  // refusal by the scope and not a missing file.
  EXPECT_EQ(secret.error(), "blocked: " + (outside() / "secret.txt").native() + " is outside every opened vault");
}

TEST_F(AssetScopeTest, LinksOutOfTheVaultAreRefused) {
  scope_.allow(vault());
  // In the first path the link is the last component, in the second a folder on the way. Both
  // begin with the vault's own path, so comparing the text alone would let them through.
  for (const char* rel : {"link-out.txt", "folder-out/secret.txt"}) {
    auto got = scope_.read(vault() / rel);
    ASSERT_FALSE(got) << rel;
    EXPECT_TRUE(got.error().starts_with("blocked: ")) << got.error();
  }
  // Being inside an allowed root is not enough; the path must also lead to an existing file.
  EXPECT_FALSE(scope_.read(vault() / "missing.md"));
  EXPECT_FALSE(scope_.read(vault())) << "a folder is not a file";
}

TEST_F(AssetScopeTest, ForbiddenRootsAreRefusedAndTheNearestRootDecides) {
  scope_.allow(vault());
  // Two roots now contain "nested/pic.png", and the deeper one decides: the file is refused
  // although the vault around it is allowed, while "note.md" has the vault as its nearest root and
  // is still served.
  scope_.forbid(vault() / "nested");
  EXPECT_TRUE(scope_.read(vault() / "note.md"));
  EXPECT_FALSE(scope_.read(vault() / "nested/pic.png"));

  // Forbidding a root that was allowed replaces the earlier entry, so the latest call for the same
  // folder counts.
  scope_.forbid(vault());  // the vault is forgotten
  EXPECT_FALSE(scope_.read(vault() / "note.md"));
  EXPECT_FALSE(scope_.allows(vault() / "note.md"));

  // This folder was forbidden above and now turns into an allowed root. The vault around it is
  // still forbidden, but the nearer root wins again, this time in favour of reading.
  scope_.allow(vault() / "nested");  // a vault inside a forbidden folder opens
  EXPECT_EQ(scope_.read(vault() / "nested/pic.png").value(), "nested");
  scope_.allow(vault());  // and the forgotten one is opened again
  EXPECT_EQ(scope_.read(vault() / "note.md").value(), "inside");
  // Allowing a vault opens nothing above it: its parent folder stays closed.
  EXPECT_FALSE(scope_.allows(dir_.path()));
  // "vault-twin" begins with the same letters as "vault" but is another component, so roots must
  // be compared by whole components and not by characters.
  EXPECT_FALSE(scope_.allows(dir_.path().native() + "/vault-twin/note.md")) << "a sibling sharing the prefix";
}

TEST_F(AssetScopeTest, RootsReachedThroughALinkAreKeptAsTheirTarget) {
  fs::create_symlink("vault", dir_ / "vault-alias");
  // The root is given by the link and the file below by its real path. The two agree only if the
  // link is resolved when the root is added.
  scope_.allow(dir_ / "vault-alias");
  EXPECT_EQ(scope_.read(vault() / "note.md").value(), "inside");
}

TEST_F(AssetScopeTest, DotSegmentsAndRelativePathsAreRefused) {
  scope_.allow(vault());
  // Refusal goes by the form of the path, not its target: "nested/../note.md" leads to a file that
  // is served when named plainly. The last entry is given its length, 9, because a string built
  // from the literal alone would stop at the NUL after 7 characters.
  for (const std::string& path : {vault().native() + "/nested/../note.md", vault().native() + "/./note.md",
                                 vault().native() + "/../outside/secret.txt", std::string("vault/note.md"),
                                 vault().native() + "//note.md", std::string("note.md\0x", 9)}) {
    auto got = scope_.read(path);
    ASSERT_FALSE(got) << path;
    EXPECT_TRUE(got.error().starts_with("blocked: asset path must be absolute")) << got.error();
  }
}

TEST(AssetUri, ParsesPercentEncodedAbsolutePaths) {
  // One slash after the host is the separator, and what follows is decoded into the path, so an
  // absolute path starts with "%2F" or a second plain slash. Query and fragment are dropped.
  // "%252e" becomes "%2e" and stays so, for a second decoding would turn it into a dot.
  const std::pair<const char*, const char*> cases[] = {
      {"asset://localhost/%2Fhome%2Fu%2Fvault%2Fa.png", "/home/u/vault/a.png"},
      {"asset://localhost//home/u/vault/a.png", "/home/u/vault/a.png"},
      {"asset://localhost/%2fhome%2fu%2Fmy%20notes%2F%C3%A9t%C3%A9.png", "/home/u/my notes/\xC3\xA9t\xC3\xA9.png"},
      {"asset://localhost/%2Fhome%2Fa.png?v=2#x", "/home/a.png"},
      {"asset://localhost/%2Fhome%2F%252e%252e%2Fa.png", "/home/%2e%2e/a.png"},  // decoded once only
  };
  for (const auto& [uri, want] : cases) {
    auto got = asset_path_from_uri(uri);
    ASSERT_TRUE(got) << uri;
    // The native text is compared rather than the path, as path equality goes by components and
    // would overlook a doubled slash.
    EXPECT_EQ(got->native(), want) << uri;
  }
}

TEST(AssetUri, RefusesOtherAddressesAndEncodingTricks) {
  // The rules on components hold for the decoded path: "%2e%2e" is refused just like "..", and
  // "%2F%2F" like an empty component. A broken escape makes the whole address invalid instead of
  // being kept as plain text.
  for (const char* uri : {
           "asset://localhost/home/u/a.png",                     // relative once the slash is taken
           "asset://localhost/",                                 // no path
           "asset://localhost/%2F",                              // the root folder
           "asset://localhost",                                  //
           "asset://evil/%2Fetc%2Fpasswd",                       // another host
           "asset://localhost.evil/%2Fetc%2Fpasswd",             //
           "ASSET://localhost/%2Fetc%2Fpasswd",                  //
           "http://asset.localhost/%2Fetc%2Fpasswd",             // the HTTP form is not served
           "file:///etc/passwd",                                 //
           "asset://localhost/%2Fv%2F..%2F..%2Fetc%2Fpasswd",    // ".." components
           "asset://localhost/%2Fv%2F%2e%2e%2Fetc%2Fpasswd",     // encoded ".."
           "asset://localhost/%2Fv%2F%2E%2E%2Fetc",              //
           "asset://localhost/%2Fv%2F.%2Fa.png",                 // "."
           "asset://localhost/%2Fv%2F%2Fa.png",                  // empty component
           "asset://localhost/%2Fv%2Fa.png%00.jpg",              // NUL
           "asset://localhost/%2Fv%2Fa.png%2",                   // truncated escape
           "asset://localhost/%2Fv%2Fa%zz.png",                  // not hexadecimal
       })
    EXPECT_FALSE(asset_path_from_uri(uri)) << uri;
}

TEST_F(AssetScopeTest, AddressesReadThroughTheScope) {
  scope_.allow(vault());
  const fs::path note = vault() / "note.md";
  std::string encoded;
  // Just the slashes are encoded, so this works as long as the temporary folder's path has no "%",
  // "?" or "#" in it.
  for (char c : note.native()) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  EXPECT_EQ(scope_.read(asset_path_from_uri("asset://localhost/" + encoded).value()).value(), "inside");
  // Cutting 7 characters removes "note.md" and leaves the address ending in "vault%2F", to which
  // an encoded ".." and the way to the secret file are added.
  std::string escape = "asset://localhost/" + encoded.substr(0, encoded.size() - 7) + "%2e%2e%2Foutside%2Fsecret.txt";
  // The address already fails at parsing, so the scope is not asked at all.
  EXPECT_FALSE(asset_path_from_uri(escape));
}

}  // namespace
