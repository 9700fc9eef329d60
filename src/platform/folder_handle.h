#pragma once
// Calls on one name inside a folder held open by its descriptor: the folder
// is the one the caller already checked, so what is made or examined is in
// that folder whatever has happened to its path since. The name is a single
// component; nothing here walks a path.
#include <sys/types.h>

#include <expected>

#include "platform/beneath.h"
#include "platform/path_ops.h"

namespace platform::files {

// mkdirat(2) with `mode` (less the umask): 0 or the errno of the failure
// (EEXIST when anything, a dangling link included, has the name already).
Errno make_folder_in(int folder_fd, const char* name, mode_t mode);

// fstatat(2) of the name itself, a final link not followed (stat_in in
// path_ops.h follows it).
std::expected<StatFacts, Errno> stat_in_no_follow(int folder_fd, const char* name);

}  // namespace platform::files
