#pragma once
// A Host without windows: it remembers every event and channel message in
// order, for tests and for the velkin-dispatch tool, which prints them.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/host.h"

namespace commands {

class RecordingHost final : public Host {
 public:
  struct Message {
    std::string target;  // the window label, "*" for all windows, or the channel's text
    std::string topic;   // the event name; empty for a channel message
    base::OrderedJson payload;
  };

  // Without a folder, config_dir() is platform::app_config_dir().
  explicit RecordingHost(std::optional<std::filesystem::path> config_dir = std::nullopt)
      : config_dir_(std::move(config_dir)) {}

  StateRegistry& states() override { return states_; }
  base::Result<std::filesystem::path> config_dir() override;
  void emit_to(std::string_view window, std::string_view event, const base::OrderedJson& payload) override;
  void emit_all(std::string_view event, const base::OrderedJson& payload) override;
  base::Status send_to_channel(const base::OrderedJson& channel, const base::OrderedJson& message) override;

  base::Result<std::optional<std::filesystem::path>> pick_folder(std::string_view title,
                                                                 const std::filesystem::path& start) override;

  std::vector<Message> messages() const;

  // What pick_folder answers from now on; until set, it refuses as a host
  // without dialogs does.
  void set_picked_folder(base::Result<std::optional<std::filesystem::path>> answer);
  // Every picker shown, in order: the title and the starting folder.
  struct PickerRequest {
    std::string title;
    std::filesystem::path start;
  };
  std::vector<PickerRequest> picker_requests() const;
  // The picker: answers what was scripted last (without a script, that no
  // picker is available) and remembers every request.
  base::Result<std::vector<std::filesystem::path>> choose_files(const FilePicking& picking) override;
  void script_chosen_files(base::Result<std::vector<std::filesystem::path>> answer);
  std::vector<FilePicking> pickings() const;
  // The save dialog: answers what was scripted last (without a script, that
  // no save dialog is available) and remembers every request.
  base::Result<std::optional<std::filesystem::path>> choose_save_path(const FileSaving& saving) override;
  void script_save_path(base::Result<std::optional<std::filesystem::path>> answer);
  std::vector<FileSaving> savings() const;

 private:
  void record(Message message);

  std::optional<std::filesystem::path> config_dir_;
  StateRegistry states_;
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  std::optional<base::Result<std::optional<std::filesystem::path>>> picked_;
  std::vector<PickerRequest> picker_requests_;
  std::optional<base::Result<std::vector<std::filesystem::path>>> chosen_files_;
  std::vector<FilePicking> pickings_;
  std::optional<base::Result<std::optional<std::filesystem::path>>> save_path_;
  std::vector<FileSaving> savings_;
};

}  // namespace commands
