#pragma once
// Storing the brief configuration: `brief::write_config`, the writer of
// `config.json`, and `write_config_at`, the body of saving a whole
// configuration. A saved configuration is validated first (the rules of
// brief_validation.h), so nothing the scheduler would refuse is ever stored.
#include <filesystem>
#include <optional>

#include "base/clock.h"
#include "base/result.h"
#include "brief/brief_config.h"
#include "platform/beneath.h"

namespace brief {

struct OrletSnapshot;

// Serialises the configuration (brief_config.h) and replaces the file with
// files::write_atomic. Takes no lock: its callers hold config.json's.
base::Status write_config(const platform::files::BeneathPath& target, const OrletConfig& config);

// Under the writer lock of config.json ("{}.lock" beside it): when the
// incoming theme has no resolved palette, the stored one (when the stored
// file reads) is kept; the result is validated and written. Answers the
// configuration as stored. Errors: the lock's sentences, the validator's,
// the writer's.
base::Result<OrletConfig> store_config(const std::filesystem::path& root, OrletConfig config,
                                       base::Clock& clock = base::real_clock());

// The command body: store_config, then the mirror to the shared defaults,
// then a fresh snapshot (the older installation from HOME).
base::Result<OrletSnapshot> write_config_at(const std::filesystem::path& root, OrletConfig config);

}  // namespace brief
