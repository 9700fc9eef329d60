// The on-device model commands: the compute queue (local_queue_*), the local
// model store (local_model_*) and the machine profile (system_profile).
#include "base/json.h"
#include "commands/command_table.h"
#include "models/compute_queue.h"
#include "models/machine_profile.h"
#include "models/model_install.h"

namespace commands {

namespace {

using models::compute::ComputeState;
using models::LocalModelState;

// Replies with success whatever the queue finds: nothing from cancel is passed on, so a caller
// cannot learn from the reply whether the id was still queued. queue_prioritize does return the
// queue's own status.
base::Status queue_cancel(ComputeState& queue, std::string request_id) {
  queue.shared()->cancel(request_id);
  return {};
}
base::Status queue_prioritize(ComputeState& queue, std::string request_id) {
  return queue.shared()->prioritize(request_id);
}
// The JSON is built from a snapshot, so the reply shows one moment and may be out of date when it
// arrives.
Reply queue_status(ComputeState& queue) { return models::compute::to_json(queue.shared()->snapshot()); }

// A missing vision flag counts as false, while a missing size stays an empty optional, so the
// installer can tell an unknown size from 0.
base::Status install(LocalModelState& downloads, std::string request_id, std::string repo, std::string name,
                     std::optional<std::uint64_t> approx_mb, std::optional<bool> vision) {
  return models::install_model(
      downloads, {std::move(request_id), std::move(repo), std::move(name), approx_mb, vision.value_or(false)});
}
// Asks by model name and not by request id, and needs no LocalModelState, unlike install and
// install_cancel.
Reply install_progress(std::string name) {
  return reply_from(models::install_progress(name),
                    [](const models::InstallProgress& p) { return models::to_json(p); });
}
// The id must be the one given to install. As with queue_cancel, success says that the request was
// passed on, not that a download stopped.
base::Status install_cancel(LocalModelState& downloads, std::string request_id) {
  downloads.cancel(request_id);
  return {};
}
base::Status uninstall(std::string id) { return models::uninstall_model(id); }
// With no default model the reply is a JSON null and not an error. Both branches build an
// OrderedJson because the conditional needs one common type.
Reply default_model() {
  auto folder = models::default_model();
  return folder ? base::OrderedJson(*folder) : base::OrderedJson(nullptr);
}
base::Status set_default(std::string id) { return models::set_default_model(id); }
Reply profile() {
  return reply_from(models::system_profile_blocking(),
                    [](const models::MachineProfile& p) { return models::to_json(p); });
}

}  // namespace

// The queue and the downloads share the label "state" but differ in type, so the type in each
// source matters.
void register_model_commands(CommandTable& table) {
  auto queue = state<ComputeState>("state");
  auto downloads = state<LocalModelState>("state");
  auto request_id = arg<std::string>("requestId");

  table.add("local_queue_cancel", handler(queue_cancel, queue, request_id));
  table.add("local_queue_prioritize", handler(queue_prioritize, queue, request_id));
  table.add("local_queue_status", handler(queue_status, queue));

  // Registered with a worker failure text, so it runs on the blocking pool. The cancel command is
  // registered without one and does not have to wait for a pool thread while an install is
  // running.
  table.add("local_model_install", "install task failed: {}",
            handler(install, downloads, request_id, arg<std::string>("repo"), arg<std::string>("name"),
                    arg<std::optional<std::uint64_t>>("approxMb"), arg<std::optional<bool>>("vision")));
  table.add("local_model_install_progress", "progress worker failed ({})",
            handler(install_progress, arg<std::string>("name")));
  table.add("local_model_install_cancel", handler(install_cancel, downloads, request_id));
  table.add("local_model_uninstall", handler(uninstall, arg<std::string>("id")));
  table.add("local_model_default", handler(default_model));
  table.add("local_model_set_default", handler(set_default, arg<std::string>("id")));
  // The profile call is a blocking one, hence the pool form here as well.
  table.add("system_profile", "profile worker failed ({})", handler(profile));
}

}  // namespace commands
