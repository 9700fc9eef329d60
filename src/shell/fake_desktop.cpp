/*
 * Stands in for a real desktop by keeping a small model of windows, focus, pointer and monitors,
 * and by writing down what was asked of it. Scripting calls set the model up, the shell's code
 * then acts on it through the Desktop interface, and the test reads back requests, messages and
 * state. mutex_ guards the model's fields, while host_ is called without it and keeps events with
 * their payloads. The emit hook and main-thread tasks also run with the mutex released, so they
 * may call back into the fake.
 */
#include "shell/fake_desktop.h"

#include <utility>

#include "base/json.h"
#include "shell/window_states.h"

namespace shell {

FakeDesktop::FakeDesktop(std::optional<std::filesystem::path> config_dir) : host_(std::move(config_dir)) {}

// The answered reference stays usable while other windows come and go, because map nodes do not
// move; remove_window for this label ends it.
FakeDesktop::Window& FakeDesktop::add_window(std::string_view label, bool visible) {
  std::lock_guard lock(mutex_);
  auto [it, added] = windows_.try_emplace(std::string(label));
  // A second add_window("main", true) on a hidden main window leaves it hidden, since the argument
  // counts only for a new entry.
  if (added) it->second.visible = visible;
  return it->second;
}

void FakeDesktop::add_app_windows() {
  for (std::string_view label : {kMainWindow, kCaptureWindow, kQuickWindow, kChatWindow}) add_window(label);
}

void FakeDesktop::remove_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
  if (focused_ == label) focused_.reset();
}

void FakeDesktop::set_focused(std::optional<std::string> label) {
  std::lock_guard lock(mutex_);
  focused_ = std::move(label);
}

void FakeDesktop::set_pointer(std::optional<PointerPosition> pointer) {
  std::lock_guard lock(mutex_);
  pointer_ = pointer;
}

void FakeDesktop::set_monitors(std::vector<Monitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void FakeDesktop::set_chosen_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mutex_);
  chosen_folder_ = std::move(folder);
}

std::optional<std::filesystem::path> FakeDesktop::last_folder_start() const {
  std::lock_guard lock(mutex_);
  return last_folder_start_;
}

std::uint32_t FakeDesktop::dialogs_open_during_last_choice() const {
  std::lock_guard lock(mutex_);
  return dialogs_open_during_last_choice_;
}

// Switching to at-once mode does not run tasks already queued; those still wait for run_pending().
void FakeDesktop::set_run_on_main_at_once(bool at_once) {
  std::lock_guard lock(mutex_);
  run_at_once_ = at_once;
}

void FakeDesktop::set_clipboard_fails(bool fails) {
  std::lock_guard lock(mutex_);
  clipboard_fails_ = fails;
}

void FakeDesktop::on_emit(EmitHook hook) {
  std::lock_guard lock(mutex_);
  emit_hook_ = std::move(hook);
}

std::vector<std::string> FakeDesktop::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeDesktop::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::vector<commands::RecordingHost::Message> FakeDesktop::messages() const { return host_.messages(); }

// Reads the model directly, so a scripted visibility failure does not affect it; a missing window
// counts as not visible, where is_visible would answer none.
bool FakeDesktop::visible(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible;
}

std::optional<std::pair<std::int32_t, std::int32_t>> FakeDesktop::position(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.position;
}

std::optional<int> FakeDesktop::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

std::optional<ActivationPolicy> FakeDesktop::activation_policy() const {
  std::lock_guard lock(mutex_);
  return activation_policy_;
}

// Each task is taken out of the queue before it runs and runs without the lock, so it can queue
// more. With two tasks queued and the first adding a third, the answer is 3; a task that queues
// itself every time keeps the loop going.
std::size_t FakeDesktop::run_pending() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t FakeDesktop::pending_tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

// The hook is copied under the lock and called last, outside it, so it can query the fake, and it
// finds the event already in requests() and handed to the host.
void FakeDesktop::emit_to(std::string_view window, std::string_view event, const base::OrderedJson& payload) {
  EmitHook hook;
  {
    std::lock_guard lock(mutex_);
    record("emit " + std::string(window) + " " + std::string(event));
    hook = emit_hook_;
  }
  host_.emit_to(window, event, payload);
  if (hook) hook(window, event, payload);
}

bool FakeDesktop::emit_checked(std::string_view label, std::string_view event, const base::OrderedJson& payload) {
  {
    // This lock must end before emit_to, which takes the same non-recursive mutex. A refused event
    // leaves only an emit_failed text and reaches neither the host nor the hook.
    std::lock_guard lock(mutex_);
    Window* window = find(label);
    if (!window || window->emit_fails) {
      record("emit_failed " + std::string(label) + " " + std::string(event));
      return false;
    }
  }
  emit_to(label, event, payload);
  return true;
}

bool FakeDesktop::page_loaded(std::string_view label) {
  std::lock_guard lock(mutex_);
  Window* window = find(label);
  return window != nullptr && window->page_loaded;
}

void FakeDesktop::set_activation_policy(ActivationPolicy policy) {
  std::lock_guard lock(mutex_);
  record(policy == ActivationPolicy::Regular ? "activation_policy regular" : "activation_policy accessory");
  activation_policy_ = policy;
}

void FakeDesktop::set_app_icon(std::optional<std::vector<unsigned char>> png) {
  std::lock_guard lock(mutex_);
  // Only the byte count is kept: three bytes give "app_icon 3", an empty vector "app_icon 0",
  // which differs from no icon at all.
  record(png ? "app_icon " + std::to_string(png->size()) : std::string("app_icon none"));
}

// Unlike emit_to, an event for all windows does not call the emit hook.
void FakeDesktop::emit_all(std::string_view event, const base::OrderedJson& payload) {
  {
    std::lock_guard lock(mutex_);
    record("emit * " + std::string(event));
  }
  host_.emit_all(event, payload);
}

base::Status FakeDesktop::send_to_channel(const base::OrderedJson& channel, const base::OrderedJson& message) {
  // Channel messages leave no text in requests(); look for them in messages().
  return host_.send_to_channel(channel, message);
}

bool FakeDesktop::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return find(label) != nullptr;
}

std::optional<bool> FakeDesktop::is_visible(std::string_view label) {
  std::lock_guard lock(mutex_);
  Window* window = find(label);
  if (!window || window->visibility_fails) return std::nullopt;
  return window->visible;
}

std::optional<bool> FakeDesktop::is_focused(std::string_view label) {
  std::lock_guard lock(mutex_);
  Window* window = find(label);
  if (!window || window->focus_fails) return std::nullopt;
  return focused_ == label;
}

void FakeDesktop::show(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("show " + std::string(label));
  if (Window* window = find(label)) window->visible = true;
}

void FakeDesktop::hide(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("hide " + std::string(label));
  if (Window* window = find(label)) {
    window->visible = false;
    // Only hiding the window that holds focus clears it; no other window receives it in turn.
    if (focused_ == label) focused_.reset();
  }
}

void FakeDesktop::unminimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  // Leaves the minimized flag as scripted, so is_minimized answers the same before and after.
  record("unminimize " + std::string(label));
}

void FakeDesktop::set_focus(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("focus " + std::string(label));
  // A hidden window can take focus, as visibility is not looked at; an unknown label leaves the
  // focus where it was.
  if (find(label)) focused_ = std::string(label);
}

void FakeDesktop::center(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("center " + std::string(label));
}

bool FakeDesktop::move_to(std::string_view label, std::int32_t x, std::int32_t y) {
  std::lock_guard lock(mutex_);
  // Recorded before the checks, so a refused move still shows in requests() while position keeps
  // its earlier value.
  record("move " + std::string(label) + " " + std::to_string(x) + " " + std::to_string(y));
  Window* window = find(label);
  if (!window || window->move_fails) return false;
  window->position = {x, y};
  return true;
}

std::optional<PhysicalSize> FakeDesktop::outer_size(std::string_view label) {
  std::lock_guard lock(mutex_);
  Window* window = find(label);
  if (!window) return std::nullopt;
  return window->outer_size;
}

void FakeDesktop::start_dragging(std::string_view label) {
  std::lock_guard lock(mutex_);
  record("start_dragging " + std::string(label));
}

std::optional<bool> FakeDesktop::is_maximized(std::string_view label) {
  std::lock_guard lock(mutex_);
  Window* window = find(label);
  if (!window) return std::nullopt;
  return window->maximized;
}

std::optional<bool> FakeDesktop::is_minimized(std::string_view label) {
  std::lock_guard lock(mutex_);
  Window* window = find(label);
  if (!window) return std::nullopt;
  return window->minimized;
}

void FakeDesktop::set_maximized(std::string_view label, bool maximized) {
  std::lock_guard lock(mutex_);
  record((maximized ? "maximize " : "unmaximize ") + std::string(label));
  if (Window* window = find(label)) window->maximized = maximized;
}

std::optional<std::string> FakeDesktop::title(std::string_view label) {
  std::lock_guard lock(mutex_);
  Window* window = find(label);
  if (!window) return std::nullopt;
  return window->title;
}

base::Status FakeDesktop::write_clipboard_text(std::string_view text) {
  std::lock_guard lock(mutex_);
  record("clipboard_text " + std::string(text));
  if (clipboard_fails_) return base::fail("cannot write to the clipboard");
  return {};
}

base::Status FakeDesktop::write_clipboard_html(std::string_view html, std::optional<std::string_view> alt_text) {
  std::lock_guard lock(mutex_);
  // Presence of the alt text decides, not its length: "a" with alt "b" gives "clipboard_html a |
  // b", and an empty alt text still adds the separator.
  record("clipboard_html " + std::string(html) + (alt_text ? " | " + std::string(*alt_text) : std::string()));
  if (clipboard_fails_) return base::fail("cannot write to the clipboard");
  return {};
}

std::optional<PointerPosition> FakeDesktop::pointer_position() {
  std::lock_guard lock(mutex_);
  return pointer_;
}

std::vector<Monitor> FakeDesktop::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

std::optional<std::string> FakeDesktop::focused_window() {
  std::lock_guard lock(mutex_);
  return focused_;
}

void FakeDesktop::hide_application() {
  std::lock_guard lock(mutex_);
  record("hide_application");
  focused_.reset();
}

std::optional<std::filesystem::path> FakeDesktop::choose_folder(std::string_view title,
                                                              const std::filesystem::path& start) {
  auto dialogs = states().find<NativeDialogOpen>();
  std::lock_guard lock(mutex_);
  record("choose_folder " + std::string(title));
  last_folder_start_ = start;
  // Counted during the call, so a dialog marked open by the caller beforehand is included; 0 also
  // results when states() holds no NativeDialogOpen.
  dialogs_open_during_last_choice_ = dialogs ? dialogs->count() : 0;
  return chosen_folder_;
}

void FakeDesktop::show_message(std::string_view title, std::string_view) {
  std::lock_guard lock(mutex_);
  record("show_message " + std::string(title));
}

void FakeDesktop::allow_asset_root(const std::filesystem::path& canonical_root) {
  std::lock_guard lock(mutex_);
  record("allow_asset_root " + canonical_root.string());
}

void FakeDesktop::forbid_asset_root(const std::filesystem::path& canonical_root) {
  std::lock_guard lock(mutex_);
  record("forbid_asset_root " + canonical_root.string());
}

void FakeDesktop::run_on_main(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // A queued task is moved away and must not be touched after this. The at-once path leaves the
    // block first, so the task runs on the calling thread without the lock and may use the fake.
    if (!run_at_once_) {
      tasks_.push_back(std::move(task));
      return;
    }
  }
  task();
}

void FakeDesktop::exit(int status) {
  std::lock_guard lock(mutex_);
  record("exit " + std::to_string(status));
  // The process goes on; a later exit overwrites the status, while requests() keeps both.
  exit_status_ = status;
}

void FakeDesktop::record(std::string request) { requests_.push_back(std::move(request)); }

// Call with mutex_ held. The pointer is good until the window is erased, so callers use it before
// they unlock.
FakeDesktop::Window* FakeDesktop::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

}  // namespace shell
