/*
 * Checks how the user's folders are found from environment variables, with the environment passed
 * in as a function so that the cases don't depend on the real one. Each case builds a small
 * environment, asks for a folder and compares one text that holds either the path or the error. An
 * absolute XDG variable wins, and otherwise the folder is placed below HOME, except for the
 * runtime folder, which has no fallback. The last test leaves the function out and reads the
 * process's own environment.
 */
#include "platform/app_dirs.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

using platform::UserFolder;

// An environment holding the given variables only.
platform::Getenv environment(std::map<std::string, std::string, std::less<>> values) {
  // The map is moved into the lambda, so the returned function owns its values and can outlive the
  // argument. The transparent std::less<> lets find take a string_view without building a string.
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(name);
    // A missing name gives nullopt, while a variable set to "" gives an empty string; the HOME
    // tests depend on that difference.
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// The answer as one text: the folder, or "error: " and the sentence.
std::string answer(const base::Result<std::filesystem::path>& result) {
  // The prefix keeps a failure from being mistaken for a path when the texts are compared.
  return result ? result->string() : "error: " + result.error();
}

TEST(UserFolders, EachFolderFromItsVariableOrBelowHome) {
  struct Case {
    UserFolder folder;
    std::map<std::string, std::string, std::less<>> env;
    std::string expected;
  };
  // A relative or empty XDG value is ignored without an error, and HOME is then needed; an
  // absolute one works with no HOME at all. If both are relative, the error names HOME. An empty
  // HOME is reported as not set, but a relative one as not absolute.
  const Case cases[] = {
      {UserFolder::config, {{"HOME", "/home/me"}}, "/home/me/.config"},
      {UserFolder::config, {{"HOME", "/home/me"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg"},
      {UserFolder::config, {{"HOME", "/home/me"}, {"XDG_CONFIG_HOME", "cfg"}}, "/home/me/.config"},
      {UserFolder::config, {{"HOME", "/home/me"}, {"XDG_CONFIG_HOME", ""}}, "/home/me/.config"},
      {UserFolder::config, {{"XDG_CONFIG_HOME", "/cfg"}}, "/cfg"},
      {UserFolder::config, {}, "error: HOME is not set"},
      {UserFolder::config, {{"HOME", ""}}, "error: HOME is not set"},
      {UserFolder::config, {{"HOME", "home/me"}}, "error: HOME is not an absolute path"},
      {UserFolder::data, {{"HOME", "/home/me"}}, "/home/me/.local/share"},
      {UserFolder::data, {{"HOME", "/home/me"}, {"XDG_DATA_HOME", "/d"}}, "/d"},
      {UserFolder::data, {{"HOME", "/home/me"}, {"XDG_DATA_HOME", "d"}}, "/home/me/.local/share"},
      {UserFolder::cache, {{"HOME", "/home/me"}}, "/home/me/.cache"},
      {UserFolder::cache, {{"HOME", "/home/me"}, {"XDG_CACHE_HOME", "/c"}}, "/c"},
      {UserFolder::cache, {{"HOME", "rel"}, {"XDG_CACHE_HOME", "c"}}, "error: HOME is not an absolute path"},
      {UserFolder::state, {{"HOME", "/home/me"}}, "/home/me/.local/state"},
      {UserFolder::state, {{"HOME", "/home/me"}, {"XDG_STATE_HOME", "/s"}}, "/s"},
      {UserFolder::runtime, {{"HOME", "/home/me"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000"},
      {UserFolder::runtime, {{"HOME", "/home/me"}}, "error: XDG_RUNTIME_DIR is not set"},
      {UserFolder::runtime, {{"XDG_RUNTIME_DIR", ""}}, "error: XDG_RUNTIME_DIR is not set"},
      {UserFolder::runtime, {{"XDG_RUNTIME_DIR", "run"}}, "error: XDG_RUNTIME_DIR is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(answer(platform::user_folder(c.folder, environment(c.env))), c.expected);
  }
}

TEST(UserFolders, HomeStrictAndAsSet) {
  struct Case {
    std::map<std::string, std::string, std::less<>> env;
    std::string strict;
    // The raw value without any check: "" and "me" come back unchanged, where the strict form
    // reports an error.
    std::optional<std::string> as_set;
  };
  const Case cases[] = {
      {{{"HOME", "/home/me"}}, "/home/me", "/home/me"},
      {{}, "error: HOME is not set", std::nullopt},
      {{{"HOME", ""}}, "error: HOME is not set", ""},
      {{{"HOME", "me"}}, "error: HOME is not an absolute path", "me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strict);
    EXPECT_EQ(answer(platform::home_dir(environment(c.env))), c.strict);
    EXPECT_EQ(platform::home_as_set(environment(c.env)), c.as_set);
  }
}

TEST(UserFolders, TheApplicationsConfigurationFolder) {
  EXPECT_EQ(answer(platform::app_config_dir(environment({{"HOME", "/h"}}))), "/h/.config/com.velkin.app");
  EXPECT_EQ(answer(platform::app_config_dir(environment({{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}}))),
            "/x/com.velkin.app");
  // The failure from the folder lookup is kept and gets a prefix saying what was being resolved.
  EXPECT_EQ(answer(platform::app_config_dir(environment({{"HOME", "h"}}))),
            "error: could not resolve the configuration folder: HOME is not an absolute path");
}

TEST(UserFolders, AnEmptyGetenvReadsTheProcess) {
  // Compares two reads of the same variable, so the test holds whether or not HOME is set.
  EXPECT_EQ(platform::home_as_set(), platform::process_getenv("HOME"));
  bool listed = false;
  for (const std::string& name : platform::process_env_names()) listed = listed || name == "PATH";
  // The list of names must agree with the direct lookup in both directions, so PATH need not exist
  // for this to pass.
  EXPECT_EQ(listed, platform::process_getenv("PATH").has_value());
}

}  // namespace
