#pragma once
// Which notes the organizer may enrich, file and list.
#include <string_view>

namespace organizer {

// A vault-relative path with "/" separators, compared byte-wise and
// case-sensitively: a ".md" file below "wiki/", except "wiki/README.md", the
// area index pages "_index.md", anything in or under a part beginning with
// ".", and anything below "wiki/Templates/".
bool is_fileable_path(std::string_view rel);

}  // namespace organizer
