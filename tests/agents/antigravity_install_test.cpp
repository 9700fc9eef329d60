// Installing and removing the Antigravity runtime against a loopback server
// that serves test archives: the size, digest and entry checks that stop an
// install before anything changes, the switch of releases, serialised
// installs, and the release settings of the build.
#include "agents/antigravity_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "agents/antigravity_release.h"
#include "platform/file_digest.h"
#include "support/loopback_http_server.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/zip_maker.h"

namespace {

namespace fs = std::filesystem;
namespace ag = agents::antigravity;
using testing_support::ZipEntry;

// The lengths matter: 10 bytes for the first line and 7 for the second make 17, and the harness
// has 7. The refusal cases below spell out both numbers in their expected errors.
const std::string kServerBytes = "#!/bin/sh\nexit 0\n";
const std::string kHarnessBytes = "harness";

// Besides the two programs whose sizes are pinned, the archive carries a folder entry and a file
// inside it, so a good install also has to handle nesting and files that no pin mentions.
std::string good_zip() {
  return testing_support::make_zip({{.name = "agy_acp_server.par", .contents = kServerBytes},
                                    {.name = "localharness_external", .contents = kHarnessBytes},
                                    {.name = "docs/", .kind = ZipEntry::Kind::folder, .mode = 0755},
                                    {.name = "docs/NOTICE", .contents = "notice"}});
}

int mode_of(const fs::path& path) {
  struct stat info{};
  // A missing file gives -1, which equals no real mode. The mask 07777 keeps the set-id and sticky
  // bits, so a comparison with 0755 also fails if one of those is set.
  return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

class AgInstallFixture : public ::testing::Test {
 protected:
  // Both variables point into the temp folder before any test body runs, so the runtime and
  // profile paths worked out from them stay out of the real home of whoever runs the tests.
  AgInstallFixture() {
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    env_.set("HOME", (tmp_ / "home").string());
  }

  fs::path runtime() const { return tmp_ / "config/com.velkin.app/antigravity-acp"; }

  std::string digest_of(const std::string& bytes) const {
    // The digest helper takes a path, so the bytes go through a scratch file. Each call reuses the
    // same name, which is fine because the digest is taken before returning.
    fs::path file = tmp_.write("digest-input", bytes);
    return *platform::sha256_file_hex(file);
  }

  // Serves `bytes` and pins exactly them.
  ag::InstallServices serving(const std::string& bytes, std::string_view path = "/agy.zip") {
    server_.serve(std::string(path), {.body = bytes});
    ag::InstallServices services;
    // Archive size and digest come from the bytes given, but the two program sizes come from the
    // constants. An archive with a wrong program inside therefore passes the download checks and
    // is stopped only after extraction.
    services.pin = ag::ReleasePin{.version = ag::kPinnedVersion,
                                  .archive_url = server_.url(path),
                                  .archive_size = bytes.size(),
                                  .archive_sha256 = digest_of(bytes),
                                  .server_size = kServerBytes.size(),
                                  .harness_size = kHarnessBytes.size()};
    return services;
  }

  // What an install must leave behind whatever its outcome.
  void expect_no_leftovers() const {
    EXPECT_FALSE(fs::exists(runtime() / "next"));
    EXPECT_FALSE(fs::exists(runtime() / "previous"));
    EXPECT_FALSE(fs::exists(runtime() / (std::string(ag::kPinnedVersion) + ".zip")));
  }

  // Members are destroyed in reverse order, so the server and the environment go before the temp
  // folder they refer to.
  testing_support::TempDir tmp_;
  testing_support::ScopedEnv env_;
  testing_support::LoopbackHttpServer server_;
};

TEST_F(AgInstallFixture, InstallsReinstallsOverItselfAndRemoves) {
  auto services = serving(good_zip());
  auto installed = ag::install(services);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->installed);
  EXPECT_EQ(installed->version, ag::kPinnedVersion);
  EXPECT_FALSE(installed->update_available);
  EXPECT_EQ(testing_support::read_file(runtime() / "current/agy_acp_server.par"), kServerBytes);
  EXPECT_EQ(mode_of(runtime() / "current/agy_acp_server.par"), 0755);
  EXPECT_EQ(mode_of(runtime() / "current/localharness_external"), 0755);
  EXPECT_EQ(testing_support::read_file(runtime() / "current/docs/NOTICE"), "notice");
  // The text is compared exactly: two spaces of indent and no newline at the end.
  EXPECT_EQ(testing_support::read_file(runtime() / "current/release.json"),
            "{\n  \"version\": \"agy_acp_server_20260818_01_RC01\"\n}");
  expect_no_leftovers();

  // Over an installed runtime: the former release goes entirely.
  testing_support::write_file_making_folders(runtime() / "current/stale-file", "old");
  auto again = ag::install(services);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(fs::exists(runtime() / "current/stale-file"));
  expect_no_leftovers();

  // Removal keeps the stored sign-in.
  testing_support::write_file_making_folders(
      tmp_ / "config/com.velkin.app/antigravity-profile/antigravity-acp/acp_token.json", "{}");
  // The credential lies in the profile folder beside the runtime folder, not inside it, so
  // deleting the runtime can't take it along and the status still reports signed in.
  auto removed = ag::remove_runtime();
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_FALSE(removed->installed);
  EXPECT_EQ(removed->version, std::nullopt);
  EXPECT_TRUE(removed->signed_in);
  EXPECT_FALSE(fs::exists(runtime()));
  // Removing a runtime that isn't there is a success, so a caller needn't check first.
  auto nothing_left = ag::remove_runtime();
  ASSERT_TRUE(nothing_left) << nothing_left.error();
  EXPECT_FALSE(nothing_left->installed);
}

TEST_F(AgInstallFixture, RefusedDownloadsAndArchivesChangeNothing) {
  const std::string good = good_zip();
  std::string flipped = good;
  // One flipped bit keeps the length the same, so the size check passes and only the digest can
  // tell the two archives apart.
  flipped[flipped.size() / 2] ^= 0x01;
  struct Case {
    const char* what;
    std::string served;  // the body served
    int status = 200;
    // Pinned size and digest: those of `pinned` when set, else of `served`.
    std::optional<std::string> pinned;
    bool cut_short = false;  // announces more bytes than it sends
    // Compared as a prefix, because several messages end in text from the transport or the
    // extractor that this table doesn't fix.
    std::string error_start;
    bool redirect_to_http = false;  // sends the client to the same archive over plain http
  };
  // The first six rows pin the good archive and serve something else, so the download itself must
  // be refused. The others leave `pinned` empty: size and digest then match what is served, and
  // the refusal has to come from the entries or the extracted sizes. A harness of "short" gives 5
  // bytes against 7. A missing server counts as 0 bytes against 17, so absence needs no message of
  // its own.
  const Case cases[] = {
      {"one byte too many", good + "x", 200, good, false, "the download is larger than the pinned release"},
      {"one byte short", good.substr(0, good.size() - 1), 200, good, false,
       "the download is " + std::to_string(good.size() - 1) + " bytes; the pinned release is " +
           std::to_string(good.size())},
      {"another archive of the same size", flipped, 200, good, false,
       "the download's SHA-256 (" + digest_of(flipped) + ") does not match the pinned release; nothing was installed"},
      {"an error status", "gone", 404, good, false, "couldn't download the Antigravity runtime: HTTP 404"},
      {"a connection that breaks off", good.substr(0, 100), 200, good, true, "download interrupted after 100 bytes: "},
      {"a redirect away from TLS", "", 302, good, false, "couldn't download the Antigravity runtime: ", true},
      {"an entry that climbs out",
       testing_support::make_zip({{.name = "agy_acp_server.par", .contents = kServerBytes},
                                  {.name = "localharness_external", .contents = kHarnessBytes},
                                  {.name = "../../escaped", .contents = "x"}}),
       200, std::nullopt, false, "couldn't extract the runtime archive"},
      {"an absolute entry",
       testing_support::make_zip({{.name = (tmp_ / "absolute-escape").string(), .contents = "x"}}), 200,
       std::nullopt, false, "couldn't extract the runtime archive"},
      {"a link entry",
       testing_support::make_zip({{.name = "agy_acp_server.par", .contents = "/etc/passwd",
                                   .kind = ZipEntry::Kind::symlink},
                                  {.name = "localharness_external", .contents = kHarnessBytes}}),
       200, std::nullopt, false, "couldn't extract the runtime archive"},
      {"a harness of another size",
       testing_support::make_zip({{.name = "agy_acp_server.par", .contents = kServerBytes},
                                  {.name = "localharness_external", .contents = "short"}}),
       200, std::nullopt, false, "localharness_external is 5 bytes after extraction; the pinned release has 7"},
      {"no server file", testing_support::make_zip({{.name = "localharness_external", .contents = kHarnessBytes}}),
       200, std::nullopt, false, "agy_acp_server.par is 0 bytes after extraction; the pinned release has 17"},
  };
  // A working release is in place before each attempt, so the loop can check that a refusal leaves
  // it as it was.
  testing_support::write_file_making_folders(runtime() / "current/agy_acp_server.par", "old server");
  testing_support::write_file_making_folders(runtime() / "current/localharness_external", "old harness");
  for (const Case& c : cases) {
    // The order matters: serving() sets the pin and puts the pinned bytes at /agy.zip, then the
    // serve call further down replaces that answer with the bad one under test.
    auto services = serving(c.pinned.value_or(c.served));
    testing_support::LoopbackHttpServer::Response response{.status = c.status, .body = c.served};
    if (c.redirect_to_http) {
      // The redirect leads to the very archive that is pinned. A client that followed it would get
      // matching bytes and install them, so the failure can only come from refusing the redirect.
      server_.serve("/good.zip", {.body = good});
      response.headers = {{"Location", server_.url("/good.zip")}};
    }
    if (c.cut_short) {
      // The server's own length header is turned off so that the false one stands: it announces
      // the full archive while the body ends after 100 bytes, the number the expected error
      // repeats.
      response.announce_length = false;
      response.headers = {{"Content-Length", std::to_string(good.size())}};
    }
    server_.serve("/agy.zip", response);
    auto result = ag::install(services);
    ASSERT_FALSE(result) << c.what;
    EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.what << ": " << result.error();
    EXPECT_EQ(testing_support::read_file(runtime() / "current/agy_acp_server.par"), "old server") << c.what;
    expect_no_leftovers();
  }
  // Where "../../escaped" lands depends on the folder it is unpacked in. From antigravity-acp/next
  // it is com.velkin.app/escaped, from antigravity-acp itself it is config/escaped, so both places
  // are checked.
  EXPECT_FALSE(fs::exists(tmp_ / "config/com.velkin.app/escaped"));
  EXPECT_FALSE(fs::exists(tmp_ / "config/escaped"));
  EXPECT_FALSE(fs::exists(tmp_ / "absolute-escape"));
  // Had the link been unpacked and then made executable like a server file, the change of mode
  // would have followed it to its target. No execute bit there shows that this didn't happen.
  EXPECT_EQ(mode_of("/etc/passwd") & 0111, 0);
}

TEST_F(AgInstallFixture, NothingPinnedOrNoHomeRefusesBeforeAnyRequest) {
  ag::InstallServices unpinned;
  // Services without a pin are refused as if the platform had no runtime.
  EXPECT_EQ(ag::install(unpinned).error(), ag::kNoRuntimeForPlatform);
  auto services = serving(good_zip());
  // The pin is complete and the archive is being served, so the missing home is the one thing left
  // to stop the install. The empty request list then shows it stopped before using the network.
  env_.set("HOME", std::nullopt);
  env_.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(ag::install(services).error(), "HOME is not set");
  EXPECT_EQ(ag::remove_runtime().error(), "HOME is not set");
  EXPECT_TRUE(server_.requested().empty());
  // status() returns a plain value with no room for an error, so without a home folder it reports
  // nothing installed and nobody signed in.
  ag::RuntimeStatus status = ag::status();
  EXPECT_FALSE(status.installed);
  EXPECT_EQ(status.version, std::nullopt);
  EXPECT_FALSE(status.signed_in);
}

// Hands out the archive slowly and notes how many downloads overlap.
class OverlapCountingDownloader final : public platform::HttpDownloader {
 public:
  explicit OverlapCountingDownloader(std::string body) : body_(std::move(body)) {}
  std::expected<void, platform::DownloadFailure> download(std::string_view, const platform::DownloadOptions&,
                                                          const platform::DownloadSink& sink) override {
    int now = ++active_;
    int seen = most_;
    // Raises the maximum without a lock. When the exchange fails, `seen` is reloaded with the
    // current maximum, so the loop ends as soon as another thread has recorded a number at least
    // as large. With now = 2 and a stored 1 it writes 2; with a stored 3 it leaves it.
    while (now > seen && !most_.compare_exchange_weak(seen, now)) {
    }
    // Small pieces with a pause between them stretch each download over many milliseconds, so
    // installs that didn't wait for each other would overlap and be counted.
    for (std::size_t at = 0; at < body_.size(); at += 64) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (auto taken = sink(std::string_view(body_).substr(at, 64)); !taken) {
        // A refusal by the sink leaves early and has to lower the count too, or each later
        // download would look like an overlap.
        --active_;
        return std::unexpected(platform::DownloadFailure{platform::DownloadFailure::Kind::refused, taken.error()});
      }
    }
    --active_;
    return {};
  }
  int most() const { return most_; }

 private:
  std::string body_;
  std::atomic<int> active_{0};
  std::atomic<int> most_{0};
};

TEST_F(AgInstallFixture, ConcurrentInstallsAndRemovalsTakeTurns) {
  const std::string zip = good_zip();
  auto services = serving(zip);
  OverlapCountingDownloader downloader(zip);
  // The services hold only a pointer, so the downloader must outlive the threads; they are all
  // joined before it goes out of scope. Its body is the archive that was pinned, so size and
  // digest still match.
  services.downloader = &downloader;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      // The threads only count failures in an atomic; the checks run on the main thread after the
      // joins.
      if (!ag::install(services)) ++failures;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  // Exactly 1 says two things: the downloader was really used, and no two downloads ran at once.
  EXPECT_EQ(downloader.most(), 1);
  EXPECT_TRUE(ag::status().installed);
  expect_no_leftovers();
  // The lock file sits beside the runtime folder rather than in it, so replacing or deleting that
  // folder leaves the lock in place for whoever is waiting on it.
  EXPECT_TRUE(fs::exists(tmp_ / "config/com.velkin.app/antigravity-acp.lock"));
}

TEST(AgReleaseSettingsTest, PinsOnlyACompleteAndValidSetOfSettings) {
  const std::string digest(64, 'a');
  // The digest is given in capitals and expected back in lower case, so the pin holds one spelling
  // whichever the build used.
  const ag::ReleaseSettings good{"https://dl.example.com/agy.zip", "1000", std::string(64, 'A'), "10", "20"};
  auto pin = ag::pin_from_settings(good);
  // There are two layers: the outer result fails when settings are wrong, and the inner optional
  // is empty when there are none. The message tells the two apart.
  ASSERT_TRUE(pin && *pin) << (pin ? "none" : pin.error());
  EXPECT_EQ((*pin)->archive_sha256, digest);
  EXPECT_EQ((*pin)->archive_size, 1000u);
  EXPECT_EQ((*pin)->version, ag::kPinnedVersion);

  // All settings empty is a valid build that pins nothing. Leaving just some of them empty is an
  // error, as the first refused row shows.
  auto none = ag::pin_from_settings({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  struct Case {
    ag::ReleaseSettings settings;
    const char* error;
  };
  // Each row spoils one setting, and the error names it. The digest is cut to 63 digits, "10e3"
  // isn't plain digits, and sizes must be above zero, which rules out "0" and "-2". A URL with
  // user information before the host is refused even over https.
  const Case refused[] = {
      {{"https://dl.example.com/agy.zip", "", digest, "10", "20"},
       "the build's Antigravity release settings are incomplete"},
      {{"http://dl.example.com/agy.zip", "1000", digest, "10", "20"},
       "the build's Antigravity release setting VELKIN_ANTIGRAVITY_ARCHIVE_URL is not valid"},
      {{"https://user@dl.example.com/agy.zip", "1000", digest, "10", "20"},
       "the build's Antigravity release setting VELKIN_ANTIGRAVITY_ARCHIVE_URL is not valid"},
      {{"https://dl.example.com/agy.zip", "1000", digest.substr(1), "10", "20"},
       "the build's Antigravity release setting VELKIN_ANTIGRAVITY_ARCHIVE_SHA256 is not valid"},
      {{"https://dl.example.com/agy.zip", "10e3", digest, "10", "20"},
       "the build's Antigravity release setting VELKIN_ANTIGRAVITY_ARCHIVE_SIZE is not valid"},
      {{"https://dl.example.com/agy.zip", "1000", digest, "0", "20"},
       "the build's Antigravity release setting VELKIN_ANTIGRAVITY_SERVER_SIZE is not valid"},
      {{"https://dl.example.com/agy.zip", "1000", digest, "10", "-2"},
       "the build's Antigravity release setting VELKIN_ANTIGRAVITY_HARNESS_SIZE is not valid"},
  };
  for (const Case& c : refused) {
    auto result = ag::pin_from_settings(c.settings);
    ASSERT_FALSE(result) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
  // Plain http only to this machine.
  auto loopback = ag::pin_from_settings({"http://127.0.0.1:8080/agy.zip", "1000", digest, "10", "20"});
  EXPECT_TRUE(loopback && *loopback);
}

TEST(AgReleaseSettingsTest, ThisBuildPinsNothingAndSaysSo) {
  // Only darwin-arm64 is published; a build without the settings pins nothing.
  if (!ag::build_release_settings().archive_url.empty()) GTEST_SKIP() << "this build pins a release";
  EXPECT_FALSE(ag::platform_has_runtime());
  EXPECT_FALSE(ag::status().platform_supported);
  // Called without services, install uses what the build itself pins, which is nothing here.
  EXPECT_EQ(ag::install().error(), ag::kNoRuntimeForPlatform);
}

}  // namespace
