// The self-updater against a loopback HTTP server, with a key pair made in
// the test: what a check reports, what an install replaces, and that nothing
// is installed from a download whose signature does not verify.
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "base/json.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "platform/minisign.h"
#include "shell/updater_commands.h"
#include "support/loopback_http_server.h"
#include "support/minisign_signer.h"
#include "support/temp_dir.h"

namespace {

using testing_support::LoopbackHttpServer;
using testing_support::make_minisign_key_pair;
using testing_support::minisign_sign;

// Gives each test an installed program, a payload to download and a local server. offer()
// publishes a version, options() points an Updater at it, and the tests pass what check() finds on
// to download_and_install().
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    program_ = dir_.write("bin/velkin", "the old program");
    std::filesystem::permissions(program_, std::filesystem::perms(0755));
    // The literal is split because a hex escape takes in every hex digit that follows: joined up,
    // the E of ELF would become part of it. The length is 1 + 20 + 300000 = 300021 bytes.
    payload_ = "\x7f" "ELF the new program " + std::string(300000, 'n');
  }

  // The install target is a callable that may return an error, so a test can put in one that
  // refuses. The public key is the half that belongs to key_, which makes its signatures the
  // accepted ones.
  shell::UpdaterOptions options() {
    return {.settings = {server_.url("/latest.json"), key_.encoded_public_key()},
            .current_version = "1.6.0",
            .target = "linux-x86_64",
            .install_target = [this]() -> base::Result<std::filesystem::path> { return program_; }};
  }

  // A manifest offering `version` for linux-x86_64 at /velkin.
  static std::string manifest(std::string_view version, std::string_view signature, std::string_view url) {
    return base::Json{{"version", version},
                      {"notes", "Faster search."},
                      {"pub_date", "2026-05-01T12:00:00Z"},
                      {"platforms", {{"linux-x86_64", {{"signature", signature}, {"url", url}}}}}}
        .dump();
  }
  // Publishes the manifest and the payload together. The signature is passed in and not computed
  // here, so a test can offer one that does not fit. Without `announce_length` the download's size
  // is unknown to the updater until it ends.
  void offer(std::string_view version, std::string signature, bool announce_length = true) {
    server_.serve("/latest.json", {.body = manifest(version, signature, server_.url("/velkin"))});
    server_.serve("/velkin", {.body = payload_, .announce_length = announce_length});
  }

  // Searches the program's own folder by name prefix. The prefix has to stay the one the updater
  // uses, or the checks built on this would pass without finding anything.
  bool temporaries_left() const {
    for (const auto& entry : std::filesystem::directory_iterator(program_.parent_path())) {
      if (entry.path().filename().string().starts_with(".velkin-update-")) return true;
    }
    return false;
  }

  testing_support::TempDir dir_;
  LoopbackHttpServer server_;
  // Made anew for each test, so no signing key has to be kept with the sources.
  testing_support::MinisignKeyPair key_ = make_minisign_key_pair();
  std::filesystem::path program_;
  std::string payload_;
};

TEST_F(UpdaterTest, ACheckReportsOnlyANewerVersion) {
  // Measured against the running 1.6.0 by semantic version precedence: 1.6.1-rc.1 is newer because
  // 1.6.1 is higher, while 1.6.0-beta.2 comes before 1.6.0. A leading v is accepted.
  const std::pair<std::string, bool> cases[] = {
      {"1.7.0", true}, {"v1.6.1", true}, {"1.6.1-rc.1", true}, {"1.6.0", false}, {"1.6.0-beta.2", false},
      {"1.5.9", false}, {"0.9.0", false},
  };
  for (const auto& [version, newer] : cases) {
    offer(version, minisign_sign(key_, payload_));
    shell::Updater updater(options());
    // Two layers: the outer result says whether the check worked, the optional inside it whether
    // there is something newer.
    auto update = updater.check();
    ASSERT_TRUE(update) << version << ": " << update.error();
    EXPECT_EQ(update->has_value(), newer) << version;
  }
  // "sig" is no real signature, and the check still reports the update: signatures matter once
  // there are downloaded bytes to verify.
  offer("1.7.0", "sig");
  auto update = shell::Updater(options()).check();
  ASSERT_TRUE(update && *update);
  const shell::AvailableUpdate& u = **update;
  EXPECT_EQ(u.current_version, "1.6.0");
  EXPECT_EQ(u.version, "1.7.0");
  EXPECT_EQ(u.date, "2026-05-01T12:00:00Z");
  EXPECT_EQ(u.body, "Faster search.");
  EXPECT_EQ(u.download.url, server_.url("/velkin"));
  EXPECT_EQ(u.download.signature, "sig");
  EXPECT_EQ(u.raw_json.dump(), manifest("1.7.0", "sig", server_.url("/velkin")));
}

TEST_F(UpdaterTest, ACheckFailsWithTheUpdatersSentence) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    // Compared as a prefix, which leaves the JSON parser's own wording after the colon open.
    std::string error;
  };
  // The cases run from the outside in: the HTTP status, the JSON syntax, the version, then the
  // platform entry. "1.7" is refused because a semantic version needs three numbers. In the last
  // case the manifest is sound, but a newer version without an entry for linux-x86_64 is an error
  // and not "no update".
  const Case cases[] = {
      {"missing manifest", 404, "gone", "could not fetch the update manifest: HTTP 404"},
      {"not JSON", 200, "<html>", "the update manifest is not valid: "},
      {"no version", 200, R"({"platforms":{}})", "the update manifest is not valid: `version` is missing or not a string"},
      {"bad version", 200, R"({"version":"1.7","platforms":{}})", "the update manifest is not valid: invalid semantic version"},
      {"entry without signature", 200, R"({"version":"1.7.0","platforms":{"linux-x86_64":{"url":"https://x/v"}}})",
       "the update manifest is not valid: the entry for linux-x86_64 needs the strings `url` and `signature`"},
      {"newer, but not for this system", 200,
       R"({"version":"1.7.0","platforms":{"darwin-aarch64":{"url":"https://x/v","signature":"s"}}})",
       "the update manifest offers no update for linux-x86_64"},
  };
  for (const Case& c : cases) {
    server_.serve("/latest.json", {.status = c.status, .body = c.body});
    auto update = shell::Updater(options()).check();
    ASSERT_FALSE(update) << c.name;
    EXPECT_TRUE(update.error().starts_with(c.error)) << c.name << ": " << update.error();
  }
  // The running version offered for other systems only is simply no update.
  server_.serve("/latest.json", {.body = R"({"version":"1.6.0","platforms":{}})"});
  // So a platform that is absent from the manifest counts as an error just when the offered
  // version is newer.
  auto same = shell::Updater(options()).check();
  ASSERT_TRUE(same) << same.error();
  EXPECT_FALSE(same->has_value());

  // A manifest larger than the updater accepts.
  server_.serve("/latest.json", {.body = manifest("1.7.0", "sig", server_.url("/velkin"))});
  auto small = options();
  // Far below the manifest's size, so the limit is hit during the fetch and the message names it.
  small.max_manifest_bytes = 64;
  EXPECT_EQ(shell::Updater(small).check().error(),
            "could not fetch the update manifest: the response is larger than 64 bytes");

  // Plain http only on the loopback host; a server that is gone.
  auto elsewhere = options();
  elsewhere.settings.endpoint = "http://updates.example/latest.json";
  EXPECT_EQ(shell::Updater(elsewhere).check().error(),
            "the update address is not allowed: http://updates.example/latest.json");
  // Stopped at the end, since the checks before it fetch from this server. What follows the colon
  // depends on the system's connection error, hence the prefix.
  server_.stop();
  auto gone = shell::Updater(options()).check();
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("could not fetch the update manifest: ")) << gone.error();
}

TEST_F(UpdaterTest, AVerifiedUpdateReplacesTheProgramInPlace) {
  // One round with the download's length announced and one without, as a server may leave it out.
  for (bool announce_length : {true, false}) {
    // 0750 differs from the 0755 set by the fixture, so an updater that applied a fixed mode would
    // be caught. Mode and content are both set again because the first round has replaced the
    // program.
    std::filesystem::permissions(program_, std::filesystem::perms(0750));
    testing_support::write_file(program_, "the old program");
    offer("1.7.0", minisign_sign(key_, payload_), announce_length);
    shell::Updater updater(options());
    auto update = updater.check();
    ASSERT_TRUE(update && *update);
    std::vector<shell::UpdateEvent> events;
    auto installed = updater.download_and_install(**update, [&](const shell::UpdateEvent& e) { events.push_back(e); });
    ASSERT_TRUE(installed) << installed.error();

    EXPECT_EQ(testing_support::read_file(program_), payload_);
    struct stat info {};
    ASSERT_EQ(::stat(program_.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits together with
    // setuid, setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0750u) << "the program keeps its permissions";
    EXPECT_FALSE(temporaries_left());

    // Started, at least one Progress and Finished. Stopping here on fewer also keeps front() and
    // back() valid.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, shell::UpdateEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length,
              announce_length ? std::optional<std::uint64_t>(payload_.size()) : std::nullopt);
    EXPECT_EQ(events.back().kind, shell::UpdateEvent::Kind::Finished);
    std::size_t received = 0;
    // Walks what lies between the first and the last event; `i + 1 < size` avoids subtracting from
    // an unsigned size. Each chunk_length is an increment and not a running total, so the sum has
    // to reach 300021.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i].kind, shell::UpdateEvent::Kind::Progress);
      received += events[i].chunk_length;
    }
    EXPECT_EQ(received, payload_.size());
  }
}

TEST_F(UpdaterTest, NothingIsInstalledWithoutAGoodSignature) {
  auto stranger = make_minisign_key_pair();
  // The signature as text, before the Base64 step, so that its trusted comment can be edited
  // below.
  std::string good = testing_support::minisign_signature_text(key_, payload_);
  std::string edited = good;
  // Both strings are 11 characters long, so the text keeps its length and nothing but the trusted
  // comment changes. If find() came back empty-handed, replace() would throw, so the case cannot
  // quietly turn into a good signature.
  edited.replace(edited.find("file:velkin"), 11, "file:other!");
  struct Case {
    std::string name;
    std::string signature;
    std::string served;  // what the download answers
    std::string error;
  };
  // Each case breaks one thing: the key, the signed bytes, the trusted comment, the payload or the
  // encoding. In the second the signature itself is genuine and made with the right key, but for
  // other bytes. The tampered payload is one byte longer than the signed one. The last fails on
  // the `!`, which is no Base64 character.
  const Case cases[] = {
      {"signed with another key", minisign_sign(stranger, payload_), payload_, "the signature was made with key"},
      {"manifest names the signature of other bytes", minisign_sign(key_, "an older program"), payload_,
       "the signature does not match the data"},
      {"manifest's trusted comment edited", testing_support::base64(edited), payload_,
       "the signature's trusted comment does not match"},
      {"payload tampered with", minisign_sign(key_, payload_), payload_ + "\x90", "the signature does not match the data"},
      {"signature not Base64", "c2lnbmF0dXJl!", payload_, "invalid minisign signature: not Base64"},
  };
  for (const Case& c : cases) {
    server_.serve("/latest.json", {.body = manifest("1.7.0", c.signature, server_.url("/velkin"))});
    server_.serve("/velkin", {.body = c.served});
    shell::Updater updater(options());
    auto update = updater.check();
    ASSERT_TRUE(update && *update) << c.name;
    // The empty callback is allowed: progress reports are optional.
    auto installed = updater.download_and_install(**update, {});
    ASSERT_FALSE(installed) << c.name;
    EXPECT_TRUE(installed.error().starts_with("the update's signature was refused: " + c.error))
        << c.name << ": " << installed.error();
    // All cases share one program file that is not restored in between, so the old content has to
    // survive every refusal.
    EXPECT_EQ(testing_support::read_file(program_), "the old program") << c.name;
    EXPECT_FALSE(temporaries_left()) << c.name;
  }
}

TEST_F(UpdaterTest, OnlyAnInstalledCopyIsUpdated) {
  offer("1.7.0", minisign_sign(key_, payload_));
  auto built = options();
  // The program's folder build/apps is not the installed place prefix/bin, so the target is an
  // error instead of a path. check() is not affected and still finds the update.
  built.install_target = [&] { return shell::installed_copy(dir_ / "build/apps/velkin", dir_ / "prefix/bin"); };
  shell::Updater updater(built);
  auto update = updater.check();
  ASSERT_TRUE(update && *update);
  auto installed = updater.download_and_install(**update, {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "this velkin runs from " + (dir_ / "build/apps").string() +
                                   ", not from its installed place " + (dir_ / "prefix/bin").string() +
                                   ": updates install only into an installed copy");
  // /velkin is absent from the requests, so the target is settled before the download begins.
  EXPECT_EQ(server_.requested(), std::vector<std::string>{"/latest.json"}) << "nothing was downloaded";

  // canonical() needs an existing folder. `prefix/bin/../bin` is another spelling of that folder,
  // and accepting it shows that the places are compared after resolving them and not as text.
  std::filesystem::create_directories(dir_ / "prefix/bin");
  auto bin = std::filesystem::canonical(dir_ / "prefix/bin");
  EXPECT_EQ(shell::installed_copy(bin / "velkin", dir_ / "prefix/bin/../bin"), bin / "velkin");
}

TEST_F(UpdaterTest, TheBuildsSettingsAreUsable) {
  // Looks at the settings the build carries, without the fixture's server or key. A public key
  // that did not parse would leave no download that could be verified.
  shell::UpdaterSettings settings = shell::build_updater_settings();
  EXPECT_TRUE(settings.endpoint.starts_with("https://")) << settings.endpoint;
  EXPECT_TRUE(settings.endpoint.ends_with("/releases/latest/download/latest.json")) << settings.endpoint;
  EXPECT_TRUE(shell::update_url_allowed(settings.endpoint));
  EXPECT_EQ(settings.public_key.size(), 152u);
  EXPECT_TRUE(platform::parse_minisign_public_key(settings.public_key));
  // The same name as the platform key in the fixture's manifests; this line holds on x86-64 Linux.
  EXPECT_EQ(shell::update_target(), "linux-x86_64");

  // https is allowed for a remote host, and plain http for the loopback host, by address or by
  // name and with or without a port.
  for (std::string_view url : {"https://downloads.example/v", "http://127.0.0.1:9/v", "http://localhost/v"}) {
    EXPECT_TRUE(shell::update_url_allowed(url)) << url;
  }
  // Refused are plain http to another host, other schemes even on loopback, and an https address
  // that names no host.
  for (std::string_view url : {"http://downloads.example/v", "ftp://127.0.0.1/v", "file:///tmp/v", "https://"}) {
    EXPECT_FALSE(shell::update_url_allowed(url)) << url;
  }
}

// The front end's two operations through the dispatcher.
TEST_F(UpdaterTest, TheFrontEndChecksThenInstallsByRid) {
  // Collects what the commands send to the front end's channels, so the progress messages can be
  // read after the install has returned.
  commands::RecordingHost host;
  commands::CommandTable table;
  // Both operations are registered with one Updater; the install finds the update through the rid
  // that the check returned.
  shell::register_updater_commands(table, std::make_shared<shell::Updater>(options()));
  commands::Dispatcher dispatcher(host, table);

  server_.serve("/latest.json", {.body = R"({"version":"1.6.0","platforms":{}})"});
  auto none = dispatcher.dispatch_and_wait("plugin:updater|check", commands::Args());
  ASSERT_TRUE(none) << none.error();
  // "No update" reaches the front end as a JSON null and not as an error.
  EXPECT_TRUE(none->is_null());

  offer("1.7.0", minisign_sign(key_, payload_));
  auto found = dispatcher.dispatch_and_wait("plugin:updater|check", commands::Args());
  ASSERT_TRUE(found) << found.error();
  std::vector<std::string> keys;
  for (const auto& item : found->items()) keys.push_back(item.key());
  // Compared as a list, so the order of the keys is fixed along with their names. The names are
  // camelCase here, unlike the fields of AvailableUpdate.
  EXPECT_EQ(keys, (std::vector<std::string>{"rid", "currentVersion", "version", "date", "body", "rawJson"}));
  EXPECT_EQ((*found)["version"], "1.7.0");
  EXPECT_EQ((*found)["currentVersion"], "1.6.0");
  EXPECT_EQ((*found)["body"], "Faster search.");
  EXPECT_EQ((*found)["rawJson"]["pub_date"], "2026-05-01T12:00:00Z");

  // No check has handed out this rid, so the install is answered with an error that repeats the
  // number.
  base::OrderedJson unknown{{"rid", 999u}, {"onEvent", "channel-1"}};
  EXPECT_EQ(dispatcher.dispatch_and_wait("plugin:updater|download_and_install", commands::Args(unknown)).error(),
            "no update is known by rid 999");

  // `onEvent` names the channel for the progress messages, which come back below with it as their
  // target.
  base::OrderedJson args{{"rid", (*found)["rid"]}, {"onEvent", "channel-1"}};
  auto installed = dispatcher.dispatch_and_wait("plugin:updater|download_and_install", commands::Args(args));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->is_null());
  EXPECT_EQ(testing_support::read_file(program_), payload_);
  auto messages = host.messages();
  // Started, at least one Progress and Finished, which also makes messages[1] valid to read.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front().target, "channel-1");
  // The whole text is compared, so spelling and key order count. The contentLength is the
  // payload's 300021 bytes; the Finished message at the end has no `data` at all.
  EXPECT_EQ(messages.front().payload.dump(),
            R"({"event":"Started","data":{"contentLength":)" + std::to_string(payload_.size()) + "}}");
  EXPECT_EQ(messages[1].payload["event"], "Progress");
  EXPECT_EQ(messages.back().payload.dump(), R"({"event":"Finished"})");
}

}  // namespace
