// The application context: identity and package version, the default window
// icon decoded at build time, and the start-up step that ends the process
// with 101 and one line when a literal does not parse; the plugins' settings
// and the front end's permission tables it carries.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "base/json.h"
#include "shell/app_context.h"
#include "shell/content_security.h"

namespace {

using shell::SemanticVersion;

// The windows are checked by position, so their order counts: a window inserted before "main", or
// one placed after "chat", fails here even if the rest of the list is right.
TEST(AppContext, CarriesTheIdentityAndPackageVersion) {
  auto context = shell::build_app_context();
  // The context comes back as a value or an error text. ASSERT stops the test here on an error,
  // since the lines below dereference the value.
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.product_name, "velkin");
  EXPECT_EQ(context->identity.version, "1.6.0");
  EXPECT_EQ(context->identity.identifier, "com.velkin.app");
  EXPECT_EQ(context->package.version, (SemanticVersion{1, 6, 0, "", ""}));
  // The rest of the description may change freely; what is fixed is the product name, an em dash
  // with a space on both sides, and that the text stays on one line.
  EXPECT_TRUE(context->package.description.starts_with("velkin \u2014 ")) << context->package.description;
  EXPECT_EQ(context->package.description.find('\n'), std::string::npos);

  ASSERT_EQ(context->windows.size(), 4u);
  EXPECT_EQ(context->windows[0].label, "main");
  EXPECT_EQ(context->windows[3].label, "chat");
  EXPECT_EQ(context->security.policy, shell::production_policy());
  EXPECT_EQ(context->build.dev_url.host, "localhost");
  EXPECT_EQ(context->build.dev_url.port, 1420);
  EXPECT_EQ(context->build.dev_url.path, "/");
}

TEST(AppContext, CarriesTwoPluginSettingsAndTheResolvedGrant) {
  auto context = shell::build_app_context();
  ASSERT_TRUE(context) << context.error();
  ASSERT_EQ(context->plugins.size(), 2u);
  EXPECT_EQ(base::compact(context->plugins.at("deep-link")), R"({"desktop":{"schemes":["velkin"]}})");
  const base::OrderedJson& updater = context->plugins.at("updater");
  std::vector<std::string> keys;
  // Iteration follows the order kept in the object, so comparing a vector rather than a set checks
  // the order of the keys as well as their names.
  for (const auto& [key, value] : updater.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"active", "endpoints", "pubkey"}));
  EXPECT_EQ(updater["active"], true);
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  std::string endpoint = updater["endpoints"][0];
  auto url = shell::parse_http_url(endpoint);
  ASSERT_TRUE(url) << url.error();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_TRUE(url->path.ends_with("/releases/latest/download/latest.json")) << endpoint;
  // A minisign public key file, Base64-encoded: its comment line, then the
  // key ("Ed", an 8-byte key id and the 32-byte Ed25519 key, in Base64).
  std::string pubkey = updater["pubkey"];
  // Base64 turns 4 characters into 3 bytes, so 152 characters are 38 groups and give 114 bytes,
  // which fit into the 120 of the buffer.
  EXPECT_EQ(pubkey.size(), 152u);
  unsigned char text[120] = {};
  int decoded = EVP_DecodeBlock(text, reinterpret_cast<const unsigned char*>(pubkey.data()), 152);
  // EVP_DecodeBlock does not subtract the padding from its result, so the string below is cut to
  // 113 bytes by hand.
  ASSERT_EQ(decoded, 114);  // 113 bytes and one of padding
  std::string file(reinterpret_cast<const char*>(text), 113);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  auto newline = file.find('\n');
  // The prefix checked above is 39 characters long, which leaves 16 more before the line ends at
  // index 55.
  ASSERT_EQ(newline, 55u) << file;
  // The bytes of "Ed" are 0x45 0x64, whose first two groups of six bits are 17 and 22, in Base64
  // "R" and "W".
  EXPECT_TRUE(file.substr(newline + 1).starts_with("RW")) << file;
  // The key is 2 + 8 + 32 = 42 bytes, or 56 Base64 characters. After the 56 bytes of the comment
  // line and its newline, 113 - 56 = 57 remain: the key and one closing byte.
  EXPECT_EQ(file.substr(newline + 1).size(), 57u) << file;

  EXPECT_EQ(context->permissions.catalogues.size(), 15u);
  EXPECT_EQ(context->permissions.resolved.allowed.size(), 100u);
}

TEST(AppContext, DefaultWindowIconIsTheDecodedPng) {
  shell::WindowIcon icon = shell::default_window_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Pixels lie row by row, four bytes each with alpha last. For (16, 3) the index is (3 * 32 + 16)
  // * 4 + 3 = 451, and (31, 31) gives 4095, the last byte of the 4096.
  auto alpha = [&](int x, int y) { return icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  // The rounded square leaves the corners see-through and fills the middle.
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  // These two points lie three pixels from the top and the left edge, at the middle of that side,
  // so the square must reach almost to the border there.
  EXPECT_EQ(alpha(16, 3), 255);
  EXPECT_EQ(alpha(3, 16), 255);
}

// What the start-up step writes on its error stream.
struct ErrStream {
  char* data = nullptr;
  size_t size = 0;
  // The stream keeps the addresses of data and size and writes to them later, so both must be
  // declared, and so initialised, before it. Declared after it, their initialisers would overwrite
  // what open_memstream stored.
  std::FILE* file = open_memstream(&data, &size);
  // Closing comes first because fclose still flushes into the buffer and may move it; the buffer
  // then belongs to the caller and is released with free.
  ~ErrStream() {
    std::fclose(file);
    std::free(data);
  }
  std::string text() {
    // data and size are brought up to date by a flush or a close, so without this call the text
    // could be stale or empty.
    std::fflush(file);
    return std::string(data, size);
  }
};

TEST(AppContext, StartupBuildsOnItsOwnThread) {
  ErrStream err;
  auto context = shell::build_app_context_at_startup(err.file);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->identity.version, "1.6.0");
  // A successful start writes nothing, so output on the stream always means a failure.
  EXPECT_EQ(err.text(), "");
}

TEST(AppContext, BadLiteralEndsStartupWith101AndOneLine) {
  struct Case {
    shell::ContextLiterals literals;
    const char* reason;
  };
  // Each row spoils one literal and leaves the other valid, so the reason can come from one place.
  // "1.6" lacks its third number, "localhost:1420" has no "//" and host after the scheme, and
  // 99999 is above 65535, the highest port.
  const Case cases[] = {
      {{.version = "1.6", .dev_server_url = shell::kDevServerUrl}, "invalid semantic version \"1.6\""},
      {{.version = shell::kVersionText, .dev_server_url = "localhost:1420"}, "invalid URL \"localhost:1420\""},
      {{.version = shell::kVersionText, .dev_server_url = "http://localhost:99999/"}, "bad port"},
  };
  for (const Case& c : cases) {
    ErrStream err;
    auto context = shell::build_app_context_at_startup(err.file, c.literals);
    ASSERT_FALSE(context) << c.reason;
    // The error is the exit status itself, handed back to the caller, which lets the test go on to
    // read the stream.
    EXPECT_EQ(context.error(), 101);
    std::string text = err.text();
    EXPECT_TRUE(text.starts_with("velkin: the generated context panicked during creation: ")) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    // The first newline must also be the last character, which rules out both a second line and a
    // missing line end. An empty text would pass this check, as both sides would be npos, but it
    // fails the prefix check above.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
  }
}

TEST(WindowDefinitions, TitleBarStyleReadsWithoutCase) {
  using shell::TitleBarStyle;
  // An unknown style is not an error but falls back to Visible. Case is ignored while spaces are
  // not trimmed, so "overlay " with its trailing space counts as unknown, as does the empty text.
  const std::pair<const char*, TitleBarStyle> cases[] = {
      {"overlay", TitleBarStyle::Overlay},   {"OVERLAY", TitleBarStyle::Overlay},
      {"Transparent", TitleBarStyle::Transparent}, {"visible", TitleBarStyle::Visible},
      {"overlay ", TitleBarStyle::Visible},  {"", TitleBarStyle::Visible},
      {"hidden", TitleBarStyle::Visible},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(shell::parse_title_bar_style(text), want) << text;
}

}  // namespace
