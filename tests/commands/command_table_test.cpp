/*
 * Holds the catalogue of known commands and the table of registered handlers to each other. The
 * catalogue gives each name a family and a kind, and the table takes the kind from there when a
 * handler is added. Bad registrations are collected in lists instead of stopping the program, so
 * the tests have to ask for them. A dispatcher over the built table then shows what a caller gets
 * for a name that is known but has no handler.
 */
#include "commands/command_table.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "commands/command_catalogue.h"
#include "commands/dispatcher.h"
#include "commands/recording_host.h"

namespace {

using commands::CommandKind;

TEST(CommandCatalogue, Has200UniqueNamesWithTheFixedKindCounts) {
  std::set<std::string_view> names;
  std::map<CommandKind, int> kinds;
  for (const auto& command : commands::kKnownCommands) {
    // `insert` reports whether the name was new, so the repeated name itself is printed, which the
    // final count could not tell.
    EXPECT_TRUE(names.insert(command.name).second) << "twice: " << command.name;
    ++kinds[command.kind];
    EXPECT_FALSE(command.family.empty()) << command.name;
  }
  EXPECT_EQ(names.size(), 200u);
  // The three counts add up to the 200 names: 140, 51 and 9. Adding a command or changing its kind
  // means changing the numbers here as well.
  EXPECT_EQ(kinds[CommandKind::Sync], 140);
  EXPECT_EQ(kinds[CommandKind::Async], 51);
  EXPECT_EQ(kinds[CommandKind::Inline], 9);
  // The commands that wait for the save handshake or the vault configuration
  // lock never run on the main thread.
  for (std::string_view name :
       {"set_demo_mode", "corpus_forget_folder", "corpus_forget_brain", "corpus_set_active_brain", "corpus_set_brain_perms"}) {
    EXPECT_EQ(commands::find_known_command(name)->kind, CommandKind::Async) << name;
  }
  // Lookup is sensitive to case: the lower-case name is in the catalogue, this spelling is not.
  EXPECT_EQ(commands::find_known_command("Corpus_search"), nullptr);
}

TEST(CommandTable, RegisteredCommandsAreKnownWithTheirKind) {
  commands::CommandTable table = commands::build_command_table();
  // Both lists must be empty for the real table, as a handler rejected at registration would
  // otherwise only show as a command that is not found.
  EXPECT_TRUE(table.duplicates().empty());
  EXPECT_TRUE(table.misregistered().empty());
  for (std::string_view name : table.names()) {
    const commands::KnownCommand* known = commands::find_known_command(name);
    // Has to stop the test, because the next lines read through the pointer.
    ASSERT_NE(known, nullptr) << name << " is not a command of the front end";
    EXPECT_EQ(commands::kind_name(table.find(name)->kind), commands::kind_name(known->kind)) << name;
    if (known->kind == CommandKind::Async) {
      // An asynchronous command needs a sentence for the failure of its worker; registration
      // without one is refused, as the next test shows.
      EXPECT_FALSE(table.find(name)->worker_failure.empty()) << name;
    }
  }
  // Not an equality, since a known command may be without a handler.
  EXPECT_LE(table.size(), commands::kKnownCommandCount);
}

TEST(CommandTable, RegistrationTakesTheKindFromTheCatalogue) {
  commands::CommandTable table;
  // The return type is spelled out because the lambda returns plain JSON, which has to become a
  // `Reply`.
  auto body = [](commands::Call&) -> commands::Reply { return commands::Json(nullptr); };
  table.add("corpus_read", body);
  table.add("corpus_search", "corpus search worker failed ({})", body);
  table.add("summon", body);
  ASSERT_NE(table.find("corpus_read"), nullptr);
  EXPECT_EQ(table.find("corpus_read")->kind, CommandKind::Sync);
  EXPECT_EQ(table.find("corpus_search")->kind, CommandKind::Async);
  EXPECT_EQ(table.find("summon")->kind, CommandKind::Inline);
  // Not in the catalogue, an asynchronous one without its sentence, a
  // synchronous one given a sentence: none is answered, all are reported.
  table.add("no_such_command", body);
  table.add("corpus_list", body);
  table.add("corpus_write", "corpus write worker failed ({})", body);
  EXPECT_EQ(table.find("no_such_command"), nullptr);
  EXPECT_EQ(table.find("corpus_list"), nullptr);
  EXPECT_EQ(table.find("corpus_write"), nullptr);
  // The rejected names are listed in the order in which they were added, so the order of the three
  // calls above matters.
  EXPECT_EQ(table.misregistered(), (std::vector<std::string>{"no_such_command", "corpus_list", "corpus_write"}));
}

TEST(CommandTable, EveryVaultBrowserCommandIsRegistered) {
  commands::CommandTable table = commands::build_command_table();
  for (const auto& command : commands::kKnownCommands) {
    if (command.family == "vault_browser") {
      EXPECT_NE(table.find(command.name), nullptr) << command.name;
    }
  }
}

TEST(CommandTable, KnownNameWithoutABodyIsNotFound) {
  commands::CommandTable table = commands::build_command_table();
  commands::RecordingHost host(std::filesystem::path("/config"));
  commands::Dispatcher dispatcher(host, table);
  for (const auto& command : commands::kKnownCommands) {
    if (table.find(command.name) != nullptr) continue;
    // Being in the catalogue does not help: without a handler the answer is the plain not-found
    // sentence.
    EXPECT_EQ(dispatcher.dispatch_and_wait(command.name, commands::Args()),
              commands::Reply(std::unexpected("Command " + std::string(command.name) + " not found")));
    // One such name is enough, so the loop ends at the first.
    break;
  }
}

}  // namespace

namespace {

// Every vault command of the catalogue answers in this build, except those
// whose families are still being written.
TEST(CommandTable, EveryCorpusCommandOfTheCatalogueIsRegistered) {
  // Names listed here are passed over; with the set empty, each catalogue name beginning with
  // `corpus_` must have a handler.
  const std::set<std::string_view> still_missing = {};
  commands::CommandTable table = commands::build_command_table();
  for (const auto& command : commands::kKnownCommands) {
    if (!command.name.starts_with("corpus_") || still_missing.contains(command.name)) continue;
    EXPECT_NE(table.find(command.name), nullptr) << command.name << " has no handler";
  }
}

}  // namespace
