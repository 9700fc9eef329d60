#pragma once
// The organizer's process-wide state object, which the commands receive as
// `organizer`: the one shared handle (organizer_handle.h) that the worker,
// the watchers, the vault lifecycle and the chat completions all hold.
#include "organizer/organizer_handle.h"

namespace organizer {

struct OrganizerState {
  OrganizerHandle handle;
};

}  // namespace organizer
