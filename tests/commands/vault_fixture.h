#pragma once
// Vault roots registered the way the application registers them at start-up
// (the active vault as "default", linked folders and vaults beside it), and
// a dispatcher that reaches the vault commands by name.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "commands/recording_host.h"
#include "platform/trash_fake.h"
#include "store/corpus_state.h"
#include "store/corpus_store.h"
#include "support/temp_dir.h"
#include "vault/open_store.h"

namespace vault_commands_test {

namespace fs = std::filesystem;
using commands::Json;
using commands::Reply;

inline Reply failure(std::string sentence) { return Reply(std::unexpected(std::move(sentence))); }

class VaultCommandsTest : public ::testing::Test {
 protected:
  VaultCommandsTest() { host_.states().add<store::CorpusState>(state_); }

  // Writes a file below the temporary folder.
  fs::path write(std::string_view rel, std::string_view text) const { return tmp_.write(rel, text); }

  // Opens `folder` (below the temporary folder) as a vault root and
  // registers it under `root_id`. A plain folder gets a file so that no
  // welcome note appears.
  store::CorpusStore& add_root(std::string_view root_id, std::string_view folder, bool contract = false,
                                bool read_only = false) {
    if (contract) {
      tmp_.write(std::string(folder) + "/tavrin.json", R"({"id":"qv_test","contract":"3.8"})");
      tmp_.write(std::string(folder) + "/wiki/.keep", "");
    } else {
      tmp_.write(std::string(folder) + "/.keep", "");
    }
    // A linked plain folder is adopted; the active vault and linked vaults are opened.
    auto opened = root_id == store::kDefaultRootId || contract ? vault::open_store(tmp_ / folder, false)
                                                                : store::CorpusStore::open_adopted(tmp_ / folder);
    if (!opened) throw std::runtime_error(opened.error());
    opened->set_trash(trash_);
    opened->set_read_only(read_only);
    if (auto added = state_->insert(root_id, std::move(*opened)); !added) throw std::runtime_error(added.error());
    return store(root_id);
  }

  store::CorpusStore& store(std::string_view root_id) {
    auto guard = state_->lock();
    if (!guard) throw std::runtime_error(guard.error());
    return *(*guard)->root(root_id).value();
  }

  // Leaves the registry's lock poisoned, as a holder that failed would.
  void poison() {
    try {
      auto guard = state_->lock();
      throw std::runtime_error("failed while holding the lock");
    } catch (const std::runtime_error&) {
    }
  }

  Reply call(std::string_view name, std::string_view args = "{}") {
    return dispatcher_.dispatch_and_wait(name, commands::Args(Json::parse(args)));
  }
  Reply call_json(std::string_view name, const Json& args) {
    return dispatcher_.dispatch_and_wait(name, commands::Args(args));
  }
  std::string text(std::string_view name, std::string_view args = "{}") {
    return commands::reply_text(call(name, args));
  }

  testing_support::TempDir tmp_;
  platform::FakeTrash trash_{tmp_ / "desktop-trash"};
  std::shared_ptr<store::CorpusState> state_ = std::make_shared<store::CorpusState>();
  commands::RecordingHost host_{tmp_ / "config"};
  commands::CommandTable table_ = commands::build_command_table();
  commands::Dispatcher dispatcher_{host_, table_};
};

}  // namespace vault_commands_test
