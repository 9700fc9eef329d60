// The Antigravity sign-in: which links are opened, the exchange with a fake
// server that prints its link and stores a credential, the watchdog and the
// cancel that end a sign-in nobody finishes, and sign-out.
#include "agents/antigravity_sign_in.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "agents/acp_client.h"
#include "base/json.h"
#include "platform/launcher_fake.h"
#include "support/fake_agent_kit.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ag = agents::antigravity;
using testing_support::FakeAgentKit;

// The cases below append their parameters straight to this text, with no separator between.
const std::string kEndpoint(ag::kAuthorizationEndpoint);
const std::string kGoodLink = kEndpoint +
                              "client_id=abc.apps.googleusercontent.com&redirect_uri=http%3A%2F%2F127.0.0.1%3A41999"
                              "%2Foauth2callback&response_type=code&scope=openid";

TEST(AgSignInLinkTest, OpensOnlyGooglesPageSendingTheCodeToTheLoopbackHost) {
  const std::pair<std::string, bool> cases[] = {
      {kGoodLink, true},
      {kEndpoint + "response_type=code&redirect_uri=http://127.0.0.1:8085/cb", true},
      {kEndpoint + "redirect_uri=http%3a%2f%2f127.0.0.1%3a8085&response_type=code", true},
      // The code would go elsewhere.
      {kEndpoint + "response_type=code&redirect_uri=http%3A%2F%2Fevil.example%3A8085", false},
      {kEndpoint + "response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A80%40evil.example%2Fcb", false},
      {kEndpoint + "response_type=code&redirect_uri=http://127.0.0.1:80@evil.example/cb", false},
      {kEndpoint + "response_type=code&redirect_uri=http://127.0.0.1.evil.example:80/cb", false},
      {kEndpoint + "response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%252Eevil.example%3A80", false},
      {kEndpoint + "response_type=code&redirect_uri=https://127.0.0.1:8085/cb", false},
      {kEndpoint + "response_type=code&redirect_uri=http://localhost:8085/cb", false},
      {kEndpoint + "response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A80%G0", false},
      {kEndpoint + "response_type=code&redirect_uri=", false},
      // What is asked for.
      {kEndpoint + "redirect_uri=http://127.0.0.1:8085/cb", false},
      {kEndpoint + "response_type=token&redirect_uri=http://127.0.0.1:8085/cb", false},
      {kEndpoint + "response_type=code&response_type=token&redirect_uri=http://127.0.0.1:8085/cb", false},
      {kEndpoint + "response_type=token&response_type=code&redirect_uri=http://127.0.0.1:8085/cb", false},
      {kEndpoint + "response_type=code&redirect_uri=http://127.0.0.1:1/cb&redirect_uri=http://evil.example/", false},
      // The page itself and the text of the link.
      {kEndpoint, false},
      {"https://accounts.google.com.evil.example/o/oauth2/v2/auth?response_type=code&redirect_uri=http://127.0.0.1:1/",
       false},
      {"http://accounts.google.com/o/oauth2/v2/auth?response_type=code&redirect_uri=http://127.0.0.1:1/", false},
      {kEndpoint + "response_type=code&redirect_uri=http://127.0.0.1:8085/cb&x=a b", false},
      {kEndpoint + "response_type=code&redirect_uri=http://127.0.0.1:8085/cb&x=a\xc2\xa0" "b", false},
      {kEndpoint + "response_type=code&redirect_uri=http://127.0.0.1:8085/cb&x=a\tb", false},
      {kEndpoint + "response_type=code&redirect_uri=http://127.0.0.1:8085/cb&x=\xff", false},
      {kEndpoint + "response_type=code&redirect_uri=http://127.0.0.1:8085/cb&x=" + std::string(16384, 'a'), false},
      {"", false},
  };
  for (const auto& [url, accepted] : cases) EXPECT_EQ(ag::is_expected_sign_in_url(url), accepted) << url;
}

TEST(AgSignInLinkTest, LineHandlerOpensAcceptedLinksAndStopsOnOthers) {
  const std::string prefix(agents::acp::kSignInLinkPrefix);
  platform::FakeLauncher launcher;
  std::optional<std::string> captured;
  // The return value tells the caller whether to go on: nullopt means continue, a text is the
  // reason to stop. Ordinary output, and a prefix one character short, are therefore ignored
  // without error.
  EXPECT_EQ(ag::open_sign_in_url("Starting the server", captured, launcher), std::nullopt);
  EXPECT_EQ(ag::open_sign_in_url(prefix.substr(0, prefix.size() - 1), captured, launcher), std::nullopt);
  EXPECT_TRUE(launcher.calls().empty());

  // A refused link must be neither opened nor captured, or the caller could still show it to the
  // user.
  EXPECT_EQ(ag::open_sign_in_url(prefix + "https://evil.example/", captured, launcher), ag::kUnexpectedSignInUrl);
  EXPECT_TRUE(launcher.calls().empty());
  EXPECT_EQ(captured, std::nullopt);

  EXPECT_EQ(ag::open_sign_in_url(prefix + kGoodLink, captured, launcher), std::nullopt);
  ASSERT_EQ(launcher.calls().size(), 1u);
  EXPECT_EQ(launcher.calls()[0], platform::FakeLauncher::Call(platform::FakeLauncher::Kind::open_url, kGoodLink));
  EXPECT_EQ(captured, kGoodLink);

  // A link that passes the check can still fail to open; the launcher's own reason is then put
  // after the fixed text.
  launcher.fail_with("no browser");
  EXPECT_EQ(ag::open_sign_in_url(prefix + kGoodLink, captured, launcher), "couldn't open the browser: no browser");
}

class AgSignInFixture : public ::testing::Test {
 protected:
  // The kit's folder is built from tmp_, so tmp_ has to be declared before kit_.
  AgSignInFixture() : kit_(tmp_ / "config/com.velkin.app") {
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    env_.set("HOME", (tmp_ / "home").string());
    // Planted so that a test can show the server doesn't inherit it.
    env_.set("GOOGLE_CLOUD_PROJECT", "inherited");
  }

  fs::path state_dir() const { return tmp_ / "config/com.velkin.app/antigravity-profile/antigravity-acp"; }

  fs::path install_server(const nlohmann::json& rule) {
    fs::path server = kit_.install("antigravity-acp/current/agy_acp_server.par");
    // The runtime consists of two files, so an empty harness is put beside the fake server.
    testing_support::write_file_making_folders(server.parent_path() / "localharness_external", "");
    nlohmann::json behaviour = rule;
    // Set after the copy, so the fake speaks the protocol whatever the rule holds.
    behaviour["mode"] = "acp";
    FakeAgentKit::set_behaviour(server, behaviour);
    return server;
  }

  // The folder the server was started in, from its protocol log.
  static fs::path server_cwd(const fs::path& server) {
    // Only the first line of the log carries the fake_meta entry with the working folder.
    std::ifstream log(server.string() + ".acp.jsonl");
    std::string first;
    std::getline(log, first);
    return nlohmann::json::parse(first)["fake_meta"]["cwd"].get<std::string>();
  }

  // The default watchdog is far longer than a normal exchange with the fake, so it ends a sign-in
  // only where a test passes a shorter time.
  base::Result<ag::RuntimeStatus> sign_in(std::chrono::nanoseconds watchdog = std::chrono::seconds(300)) {
    return ag::sign_in(running_, {.launcher = &launcher_, .watchdog = watchdog});
  }

  testing_support::TempDir tmp_;
  testing_support::ScopedEnv env_;
  FakeAgentKit kit_;
  platform::FakeLauncher launcher_;
  // Shared with sign_in, which enters its server here under kSignInRequestId. That lets a test
  // cancel it from another thread and check afterwards that the entry is gone.
  agents::RunningChildrenHandle running_ = std::make_shared<agents::RunningChildren>();
};

TEST_F(AgSignInFixture, OpensTheLinkAndKeepsTheCredentialOwnerOnly) {
  const std::string prefix(agents::acp::kSignInLinkPrefix);
  // The link is printed with spaces around it, and the credential is stored readable by everyone.
  // The checks below expect the bare link and mode 0600, so sign_in has to trim the one and
  // tighten the other.
  fs::path server = install_server({{"authenticate_lines", {"  " + prefix + kGoodLink + "  "}},
                                    {"store_credential", 0644}});
  auto signed_in = sign_in();
  ASSERT_TRUE(signed_in) << signed_in.error();
  EXPECT_TRUE(signed_in->signed_in);
  EXPECT_EQ(signed_in->authorization_url, kGoodLink);
  EXPECT_EQ(ag::to_json(*signed_in)["authorizationUrl"], kGoodLink);
  ASSERT_EQ(launcher_.calls().size(), 1u);
  EXPECT_EQ(launcher_.calls()[0].target, kGoodLink);

  struct stat info{};
  ASSERT_EQ(::stat((state_dir() / "acp_token.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(state_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  auto calls = FakeAgentKit::calls(server);
  // One call means the server was started exactly once, with no arguments.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], nlohmann::json::array());
  EXPECT_EQ(calls[0]["env"]["GEMINI_HOME"], (tmp_ / "config/com.velkin.app/antigravity-profile").string());
  EXPECT_EQ(calls[0]["env"]["BROWSER"], "/usr/bin/true");
  EXPECT_FALSE(calls[0]["env"].contains("GOOGLE_CLOUD_PROJECT"));
  fs::path cwd = server_cwd(server);
  // Checking the name first gives the next check its meaning: the folder was made for this sign-in
  // and is removed when it ends. An empty path would also pass as not existing.
  EXPECT_TRUE(cwd.filename().string().starts_with("velkin-antigravity-signin-")) << cwd;
  EXPECT_FALSE(fs::exists(cwd));
  EXPECT_EQ(running_->find(ag::kSignInRequestId), std::nullopt);

  std::ifstream log(server.string() + ".acp.jsonl");
  std::string line;
  std::vector<nlohmann::json> requests;
  while (std::getline(log, line)) requests.push_back(nlohmann::json::parse(line));
  // Three log lines with authenticate as the last: nothing is sent to the server after it.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2]["method"], "authenticate");
  EXPECT_EQ(requests[2]["params"]["methodId"], "oauth-personal");
}

TEST_F(AgSignInFixture, AnswersByWhatTheServerDid) {
  const std::string prefix(agents::acp::kSignInLinkPrefix);
  struct Case {
    const char* what;
    nlohmann::json rule;
    bool stored_before = false;
    std::optional<std::string> error;  // none: signed in without a page
  };
  // Success is judged by the stored credential, not by the server's answer: with no file, a normal
  // reply still gives kNoCredentialStored. The link to elsewhere fails although that fake is also
  // told to store a credential. A server that quits gives the same text as a cancel, while a
  // refusal passes on the server's own message.
  const Case cases[] = {
      {"signed in already", nlohmann::json::object(), true, std::nullopt},
      {"no credential stored", nlohmann::json::object(), false, ag::kNoCredentialStored},
      {"link to elsewhere",
       {{"authenticate_lines", {prefix + kEndpoint + "response_type=code&redirect_uri=http://evil.example:1/"}},
        {"store_credential", 0600}},
       false, ag::kUnexpectedSignInUrl},
      {"server quits", {{"die_on", "authenticate"}}, false, ag::kSignInCancelled},
      {"server refuses", {{"errors", {{"authenticate", {{"code", -32000}, {"message", "account not allowed"}}}}}},
       false, "account not allowed"},
  };
  for (const Case& c : cases) {
    // Each row needs a fresh state. The credential written for the first row would otherwise make
    // the second, which expects none, succeed.
    fs::remove_all(state_dir());
    if (c.stored_before) testing_support::write_file_making_folders(state_dir() / "acp_token.json", "{}");
    install_server(c.rule);
    auto result = sign_in();
    if (c.error) {
      ASSERT_FALSE(result) << c.what;
      EXPECT_EQ(result.error(), *c.error) << c.what;
    } else {
      ASSERT_TRUE(result) << c.what << ": " << result.error();
      EXPECT_TRUE(result->signed_in) << c.what;
      EXPECT_EQ(result->authorization_url, std::nullopt) << c.what;
    }
  }
  // Checked once for all rows: no page was opened, not even for the link that was refused.
  EXPECT_TRUE(launcher_.calls().empty());
}

TEST_F(AgSignInFixture, WithoutARuntimeNothingStarts) {
  auto result = sign_in();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ag::kInstallFirst);
  // The refusal comes without leaving an entry among the running children, so a later sign-in
  // isn't taken for a second one.
  EXPECT_EQ(running_->find(ag::kSignInRequestId), std::nullopt);
}

TEST_F(AgSignInFixture, AnUnfinishedSignInEndsAtTheWatchdogOrTheCancel) {
  const std::string prefix(agents::acp::kSignInLinkPrefix);
  for (bool cancel : {false, true}) {
    fs::path pid_file = tmp_ / "server.pid";
    // Without this the second round could read the pid of the first round's server.
    fs::remove(pid_file);
    // The fake prints its link and then hangs on authenticate, so the exchange can't finish by
    // itself and only the watchdog or the cancel can end it.
    install_server({{"authenticate_lines", {prefix + kGoodLink}}, {"hang_on", "authenticate"},
                    {"pid_file", pid_file.string()}});
    std::thread canceller;
    if (cancel) {
      // The launcher keeps the calls of the earlier round, so waiting for any call at all would
      // return at once. `opened` is read here, before sign_in starts: the first round left 1, and
      // the thread waits until the count changes.
      canceller = std::thread([this, opened = launcher_.calls().size()] {
        // Once the page is open the user is "away"; the front end cancels.
        while (launcher_.calls().size() == opened) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        agents::cancel_run(*running_, ag::kSignInRequestId);
      });
    }
    // The watchdog's time leaves a loaded machine room to start the server
    // and let it write its pid before the watchdog ends it.
    auto result = sign_in(cancel ? std::chrono::nanoseconds(std::chrono::seconds(300))
                                 : std::chrono::nanoseconds(std::chrono::seconds(4)));
    // Joined before the first ASSERT, which returns on failure; destroying a thread that is still
    // joinable would end the whole process.
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(result) << cancel;
    EXPECT_EQ(result.error(), ag::kSignInCancelled);
    int pid = std::stoi(testing_support::read_file(pid_file));
    // Signal 0 sends nothing and only asks whether the pid exists. An ended child that nobody has
    // waited for still counts as existing, so this also shows the server was reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "the server outlived its sign-in";
    EXPECT_EQ(running_->find(ag::kSignInRequestId), std::nullopt);
  }
}

TEST_F(AgSignInFixture, SignOutDeletesTheCredentialButKeepsSettingsAndFolders) {
  // Four kinds of entry show the rule: the credential and the stray log are files that go,
  // settings.json is a file that stays, and the cache folder stays with its contents.
  testing_support::write_file_making_folders(state_dir() / "acp_token.json", "{}");
  testing_support::write_file_making_folders(state_dir() / "settings.json", "{\"theme\":1}");
  testing_support::write_file_making_folders(state_dir() / "cache/kept", "x");
  testing_support::write_file_making_folders(state_dir() / "other.log", "x");
  auto out = ag::sign_out();
  ASSERT_TRUE(out) << out.error();
  EXPECT_FALSE(out->signed_in);
  EXPECT_FALSE(fs::exists(state_dir() / "acp_token.json"));
  EXPECT_FALSE(fs::exists(state_dir() / "other.log"));
  EXPECT_EQ(testing_support::read_file(state_dir() / "settings.json"), "{\"theme\":1}");
  EXPECT_TRUE(fs::exists(state_dir() / "cache/kept"));
  fs::remove_all(state_dir());
  // With no state folder at all there is nothing to delete, and signing out still succeeds.
  EXPECT_TRUE(ag::sign_out());
  env_.set("HOME", std::nullopt);
  env_.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(ag::sign_out().error(), "HOME is not set");
}

}  // namespace
