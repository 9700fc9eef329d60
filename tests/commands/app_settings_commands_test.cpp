// The application settings file reached by command name, as the front end
// reads and writes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/json.h"
#include "commands/app_settings.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using commands::Json;
using commands::Reply;

Reply failure(std::string sentence) { return Reply(std::unexpected(std::move(sentence))); }
Reply null_reply() { return Reply(Json(nullptr)); }

// An object of exactly `size` bytes: {"k":"xxx…"}.
std::string object_of_size(std::size_t size) { return R"({"k":")" + std::string(size - 8, 'x') + R"("})"; }

class AppSettingsCommandsTest : public ::testing::Test {
 protected:
  Reply call(commands::Host& host, std::string_view name, const Json& args = Json::object()) {
    commands::Dispatcher dispatcher(host, table_);
    return dispatcher.dispatch_and_wait(name, commands::Args(args));
  }
  Reply read() { return call(host_, "app_settings_read"); }
  Reply write(std::string_view contents) { return call(host_, "app_settings_write", {{"contents", contents}}); }

  // The configuration folder's entries other than the settings file.
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    if (!fs::exists(config_)) return out;
    for (const auto& entry : fs::directory_iterator(config_)) {
      if (entry.path().filename() != "app-settings.json") out.push_back(entry.path().filename().string());
    }
    return out;
  }

  testing_support::TempDir tmp_;
  // Two levels that do not exist yet: the first write creates them.
  fs::path config_ = tmp_ / "xdg" / "com.velkin.app";
  fs::path file_ = config_ / "app-settings.json";
  commands::RecordingHost host_{config_};
  commands::CommandTable table_ = commands::build_command_table();
};

TEST_F(AppSettingsCommandsTest, StoresTheTextByteForByteAndReadsItBack) {
  EXPECT_EQ(read(), Reply(Json("{}")));
  EXPECT_FALSE(fs::exists(config_));

  EXPECT_EQ(write("{}"), null_reply());
  EXPECT_EQ(testing_support::read_file(file_), "{}");

  // White space, key order, unknown keys and a repeated key stay as sent;
  // no newline is added.
  const std::string text = "{ \"theme\" :\n\t\"dark\",  \"zz\": [1, 2.50],\"a\":{}, \"a\":null }  ";
  EXPECT_EQ(write(text), null_reply());
  EXPECT_EQ(testing_support::read_file(file_), text);
  // The reply is the text as a string, not parsed JSON.
  EXPECT_EQ(read(), Reply(Json(text)));
  EXPECT_EQ(strays(), std::vector<std::string>{});
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AppSettingsCommandsTest, RefusedTextsLeaveTheFileUntouched) {
  ASSERT_EQ(write(R"({"kept":true})"), null_reply());
  struct Case {
    std::string contents;
    std::string sentence;  // a prefix for the reader's own messages
  };
  const Case cases[] = {
      {"[]", "app settings must be a JSON object"},
      {"null", "app settings must be a JSON object"},
      {"\"{}\"", "app settings must be a JSON object"},
      {"42", "app settings must be a JSON object"},
      {"true", "app settings must be a JSON object"},
      {"", "invalid app settings: "},
      {"{", "invalid app settings: "},
      {"{} {}", "invalid app settings: "},
      {"{\"a\":1,}", "invalid app settings: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    Reply reply = write(c.contents);
    ASSERT_FALSE(reply);
    if (c.sentence.ends_with(": ")) {
      EXPECT_TRUE(reply.error().starts_with(c.sentence)) << reply.error();
      // The reader's sentence says where the text went wrong.
      EXPECT_NE(reply.error().find("line 1, column"), std::string::npos) << reply.error();
    } else {
      EXPECT_EQ(reply.error(), c.sentence);
    }
  }
  EXPECT_EQ(testing_support::read_file(file_), R"({"kept":true})");
  EXPECT_EQ(strays(), std::vector<std::string>{});
}

TEST_F(AppSettingsCommandsTest, TheSizeLimitIsTwoMebibytesInclusiveAndComesFirst) {
  const std::string largest = object_of_size(commands::app_settings::kMaxBytes);
  ASSERT_EQ(largest.size(), 2'097'152u);
  EXPECT_EQ(write(largest), null_reply());
  EXPECT_EQ(fs::file_size(file_), 2'097'152u);

  EXPECT_EQ(write(object_of_size(commands::app_settings::kMaxBytes + 1)), failure("app settings are too large"));
  // An oversized text is refused before it is read as JSON.
  EXPECT_EQ(write(std::string(commands::app_settings::kMaxBytes + 1, '[')), failure("app settings are too large"));
  EXPECT_EQ(fs::file_size(file_), 2'097'152u);
}

TEST_F(AppSettingsCommandsTest, ReadFailuresAreTheSystemsText) {
  fs::create_directories(config_);
  testing_support::write_file(file_, "{\"name\":\"\xff\xfe\"}");
  EXPECT_EQ(read(), failure("stream did not contain valid UTF-8"));

  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_EQ(read(), failure("Is a directory (os error 21)"));
}

TEST_F(AppSettingsCommandsTest, AFolderThatCannotBeResolvedOrMadeIsTheFailure) {
  {
    // No XDG_CONFIG_HOME and no HOME: the platform cannot name the folder.
    testing_support::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    commands::RecordingHost platform_host;
    const Reply unresolved = failure("could not resolve the configuration folder: HOME is not set");
    EXPECT_EQ(call(platform_host, "app_settings_read"), unresolved);
    EXPECT_EQ(call(platform_host, "app_settings_write", {{"contents", "{}"}}), unresolved);
    // The text is checked before the folder is looked for.
    EXPECT_EQ(call(platform_host, "app_settings_write", {{"contents", "[]"}}),
              failure("app settings must be a JSON object"));
  }

  commands::RecordingHost bare_host{fs::path()};
  EXPECT_EQ(call(bare_host, "app_settings_write", {{"contents", "{}"}}), failure("no app config directory"));

  // The configuration folder's place is taken by a file.
  testing_support::write_file(tmp_ / "xdg", "not a folder");
  EXPECT_EQ(write("{}"), failure("Not a directory (os error 20)"));

  EXPECT_EQ(call(host_, "app_settings_write"),
            failure("invalid args `contents` for command `app_settings_write`: command app_settings_write missing "
                    "required key contents"));
}

}  // namespace
