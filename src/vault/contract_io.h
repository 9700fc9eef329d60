#pragma once
// Small file readers shared by the contract code. Every file they read comes
// from a vault folder, so anything but a regular file (a FIFO, a device, a
// folder) is refused before it is opened: a hostile vault must not be able to
// make a reader hang or touch a device.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/beneath.h"

namespace vault {

enum class Links { Follow, NoFollow };

// The system's text for an errno value ("No such file or directory").
std::string os_error_text(int error_number);

// The whole file as bytes; the failure is the system error text alone, so
// callers can put their own "read {}: " in front of it.
base::Result<std::string> read_regular_file(const std::filesystem::path& path, Links links);

// Whether the path's metadata can be read (stat / lstat succeeds).
bool metadata_readable(const std::filesystem::path& path, Links links);

// The same two beneath a vault root, resolved from the root's handle at the
// moment of use: no component on the way may be a link, and neither may the
// file itself (a link is refused with the system's ELOOP text; anything else
// that is not a regular file with "not a regular file", never opened).
// Whether something is at a place does not follow a final link: a link, even
// a dangling one, is something.
base::Result<std::string> read_regular_file(const platform::files::BeneathPath& file);
bool metadata_readable(const platform::files::BeneathPath& place);

// The two members of a contract marker this code reads. A value of any other
// type than text counts as absent.
struct MarkerFields {
  std::optional<std::string> id;
  std::optional<std::string> contract;
};

// Present when the text is UTF-8 and one JSON object (duplicate keys refused).
std::optional<MarkerFields> parse_marker_text(std::string_view text);

// A contract id is valid when it is at least 3 bytes long and begins "qv_".
bool is_valid_marker_id(std::string_view id);

}  // namespace vault
