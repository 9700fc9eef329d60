#include "store/walk_secret_hooks.h"

namespace corpus {

// Until the detector is in the build, only front-matter marks make a note
// secure in the walk.
bool body_has_secret_shape(std::string_view) { return false; }

void remember_secure_body(std::string_view) {}

}  // namespace corpus
