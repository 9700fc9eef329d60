/*
 * Connects the updater to the front end's two operations. A check that finds a newer version puts
 * it in a FoundUpdates and answers with the rid it got there; an install sends that rid back to
 * look the update up. Both handlers share the updater and the store through shared pointers, so an
 * install can only follow a check that handed out its rid.
 */
#include "shell/updater_commands.h"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <mutex>

#include "base/json.h"
#include "commands/command_table.h"
#include "commands/handler.h"

namespace shell {
namespace {

constexpr std::size_t kKeptUpdates = 16;

// The updates the checks found, by the rid handed to the front end.
class FoundUpdates {
 public:
  // Rids count up from 1, so the map's first entry is the oldest: with 16 kept, adding rid 17
  // drops rid 1.
  std::uint32_t add(AvailableUpdate update) {
    std::lock_guard lock(mutex_);
    std::uint32_t rid = next_++;
    updates_.emplace(rid, std::move(update));
    if (updates_.size() > kKeptUpdates) updates_.erase(updates_.begin());
    return rid;
  }
  // Returns a copy, so an install works on its own update without holding the lock, even if later
  // checks drop the entry meanwhile.
  std::optional<AvailableUpdate> find(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto found = updates_.find(rid);
    if (found == updates_.end()) return std::nullopt;
    return found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, AvailableUpdate> updates_;
};

base::OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? base::OrderedJson(*text) : base::OrderedJson(nullptr);
}

}  // namespace

void register_updater_commands(commands::CommandTable& table, std::shared_ptr<Updater> updater) {
  auto found = std::make_shared<FoundUpdates>();
  table.add_async("plugin:updater|check", "update check worker failed ({})",
                  commands::handler([updater, found]() -> base::Result<base::OrderedJson> {
                    auto update = updater->check();
                    if (!update) return base::fail(update.error());
                    if (!*update) return base::OrderedJson(nullptr);
                    const AvailableUpdate& u = **update;
                    // The 0 holds the first place for the real rid; u refers into the update, so
                    // its fields must be copied here before the update is moved into the store.
                    base::OrderedJson reply{{"rid", 0},
                                            {"currentVersion", u.current_version},
                                            {"version", u.version},
                                            {"date", optional_text(u.date)},
                                            {"body", optional_text(u.body)},
                                            {"rawJson", u.raw_json}};
                    reply["rid"] = found->add(std::move(**update));
                    return reply;
                  }));
  table.add_async("plugin:updater|download_and_install", "update install worker failed ({})",
                  commands::handler(
                      [updater, found](std::uint32_t rid, commands::Channel on_event) -> base::Status {
                        auto update = found->find(rid);
                        if (!update) return base::fail(fmt::format("no update is known by rid {}", rid));
                        // The callback may borrow on_event because events run on this thread
                        // before the call returns; a failed send is ignored and does not stop the
                        // install.
                        return updater->download_and_install(
                            *update, [&](const UpdateEvent& event) { (void)on_event.send(to_json(event)); });
                      },
                      commands::arg<std::uint32_t>("rid"), commands::channel("onEvent")));
}

}  // namespace shell
