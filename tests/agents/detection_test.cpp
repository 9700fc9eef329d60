// Detection of the agent programs: against a scripted prober (what the
// record makes of each probe's outcome) and against small fake programs in a
// private home (the real probes: arguments, standard input, time limit).
#include "agents/detection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "base/json.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using agents::DetectionRecord;
using agents::ProbeResult;

// One probe as the fake saw it, copied so that a test can compare it after detect() has returned.
// The time limit is not kept, as the scripted tests don't look at it.
struct ProbeCall {
  fs::path program;
  std::vector<std::string> args;
  bool capture_out;
};

// Answers from its two prepared results without starting a process, and records each call first,
// so a test can check the order and the arguments as well as the record that detect() builds.
class ScriptedProber final : public agents::ProgramProber {
 public:
  // Left at its default, a result stands for a program that did not start, so a test needs to set
  // only the outcomes it cares about.
  ProbeResult version;
  ProbeResult login;
  std::vector<ProbeCall> calls;

  ProbeResult run(const fs::path& program, const std::vector<std::string>& args, bool capture_out,
                  std::chrono::milliseconds) override {
    calls.push_back({program, args, capture_out});
    // Only the exact one-element list picks the version result; anything else gets the sign-in
    // result. A wrong sign-in argument would therefore still be answered, which is why
    // LoginProbePerProvider compares the recorded arguments.
    return args == std::vector<std::string>{"--version"} ? version : login;
  }
};

// A run that started and ended by itself. A killed run is written out instead as started with an
// empty exit code.
ProbeResult exited(int code, std::string out = {}) { return {true, code, std::move(out)}; }

struct DetectFixture {
  ScriptedProber prober;
  agents::DetectEnv env;
  bool antigravity_asked = false;

  // The environment keeps a pointer to the prober member and a lambda that captures this, so a
  // fixture must stay where it was built: a copy would still report to the original.
  explicit DetectFixture(bool installed = true) {
    env.search.home = "/home/u";
    // Captures the flag by value because the lambda outlives the constructor's parameter. No disk
    // is touched: every name under this one folder exists, or nothing does.
    env.search.is_regular_file = [installed](const fs::path& path) {
      return installed && path.string().starts_with("/home/u/.local/bin/");
    };
    env.prober = &prober;
    // All values differ from an empty status, so a record that matches them must have been filled
    // from this callback.
    env.antigravity_status = [this] {
      antigravity_asked = true;
      agents::antigravity::RuntimeStatus status;
      status.installed = true;
      status.version = "agy_old";
      status.signed_in = true;
      return status;
    };
  }
};

TEST(Detect, VersionLineCases) {
  struct Case {
    ProbeResult probe;
    std::optional<std::string> version;
  };
  // The version is the first line, trimmed: "  codex-cli 0.9  \r\nmore" gives "codex-cli 0.9". The
  // lone byte ff is not valid UTF-8 and becomes the replacement character, ef bf bd. Text counts
  // only after exit code 0, so "1.0" from a failed or killed run is dropped.
  const Case cases[] = {
      {exited(0, "2.1.4 (Claude Code)\nsecond line\n"), "2.1.4 (Claude Code)"},
      {exited(0, "  codex-cli 0.9  \r\nmore"), "codex-cli 0.9"},
      {exited(0, "v1\xff\n"), "v1\xef\xbf\xbd"},
      {exited(0, " \n\t\n"), std::nullopt},
      {exited(0, ""), std::nullopt},  // printed on standard error only
      {exited(1, "1.0\n"), std::nullopt},
      {ProbeResult{true, std::nullopt, "1.0\n"}, std::nullopt},  // killed at the limit
      {ProbeResult{}, std::nullopt},                              // did not start
  };
  for (const Case& c : cases) {
    DetectFixture f;
    f.prober.version = c.probe;
    f.prober.login = exited(0);
    auto record = agents::detect("claude", f.env);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->installed);
    // The cases have no names, so the probe's output is printed to tell which one failed.
    EXPECT_EQ(record->version, c.version) << c.probe.out;
    // The sign-in probe is asked whatever the version probe gave.
    EXPECT_TRUE(record->authenticated);
  }
}

TEST(Detect, LoginProbePerProvider) {
  const std::map<std::string, std::vector<std::string>> expected = {
      {"claude", {"auth", "status"}}, {"codex", {"login", "status"}}, {"cursor", {"status"}}};
  for (const auto& [name, args] : expected) {
    DetectFixture f;
    f.prober.version = exited(0, "1\n");
    // Exit code 1 must read as signed out without changing installed, which depends on finding the
    // program alone.
    f.prober.login = exited(1);
    auto record = agents::detect(name, f.env);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->installed);
    EXPECT_FALSE(record->authenticated) << name;
    // Must stop the test here on a mismatch, since the lines below index both calls.
    ASSERT_EQ(f.prober.calls.size(), 2u);
    EXPECT_EQ(f.prober.calls[0].args, std::vector<std::string>{"--version"});
    EXPECT_TRUE(f.prober.calls[0].capture_out);
    EXPECT_EQ(f.prober.calls[1].args, args);
    // The sign-in answer is the exit code alone, so its output is not captured.
    EXPECT_FALSE(f.prober.calls[1].capture_out);
    EXPECT_EQ(f.prober.calls[1].program, f.prober.calls[0].program);
  }
  DetectFixture killed;
  // The version result stays at its default here, so neither probe yields an exit code. A missing
  // code must count as signed out.
  killed.prober.login = ProbeResult{true, std::nullopt, ""};
  EXPECT_FALSE(agents::detect("codex", killed.env)->authenticated);
}

TEST(Detect, MissingProgramUnknownNameAndAntigravityRunNothing) {
  DetectFixture missing(false);
  // The search finds no file, which is a normal answer with a null version and not an error.
  auto record = agents::detect("cursor", missing.env);
  ASSERT_TRUE(record);
  EXPECT_EQ(agents::to_json(*record).dump(), R"({"installed":false,"version":null,"authenticated":false})");
  EXPECT_TRUE(missing.prober.calls.empty());

  DetectFixture unknown;
  // Provider names are case-sensitive, and an unknown one is an error, unlike a known provider
  // that is merely absent.
  auto refused = agents::detect("Claude", unknown.env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "unknown provider \"Claude\"");
  EXPECT_TRUE(unknown.prober.calls.empty());

  DetectFixture agy;
  // This provider's record comes from the status callback, so the prober must stay idle.
  auto mirrored = agents::detect("antigravity", agy.env);
  ASSERT_TRUE(mirrored);
  EXPECT_TRUE(agy.antigravity_asked);
  EXPECT_TRUE(agy.prober.calls.empty());
  EXPECT_EQ(agents::to_json(*mirrored).dump(), R"({"installed":true,"version":"agy_old","authenticated":true})");
}

// Fake programs in a private home's ~/.local/bin.
class DetectProgramsTest : public ::testing::Test {
 protected:
  // Both variables point into the temporary folder before a test asks for its environment, so
  // programs and settings of the real user don't take part.
  DetectProgramsTest() {
    env_.set("HOME", tmp_.path().string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
  }

  void program(const std::string& name, const std::string& script) {
    fs::path path = tmp_.write(".local/bin/" + name, "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
  }

  // Takes the real detection environment and replaces only the limit, so these tests go through
  // the real prober and search.
  agents::DetectEnv env(std::chrono::milliseconds limit = agents::kProbeTimeLimit) {
    agents::DetectEnv e = agents::current_detect_env();
    e.limit = limit;
    return e;
  }

  testing_support::TempDir tmp_;
  testing_support::ScopedEnv env_;
};

TEST_F(DetectProgramsTest, FoundProgramIsProbedWithStdinOnDevNull) {
  // Signed in only when its input is /dev/null: a probe must never read the
  // application's own input.
  program("claude",
          "case \"$1\" in\n"
          "  --version) echo '  2.1.4 (Claude Code)'; echo extra; echo noise >&2 ;;\n"
          "  auth) [ \"$2\" = status ] && [ \"$(readlink /proc/self/fd/0)\" = /dev/null ] ;;\n"
          "  *) exit 9 ;;\n"
          "esac\n");
  auto record = agents::detect("claude", env());
  ASSERT_TRUE(record);
  EXPECT_EQ(agents::to_json(*record).dump(),
            R"j({"installed":true,"version":"2.1.4 (Claude Code)","authenticated":true})j");

  // Nothing was written under this provider's program name, so the private home must give the
  // plain "absent" record.
  EXPECT_EQ(agents::to_json(*agents::detect("codex", env())).dump(),
            R"({"installed":false,"version":null,"authenticated":false})");
}

TEST_F(DetectProgramsTest, HangingProbesAreKilledAtTheLimit) {
  // The version probe hangs holding its output open (in a grandchild too);
  // the sign-in probe reads its input, which must end at once.
  program("agent",
          "if [ \"$1\" = --version ]; then echo 1.0; sleep 60 & sleep 60; fi\n"
          "read answer; [ -n \"$answer\" ]\n");
  // At 300 ms the version run is cut off. The background sleep inherits the output pipe, so
  // waiting for that pipe to close after killing only the shell would last up to 60 seconds.
  auto record = agents::detect("cursor", env(std::chrono::milliseconds(300)));
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->installed);
  // The script did print "1.0" before hanging, but a killed run has no exit code, so the text is
  // discarded.
  EXPECT_EQ(record->version, std::nullopt);
  // With no input, read leaves the answer empty and the final test fails, so the script exits
  // non-zero by itself.
  EXPECT_FALSE(record->authenticated);
}

TEST_F(DetectProgramsTest, ProgramThatCannotStartStillCountsAsInstalled) {
  // Written directly and not through program(), which would add the interpreter line and the
  // execute permission.
  tmp_.write(".local/bin/codex", "not a program");  // not executable
  auto record = agents::detect("codex", env());
  ASSERT_TRUE(record);
  EXPECT_EQ(agents::to_json(*record).dump(), R"({"installed":true,"version":null,"authenticated":false})");
}

TEST_F(DetectProgramsTest, AntigravityMirrorsTheInstalledRuntime) {
  // Called without an environment, so detection uses the current one, where the private
  // configuration folder is still empty.
  EXPECT_EQ(agents::to_json(*agents::detect("antigravity")).dump(),
            R"({"installed":false,"version":null,"authenticated":false})");
  fs::path current = tmp_ / "config/com.velkin.app/antigravity-acp/current";
  // The server script would exit with 3, yet the record below reports an installed runtime: its
  // state is judged from the files, and the version comes from release.json.
  tmp_.write("config/com.velkin.app/antigravity-acp/current/agy_acp_server.par", "#!/bin/sh\nexit 3\n");
  tmp_.write("config/com.velkin.app/antigravity-acp/current/localharness_external", "");
  tmp_.write("config/com.velkin.app/antigravity-acp/current/release.json", R"({"version":"agy_1","x":2})");
  // An empty JSON object is enough here to count as signed in.
  tmp_.write("config/com.velkin.app/antigravity-profile/antigravity-acp/acp_token.json", "{}");
  EXPECT_EQ(agents::to_json(*agents::detect("antigravity")).dump(),
            R"({"installed":true,"version":"agy_1","authenticated":true})");
  // The same files seen through the fuller status. An unsupported platform does not hide an
  // installed runtime, and "agy_1" differs from the latest version, so an update is offered.
  auto status = agents::antigravity::to_json(agents::antigravity::status());
  EXPECT_EQ(status.dump(),
            R"({"platformSupported":false,"installed":true,"version":"agy_1","latestVersion":)"
            R"("agy_acp_server_20260818_01_RC01","updateAvailable":true,"signedIn":true})");
}

}  // namespace
