/*
 * Stands in for a host with windows: outgoing events, channel messages and dialog requests are
 * appended to lists, and dialogs are answered from scripted values. The three sending methods go
 * through record(), while the dialog methods lock the same mutex themselves. That mutex guards the
 * lists and the scripts alike, and readers get copies, so a snapshot stays usable while other
 * threads go on recording. A script has to be set before the call it answers and stays in force
 * until replaced.
 */
#include "commands/recording_host.h"
#include "base/json.h"

#include "platform/app_dirs.h"

namespace commands {

base::Result<std::filesystem::path> RecordingHost::config_dir() {
  if (config_dir_) return *config_dir_;
  return platform::app_config_dir();
}

void RecordingHost::emit_to(std::string_view window, std::string_view event, const base::OrderedJson& payload) {
  record({std::string(window), std::string(event), payload});
}

void RecordingHost::emit_all(std::string_view event, const base::OrderedJson& payload) {
  record({"*", std::string(event), payload});
}

base::Status RecordingHost::send_to_channel(const base::OrderedJson& channel, const base::OrderedJson& message) {
  record({channel.is_string() ? channel.get<std::string>() : channel.dump(), "", message});
  return {};
}

base::Result<std::optional<std::filesystem::path>> RecordingHost::pick_folder(std::string_view title,
                                                                              const std::filesystem::path& start) {
  std::lock_guard lock(mutex_);
  picker_requests_.push_back({std::string(title), start});
  // The request is already stored, so a refused picker is remembered too. An unset picked_
  // refuses; a script holding nullopt or a failure is a real answer and goes back as it is.
  if (!picked_) return base::fail(std::string(kNoFolderPicker));
  return *picked_;
}

void RecordingHost::set_picked_folder(base::Result<std::optional<std::filesystem::path>> answer) {
  std::lock_guard lock(mutex_);
  picked_ = std::move(answer);
}

std::vector<RecordingHost::PickerRequest> RecordingHost::picker_requests() const {
  std::lock_guard lock(mutex_);
  return picker_requests_;
}

std::vector<RecordingHost::Message> RecordingHost::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

base::Result<std::vector<std::filesystem::path>> RecordingHost::choose_files(const FilePicking& picking) {
  std::lock_guard lock(mutex_);
  pickings_.push_back(picking);
  // The qualified name runs the base class's answer; a plain call would recurse into this
  // override. mutex_ is held meanwhile and isn't recursive, so that answer must not call back into
  // a locking method here.
  if (!chosen_files_) return Host::choose_files(picking);
  return *chosen_files_;
}

void RecordingHost::script_chosen_files(base::Result<std::vector<std::filesystem::path>> answer) {
  std::lock_guard lock(mutex_);
  chosen_files_ = std::move(answer);
}

std::vector<FilePicking> RecordingHost::pickings() const {
  std::lock_guard lock(mutex_);
  return pickings_;
}

base::Result<std::optional<std::filesystem::path>> RecordingHost::choose_save_path(const FileSaving& saving) {
  std::lock_guard lock(mutex_);
  savings_.push_back(saving);
  if (!save_path_) return Host::choose_save_path(saving);
  return *save_path_;
}

void RecordingHost::script_save_path(base::Result<std::optional<std::filesystem::path>> answer) {
  std::lock_guard lock(mutex_);
  save_path_ = std::move(answer);
}

std::vector<FileSaving> RecordingHost::savings() const {
  std::lock_guard lock(mutex_);
  return savings_;
}

void RecordingHost::record(Message message) {
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(message));
}

}  // namespace commands
