// The velkin-helper program itself: modes, first start, token reuse and
// refusals, run as a child with a temporary HOME.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "helper/options.h"
#include "helper_process.h"
#include "http_client.h"
#include "support/temp_dir.h"

namespace helper_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Cli {
  testing_support::TempDir home;
  std::vector<std::string> env() const { return {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"}; }
  fs::path config() const { return home / ".velkin-helper"; }
  fs::path token() const { return config() / "token"; }
  Finished run(const std::vector<std::string>& args) const { return run_helper(args, env()); }
};

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(HelperCli, FirstStartServesWithAFreshOwnerOnlyToken) {
  Cli cli;
  HelperProcess helper({"--port", "0"}, cli.env());
  auto lines = helper.read_lines(5, 5s);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Velkin Helper is running on this computer.");
  EXPECT_EQ(lines[2], "Velkin Web pairs with it during setup. Press Ctrl+C to stop.");
  EXPECT_EQ(lines[3], "If your browser asks to allow local network access, allow it.");
  EXPECT_EQ(lines[4], "No vault chosen yet — Velkin Web asks during setup.");

  std::string token = testing_support::read_file(cli.token());
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(mode_of(cli.config()), 0700u);
  EXPECT_EQ(mode_of(cli.token()), 0600u);

  ASSERT_TRUE(lines[1].starts_with("Pairing code: "));
  std::string code = lines[1].substr(14);
  std::size_t colon = code.find(':');
  ASSERT_NE(colon, std::string::npos);
  EXPECT_EQ(code.substr(colon + 1), token);
  int port = std::stoi(code.substr(0, colon));
  ASSERT_GT(port, 0);
  Reply health = exchange(static_cast<std::uint16_t>(port),
                          request_bytes("GET /health HTTP/1.1", {"Host: 127.0.0.1:" + std::to_string(port)}));
  EXPECT_EQ(health.body, R"({"name":"velkin-helper","ok":true,"version":"1.6.0"})");
  std::string body = R"({"cmd":"vault_info"})";
  Reply info = exchange(static_cast<std::uint16_t>(port),
                        request_bytes("POST /rpc HTTP/1.1",
                                      {"Host: localhost:" + std::to_string(port), "Authorization: Bearer " + token,
                                       "Content-Type: application/json",
                                       "Content-Length: " + std::to_string(body.size())},
                                      body));
  EXPECT_EQ(info.body, R"({"result":null})");
}

TEST(HelperCli, PrintCodeReusesTheTokenAndResetReplacesIt) {
  Cli cli;
  Finished first = cli.run({"--print-code"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::string token = testing_support::read_file(cli.token());
  EXPECT_EQ(first.out, "Pairing code: 43111:" + token + "\n");

  Finished second = cli.run({"--print-code", "--port", "+8080"});
  EXPECT_EQ(second.out, "Pairing code: 8080:" + token + "\n");
  EXPECT_EQ(testing_support::read_file(cli.token()), token);

  Finished reset = cli.run({"--reset-token", "--print-code"});
  ASSERT_EQ(reset.exit_code, 0);
  std::string fresh = testing_support::read_file(cli.token());
  EXPECT_NE(fresh, token);
  EXPECT_EQ(reset.out, "Pairing code: 43111:" + fresh + "\n");
}

TEST(HelperCli, TokenWithLooseModeStopsTheStart) {
  Cli cli;
  fs::create_directories(cli.config());
  std::string token(64, 'c');
  testing_support::write_file(cli.token(), token);
  ::chmod(cli.token().c_str(), 0644);
  Finished refused = cli.run({"--print-code"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "velkin-helper: " + cli.token().string() +
                             " is mode 644, not 600 — another account on this machine could read your pairing "
                             "code. Run `chmod 600 " + cli.token().string() +
                             "`, or `velkin-helper --reset-token` to mint a new one.\n");
  EXPECT_EQ(testing_support::read_file(cli.token()), token);
  EXPECT_EQ(mode_of(cli.token()), 0644u);
}

TEST(HelperCli, RefusalsExitWithStatus1) {
  Cli cli;
  std::string usage(helper::kUsageLine);
  usage += '\n';
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"--port", "65536"}, "velkin-helper: --port must be a TCP port number\n" + usage},
           {{"--port"}, "velkin-helper: --port needs a value\n" + usage},
           {{"serve", "-h"}, "velkin-helper: unknown option \"serve\"\n" + usage},
           {{"--print-code", std::string("\xff")}, "velkin-helper: argument 2 is not valid UTF-8 text\n"},
       }) {
    Finished finished = cli.run(c.args);
    EXPECT_EQ(finished.exit_code, 1) << c.args[0];
    EXPECT_EQ(finished.err, c.err);
    EXPECT_EQ(finished.out, "");
  }
  EXPECT_FALSE(fs::exists(cli.config()));

  Finished help = cli.run({"--port", "1", "--help", "--bogus"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, usage);
}

TEST(HelperCli, EmptyOrMissingHomeIsRefused) {
  Cli cli;
  for (auto env : std::vector<std::vector<std::string>>{{"HOME="}, {}, {"HOME=", "USERPROFILE="}}) {
    Finished finished = run_helper({"--print-code"}, env);
    EXPECT_EQ(finished.exit_code, 1);
    EXPECT_EQ(finished.err, "velkin-helper: couldn't find your home directory\n");
  }
  Finished profile = run_helper({"--print-code"}, {"HOME=", "USERPROFILE=" + cli.home.path().string()});
  EXPECT_EQ(profile.exit_code, 0) << profile.err;
  EXPECT_TRUE(fs::exists(cli.token()));
}

TEST(HelperCli, VaultOptionChoosesTheVaultWithoutTouchingTheToken) {
  Cli cli;
  fs::create_directories(cli.home / "notes");
  fs::path root = fs::canonical(cli.home / "notes");
  Finished chosen = cli.run({"--vault", (cli.home / "notes").string(), "--print-code"});
  ASSERT_EQ(chosen.exit_code, 0) << chosen.err;
  EXPECT_EQ(chosen.out, "Velkin Helper will serve the vault in " + root.string() + ".\n");
  EXPECT_FALSE(fs::exists(cli.token()));
  EXPECT_EQ(mode_of(cli.config() / "vault.json"), 0600u);

  Finished refused = cli.run({"--vault", cli.home.path().string()});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "velkin-helper: " + fs::canonical(cli.home.path()).string() +
                             " holds Velkin Helper's own settings — choose the folder your notes are in, not "
                             "one above it\n");

  Finished bad_port = cli.run({"--vault", root.string(), "--port", "x"});
  EXPECT_EQ(bad_port.exit_code, 1);

  HelperProcess helper({"--port", "0"}, cli.env());
  auto lines = helper.read_lines(5, 5s);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4], "Serving the vault in " + root.string() + ".");
}

TEST(HelperCli, PortInUseFailsToListen) {
  Cli cli;
  HelperProcess first({"--port", "0"}, cli.env());
  auto lines = first.read_lines(2, 5s);
  ASSERT_GE(lines.size(), 2u);
  std::string code = lines[1].substr(14);
  std::string port = code.substr(0, code.find(':'));
  Finished second = cli.run({"--port", port});
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_TRUE(second.err.starts_with("velkin-helper: couldn't listen on 127.0.0.1:" + port + ": ")) << second.err;
}

}  // namespace
}  // namespace helper_test
