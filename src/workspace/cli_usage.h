#pragma once
// The usage text of the headless command line, answered by help, -h and --help.
#include <string_view>

namespace workspace {

// Lines separated by single line feeds, none after the last line.
std::string_view cli_usage();

}  // namespace workspace
