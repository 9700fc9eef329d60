#pragma once
// The holder of the daily brief's scheduler process: the one child slot the
// application keeps for it, stopped in the shell's orderly way (terminate,
// about two seconds of grace, then kill). The application never starts the
// scheduler itself; it only stops one that was placed here.
#include <memory>

#include "brief/brief_delivery.h"
#include "commands/state_registry.h"
#include "shell/child_process.h"

namespace shell {

class BriefSupervisor final : public brief::routines::OrletSupervisor {
 public:
  explicit BriefSupervisor(ChildProcessControl& control = real_child_process_control()) : control_(&control) {}

  SupervisorInner& inner() { return *inner_; }
  void stop_child_process() override { shell::stop_child_process(*inner_, *control_); }

 private:
  std::shared_ptr<SupervisorInner> inner_ = std::make_shared<SupervisorInner>();
  ChildProcessControl* control_;
};

// Registers an idle supervisor as brief::routines::OrletSupervisor.
inline void register_brief_supervisor(commands::StateRegistry& states) {
  states.add<brief::routines::OrletSupervisor>(std::make_shared<BriefSupervisor>());
}

}  // namespace shell
