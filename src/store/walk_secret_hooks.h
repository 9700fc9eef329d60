#pragma once
// The walk's two uses of secret-shaped-content detection, behind one seam
// while that detector is being finished on its own branch: whether a note
// body holds secret-shaped content, and remembering a secure note's body so
// text copied out of it is recognised later.
// TODO(secrets): call secret::contains_secret_shape and
// secret::remember_secure_text directly once they are in the build, and
// remove this file.
#include <string_view>

namespace corpus {

bool body_has_secret_shape(std::string_view body);
void remember_secure_body(std::string_view body);

}  // namespace corpus
