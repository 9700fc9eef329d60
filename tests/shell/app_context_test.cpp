// The application context: identity and package version, the default window
// icon decoded at build time, and the start-up step that ends the process
// with 101 and one line when a literal does not parse.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "shell/app_context.h"
#include "shell/content_security.h"

namespace {

using shell::SemanticVersion;

TEST(AppContext, CarriesTheIdentityAndPackageVersion) {
  auto context = shell::build_app_context();
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->identity.product_name, "velkin");
  EXPECT_EQ(context->identity.version, "1.6.0");
  EXPECT_EQ(context->identity.identifier, "com.velkin.app");
  EXPECT_EQ(context->package.version, (SemanticVersion{1, 6, 0, "", ""}));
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

TEST(AppContext, DefaultWindowIconIsTheDecodedPng) {
  shell::WindowIcon icon = shell::default_window_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  auto alpha = [&](int x, int y) { return icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  // The rounded square leaves the corners see-through and fills the middle.
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 3), 255);
  EXPECT_EQ(alpha(3, 16), 255);
}

// What the start-up step writes on its error stream.
struct ErrStream {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* file = open_memstream(&data, &size);
  ~ErrStream() {
    std::fclose(file);
    std::free(data);
  }
  std::string text() {
    std::fflush(file);
    return std::string(data, size);
  }
};

TEST(AppContext, StartupBuildsOnItsOwnThread) {
  ErrStream err;
  auto context = shell::build_app_context_at_startup(err.file);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->identity.version, "1.6.0");
  EXPECT_EQ(err.text(), "");
}

TEST(AppContext, BadLiteralEndsStartupWith101AndOneLine) {
  struct Case {
    shell::ContextLiterals literals;
    const char* reason;
  };
  const Case cases[] = {
      {{.version = "1.6", .dev_server_url = shell::kDevServerUrl}, "invalid semantic version \"1.6\""},
      {{.version = shell::kVersionText, .dev_server_url = "localhost:1420"}, "invalid URL \"localhost:1420\""},
      {{.version = shell::kVersionText, .dev_server_url = "http://localhost:99999/"}, "bad port"},
  };
  for (const Case& c : cases) {
    ErrStream err;
    auto context = shell::build_app_context_at_startup(err.file, c.literals);
    ASSERT_FALSE(context) << c.reason;
    EXPECT_EQ(context.error(), 101);
    std::string text = err.text();
    EXPECT_TRUE(text.starts_with("velkin: the generated context panicked during creation: ")) << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
  }
}

TEST(WindowDefinitions, TitleBarStyleReadsWithoutCase) {
  using shell::TitleBarStyle;
  const std::pair<const char*, TitleBarStyle> cases[] = {
      {"overlay", TitleBarStyle::Overlay},   {"OVERLAY", TitleBarStyle::Overlay},
      {"Transparent", TitleBarStyle::Transparent}, {"visible", TitleBarStyle::Visible},
      {"overlay ", TitleBarStyle::Visible},  {"", TitleBarStyle::Visible},
      {"hidden", TitleBarStyle::Visible},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(shell::parse_title_bar_style(text), want) << text;
}

}  // namespace
