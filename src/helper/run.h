#pragma once
// The helper program's entry: parse the command line, then help, choose a
// vault and exit, print the pairing code and exit, or serve.
#include <string>
#include <vector>

#include "base/result.h"

namespace helper {

// Returns when a mode that ends has done its work (or on failure); in serving
// mode it does not return.
base::Status run(const std::vector<std::string>& args);

}  // namespace helper

namespace helper {

// Collects the process arguments, runs the helper, and turns a failure into
// "velkin-helper: <sentence>" on standard error and exit status 1.
int main(int argc, char** argv);

}  // namespace helper
