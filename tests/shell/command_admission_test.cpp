// The front end's permission grant: the catalogues it is written in, the
// tables it resolves to, and the admission of every call by window, origin
// and key.
#include "shell/command_admission.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "shell/label_pattern.h"
#include "shell/permission_catalogues.h"
#include "shell/permission_grant.h"

namespace {

using shell::CallKind;

// Built on the first call and shared by the tests that follow, which only read it.
const shell::ResolvedPermissions& admission_tables() {
  static const shell::ResolvedPermissions resolved = [] {
    auto authority = shell::build_permission_authority();
    EXPECT_TRUE(authority) << authority.error();
    return authority->resolved;
  }();
  return resolved;
}

// The webview gets the window's label, so a grant that matches either one sees the same name. The
// origin goes through page_origin, so whether the page is local is worked out from the URL and not
// set by the test.
shell::Caller caller(std::string_view window, std::string_view url) {
  return shell::Caller{.window = window, .webview = window, .origin = shell::page_origin(url)};
}

constexpr std::string_view kOurPage = "velkin-app://localhost/index.html?window=main";
constexpr std::string_view kWebPage = "https://example.com/index.html";

// A pattern has to use up the whole label, and case counts. In "*a*b" against "xaxb" the stars
// take one "x" each; "xaxbc" fails on the letter left over. A star may match nothing, while "?"
// needs exactly one character. Inside brackets, "!" at the start negates, "]" in first place is an
// ordinary character, and so is a "-" at the end.
TEST(LabelPattern, MatchesWholeLabelsByGlob) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool matches;
  } cases[] = {
      {"main", "main", true},        {"main", "main2", false},     {"main", "Main", false},
      {"main", "", false},           {"*", "", true},              {"*", "anything", true},
      {"tab-*", "tab-3", true},      {"tab-*", "tab", false},      {"*-view", "a-b-view", true},
      {"*a*b", "xaxb", true},        {"*a*b", "xaxbc", false},     {"?uick", "quick", true},
      {"?uick", "uick", false},      {"[mc]hat", "chat", true},    {"[mc]hat", "that", false},
      {"[!m]ain", "main", false},    {"[!m]ain", "rain", true},    {"w[0-9]", "w7", true},
      {"w[0-9]", "wx", false},       {"[]]x", "]x", true},         {"[a-]", "-", true},
  };
  for (const auto& c : cases) {
    auto pattern = shell::LabelPattern::compile(c.pattern);
    // Stops the test on a pattern that does not compile, since the next line dereferences the
    // result.
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.subject), c.matches) << c.pattern << " ~ " << c.subject;
  }
  // An unclosed bracket is an error when the pattern is compiled; it is not taken as a literal
  // "[". The message quotes the whole pattern, so a bad grant can be traced to its text.
  auto broken = shell::LabelPattern::compile("tab-[0-9");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "invalid label pattern \"tab-[0-9\": unclosed \"[\"");
}

TEST(PermissionCatalogues, FollowTheNamingRuleWithDialogsAskAndConfirm) {
  const shell::CatalogueMap& catalogues = shell::permission_catalogues();
  std::vector<std::string> keys;
  std::size_t permissions = 0;
  std::set<std::string> operations;
  for (const auto& [key, catalogue] : catalogues) {
    keys.push_back(key);
    // An ASSERT because the next line reads through the pointer-like value.
    ASSERT_TRUE(catalogue.default_set) << key;
    EXPECT_EQ(catalogue.default_set->identifier, "default");
    EXPECT_TRUE(catalogue.sets.empty());
    permissions += catalogue.permissions.size();
    for (const auto& [name, permission] : catalogue.permissions) {
      EXPECT_EQ(permission.identifier, name);
      // Each permission names exactly one operation, either allowed or denied. The indexing below
      // relies on it: whichever list is not empty has its only element at 0.
      ASSERT_EQ(permission.allowed.size() + permission.denied.size(), 1u) << key << ":" << name;
      bool allow = !permission.allowed.empty();
      const std::string& op = allow ? permission.allowed[0] : permission.denied[0];
      // A set, so the allow and the deny permission for one operation count once.
      operations.insert(shell::operation_key(key, op));
      // The dialog's ask and confirm permissions both stand for the "message" operation, so their
      // names cannot be derived from it and the naming check is skipped for them.
      if (key == "dialog" && (name.ends_with("-ask") || name.ends_with("-confirm"))) {
        EXPECT_EQ(op, "message") << name;
        continue;
      }
      // The name is the verb and the operation with underscores turned into hyphens: allowing
      // start_dragging gives "allow-start-dragging".
      EXPECT_EQ(name, shell::permission_name(allow ? "allow" : "deny", op));
    }
  }
  // Compared in the order the map yields its keys, which is alphabetical here, so a new catalogue
  // has to be added at its sorted place.
  EXPECT_EQ(keys, (std::vector<std::string>{"clipboard-manager", "core", "core:app", "core:event", "core:image",
                                            "core:menu", "core:path", "core:resources", "core:tray", "core:webview",
                                            "core:window", "deep-link", "dialog", "global-shortcut", "updater"}));
  // The two totals agree: an allow and a deny for each of 185 operations make 370, and the
  // dialog's ask and confirm pairs add four names but no operation.
  EXPECT_EQ(permissions, 374u);
  EXPECT_EQ(operations.size(), 185u);
  EXPECT_EQ(shell::permission_name("allow", "set_as_help_menu_for_nsapp"), "allow-set-as-help-menu-for-nsapp");
  // The "core:" prefix is dropped in an operation's key, while a catalogue outside core keeps its
  // full name, as the next line shows.
  EXPECT_EQ(shell::operation_key("core:window", "start_dragging"), "plugin:window|start_dragging");
  EXPECT_EQ(shell::operation_key("clipboard-manager", "write_html"), "plugin:clipboard-manager|write_html");
}

// What a grant citing `permissions` for the window "main" allows.
std::set<std::string> allowed_by(std::vector<std::string> permissions) {
  shell::PermissionGrant grant;
  grant.windows = {"main"};
  grant.permissions = std::move(permissions);
  // Resolves this one grant alone, so the result does not depend on the front end's own grant.
  auto resolved = shell::resolve_grants(shell::permission_catalogues(), {grant});
  EXPECT_TRUE(resolved) << resolved.error();
  std::set<std::string> keys;
  // Only the allowed keys are returned; entries for denied operations do not show up here.
  for (const auto& [key, entries] : resolved->allowed) keys.insert(key);
  return keys;
}

TEST(PermissionGrant, CitationsExpandThroughDefaultSets) {
  // Both of these default sets exist but allow nothing, so citing them resolves without an error
  // and grants no operation.
  EXPECT_TRUE(allowed_by({"clipboard-manager:default"}).empty());
  EXPECT_TRUE(allowed_by({"global-shortcut:default"}).empty());
  // Three citations give one key, because ask and confirm are permissions on the same "message"
  // operation.
  EXPECT_EQ(allowed_by({"dialog:allow-ask", "dialog:allow-confirm", "dialog:allow-message"}),
            (std::set<std::string>{"plugin:dialog|message"}));
  std::set<std::string> window_default = allowed_by({"core:window:default"});
  EXPECT_EQ(window_default.size(), 28u);
  // The default set holds the internal maximize toggle but none of the operations listed next. A
  // front end that wants to drag or toggle its window must cite those permissions separately.
  EXPECT_TRUE(window_default.contains("plugin:window|internal_toggle_maximize"));
  for (const char* changes : {"plugin:window|start_dragging", "plugin:window|toggle_maximize",
                              "plugin:window|maximize", "plugin:window|close", "plugin:window|set_size"}) {
    EXPECT_FALSE(window_default.contains(changes)) << changes;
  }
  EXPECT_EQ(allowed_by({"core:webview:default"}),
            (std::set<std::string>{"plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools",
                                   "plugin:webview|webview_position", "plugin:webview|webview_size"}));

  // In turn: a missing permission in a known catalogue, a missing catalogue, a catalogue without a
  // permission name, and a name without a catalogue. One bad citation fails the whole resolution,
  // so a misspelling is reported and not silently dropped.
  for (const char* unknown : {"core:window:allow-fly", "nowhere:default", "core:window", "default"}) {
    shell::PermissionGrant grant;
    grant.windows = {"main"};
    grant.permissions = {unknown};
    auto resolved = shell::resolve_grants(shell::permission_catalogues(), {grant});
    ASSERT_FALSE(resolved) << unknown;
    EXPECT_EQ(resolved.error(), std::string("unknown permission ") + unknown);
  }
  shell::PermissionGrant bad_pattern;
  bad_pattern.windows = {"tab-[1"};
  // A valid citation, so that the window pattern is the only thing left to fail.
  bad_pattern.permissions = {"core:default"};
  EXPECT_FALSE(shell::resolve_grants(shell::permission_catalogues(), {bad_pattern}));
}

TEST(PermissionGrant, FrontEndGrantResolvesToOneHundredLocalOperations) {
  const shell::ResolvedPermissions& t = admission_tables();
  EXPECT_EQ(t.allowed.size(), 100u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.command_scopes.empty());
  EXPECT_TRUE(t.global_scopes.empty());
  EXPECT_FALSE(t.app_permissions);
  std::map<std::string, int> per_plugin;
  for (const auto& [key, entries] : t.allowed) {
    // One entry for each operation. A second grant citing the same permission, or an overlap
    // between a default set and a single citation that was not merged, would show here as two.
    ASSERT_EQ(entries.size(), 1u) << key;
    const shell::AccessEntry& entry = entries[0];
    // Without a remote URL the entry serves the application's own pages only.
    EXPECT_FALSE(entry.remote_url) << key;
    std::vector<std::string> windows;
    for (const auto& pattern : entry.windows) windows.push_back(pattern.text());
    // The window labels come out in alphabetical order, and this comparison depends on that order.
    EXPECT_EQ(windows, (std::vector<std::string>{"capture", "chat", "main", "quick"})) << key;
    EXPECT_TRUE(entry.webviews.empty());
    EXPECT_FALSE(entry.scope);
    // Cuts out the name between "plugin:", which is 7 characters long, and the bar. In
    // "plugin:window|start_dragging" the bar is at 13, so 6 characters from position 7 give
    // "window".
    ++per_plugin[key.substr(7, key.find('|') - 7)];
  }
  // These counts add up to the 100 operations checked above. The 30 for the window match its
  // default set of 28 plus start_dragging and toggle_maximize, so a change to either set must be
  // carried over here.
  EXPECT_EQ(per_plugin, (std::map<std::string, int>{{"app", 8},
                                                    {"clipboard-manager", 2},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"updater", 4},
                                                    {"webview", 4},
                                                    {"window", 30}}));
}

// Every key is tried from each of the four windows, once from a local page and once from a remote
// one. Reading the clipboard is refused although writing is admitted. Keys that start with
// "plugin:" but name no known operation, even the bare prefix, are refused and do not pass as
// application commands.
TEST(CommandAdmission, DecidesByWindowOriginAndKey) {
  // What our four windows may call from our own pages.
  struct Case {
    const char* key;
    bool admitted;
  } cases[] = {
      {"plugin:window|start_dragging", true},
      {"plugin:window|toggle_maximize", true},
      {"plugin:window|internal_toggle_maximize", true},
      {"plugin:window|is_maximized", true},
      {"plugin:window|maximize", false},
      {"plugin:window|minimize", false},
      {"plugin:window|close", false},
      {"plugin:window|set_size", false},
      {"plugin:resources|close", true},
      {"plugin:image|new", true},
      {"plugin:menu|new", true},
      {"plugin:tray|new", true},
      {"plugin:event|listen", true},
      {"plugin:event|emit", true},
      {"plugin:app|version", true},
      {"plugin:app|shell_version", true},
      {"plugin:app|app_hide", false},
      {"plugin:app|set_dock_visibility", false},
      {"plugin:clipboard-manager|write_text", true},
      {"plugin:clipboard-manager|write_html", true},
      {"plugin:clipboard-manager|read_text", false},
      {"plugin:clipboard-manager|clear", false},
      {"plugin:updater|check", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:webview|internal_toggle_devtools", true},
      {"plugin:webview|create_webview", false},
      {"plugin:dialog|open", false},
      {"plugin:global-shortcut|register", false},
      {"plugin:deep-link|get_current", false},
      {"plugin:nowhere|anything", false},
      {"plugin:", false},
      {"plugin:window", false},
  };
  for (std::string_view window : {"main", "capture", "quick", "chat"}) {
    for (const Case& c : cases) {
      auto local = shell::admit_call(admission_tables(), c.key, caller(window, kOurPage));
      EXPECT_EQ(local.has_value(), c.admitted) << window << " " << c.key;
      if (local) {
        EXPECT_EQ(*local, CallKind::BuiltinOperation);
      } else {
        // The same text whether the operation is unknown or just not granted, so a caller cannot
        // tell the two cases apart.
        EXPECT_EQ(local.error(), std::string("Command ") + c.key + " not allowed by ACL");
      }
      // A remote page calls nothing.
      auto remote = shell::admit_call(admission_tables(), c.key, caller(window, kWebPage));
      ASSERT_FALSE(remote) << window << " " << c.key;
      EXPECT_EQ(remote.error(), std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
  // Other windows and webviews: no built-in operation, every application
  // command from our own pages.
  for (std::string_view window : {"settings", "Main", "main2", "", "private-tab-1"}) {
    // Labels are compared whole and by case, so "Main", "main2" and the empty label get nothing
    // from the grant to "main".
    EXPECT_FALSE(shell::admit_call(admission_tables(), "plugin:window|start_dragging", caller(window, kOurPage))) << window;
    EXPECT_FALSE(shell::admit_call(admission_tables(), "plugin:app|version", caller(window, kOurPage))) << window;
    // Application commands depend on the page's origin and not on the window's label, so windows
    // outside the grant may call them too.
    EXPECT_EQ(shell::admit_call(admission_tables(), "corpus_search", caller(window, kOurPage)), CallKind::AppCommand);
  }
  for (std::string_view window : {"main", "quick"}) {
    EXPECT_EQ(shell::admit_call(admission_tables(), "corpus_search", caller(window, kOurPage)), CallKind::AppCommand);
    // Admission does not look up whether an application command exists: a name without the
    // "plugin:" prefix is admitted from a local page.
    EXPECT_EQ(shell::admit_call(admission_tables(), "no_such_command", caller(window, kOurPage)), CallKind::AppCommand);
    auto remote = shell::admit_call(admission_tables(), "corpus_search", caller(window, kWebPage));
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error(), "Command corpus_search not allowed by ACL");
  }
}

// A page is local only if its URL begins with the application's scheme and host followed by a
// slash. The slash marks the end of the host: without it "localhost" would also match the start of
// "localhost.evil.com". The same text further along in another URL does not count, nor do the
// development server and the asset scheme.
TEST(CommandAdmission, OnlyOurOwnPagesAreLocalAndReadChannels) {
  struct Case {
    const char* url;
    bool local;
  } cases[] = {
      {"velkin-app://localhost/index.html?window=chat", true},
      {"velkin-app://localhost/", true},
      {"velkin-app://localhost", false},
      {"velkin-app://localhost.evil.com/index.html", false},
      {"velkin-app://evil/index.html", false},
      {"asset://localhost/%2Ftmp%2Fa.html", false},
      {"http://localhost:1420/", false},
      {"https://example.com/velkin-app://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) {
    shell::PageOrigin origin = shell::page_origin(c.url);
    EXPECT_EQ(origin.local, c.local) << c.url;
    // The URL is kept as given, for local and other pages alike, which lets remote entries be
    // matched against it.
    EXPECT_EQ(origin.url, c.url);
    // Reading channel data follows the local flag alone; window and grant play no part.
    EXPECT_EQ(shell::channel_data_admitted(origin), c.local) << c.url;
  }
}

TEST(CommandAdmission, RemoteEntriesAdmitOnlyTheirPagesAndDeniedEntriesWin) {
  // With `local` off, the grant covers only the listed remote pages. The deny for emit is cited
  // before the allow, so the last check also shows that a later allow does not undo it.
  shell::PermissionGrant web{.identifier = "web",
                             .windows = {"tab-*"},
                             .webviews = {},
                             .local = false,
                             .remote_urls = {"https://docs.example.com/*"},
                             .permissions = {"core:app:allow-version", "core:event:deny-emit",
                                             "core:event:allow-emit"}};
  auto resolved = shell::resolve_grants(shell::permission_catalogues(), {web});
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_TRUE(shell::admit_call(*resolved, "plugin:app|version", caller("tab-1", "https://docs.example.com/a")));
  // From here one condition is broken at a time: the host, then a local page under a remote-only
  // grant, then a window that "tab-*" does not match.
  EXPECT_FALSE(shell::admit_call(*resolved, "plugin:app|version", caller("tab-1", "https://example.com/a")));
  EXPECT_FALSE(shell::admit_call(*resolved, "plugin:app|version", caller("tab-1", kOurPage)));
  EXPECT_FALSE(shell::admit_call(*resolved, "plugin:app|version", caller("main", "https://docs.example.com/a")));
  // The query still yields one entry for this call, although admit_call refuses it just below.
  // Code that needs a decision must use admit_call and not take a non-empty query as permission.
  EXPECT_EQ(shell::access_query(*resolved, "plugin:event|emit", caller("tab-1", "https://docs.example.com/")).size(),
            1u);
  EXPECT_FALSE(shell::admit_call(*resolved, "plugin:event|emit", caller("tab-1", "https://docs.example.com/")));
}

}  // namespace
