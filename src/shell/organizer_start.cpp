/*
 * Starts the organizer's background worker from states already registered with the desktop. It
 * gathers the shared states, an adapter that turns the worker's events and window queries into
 * desktop calls, and a model asker into one WorkerServices, then moves that into spawn_organizer.
 */
#include "shell/organizer_start.h"

#include <memory>

#include "agents/running_children.h"
#include "base/json_fwd.h"
#include "organizer/organizer_state.h"
#include "organizer/organizer_worker.h"
#include "shell/windows.h"
#include "store/corpus_state.h"

namespace shell {

namespace {

// One object serves both interfaces: windows() returns the host itself, so that reference is valid
// only while the host lives. The desktop is held by reference and must outlive the host.
class DesktopWorkerHost final : public organizer::WorkerHost, public organizer::AppWindows {
 public:
  explicit DesktopWorkerHost(Desktop& desktop) : desktop_(desktop) {}

  organizer::AppWindows& windows() override { return *this; }
  void emit_to_main(std::string_view event, const base::OrderedJson& payload) override {
    desktop_.emit_to(kMainWindow, event, payload);
  }
  void emit_corpus_changed() override { shell::emit_corpus_changed(desktop_); }

  bool window_exists(std::string_view label) override { return desktop_.window_exists(label); }
  std::optional<bool> is_visible(std::string_view label) override { return desktop_.is_visible(label); }
  std::optional<bool> is_focused(std::string_view label) override { return desktop_.is_focused(label); }

 private:
  Desktop& desktop_;
};

}  // namespace

void start_organizer_worker(Desktop& desktop) {
  auto organizer_state = desktop.states().find<organizer::OrganizerState>();
  auto registry = desktop.states().find<store::CorpusState>();
  // The asker's deleter below captures this pointer too, so the state the asker was built from
  // outlives it.
  auto providers = desktop.states().find<agents::ProviderState>();
  // If one of the three is absent, no worker starts and nothing is reported, so they must be
  // registered before this call.
  if (!organizer_state || !registry || !providers) return;
  organizer::WorkerServices services;
  services.registry = registry;
  services.handle = organizer_state->handle;
  services.host = std::make_shared<DesktopWorkerHost>(desktop);
  // The asker shares the agent programs' state with the chat, so the
  // organizer's runs are registered (and cancelled) beside the chat's.
  services.model = std::shared_ptr<organizer::ModelAsker>(
      new organizer::DeviceOrAgentAsker(*providers), [providers](organizer::ModelAsker* asker) { delete asker; });
  organizer::spawn_organizer(std::move(services));
}

}  // namespace shell
