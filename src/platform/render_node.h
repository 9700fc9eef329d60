#pragma once
// Whether the machine has a GPU to draw with: a DRM render node
// (/dev/dri/renderD<n>), which a GPU's driver makes for unprivileged
// rendering. Without one, OpenGL falls back to a software rasterizer on the
// processor.
#include <filesystem>
#include <functional>

namespace platform {

inline constexpr const char* kDriDir = "/dev/dri";

// Answers whether a render node is present: machine_has_render_node on the
// real machine, a test's own answer in a test.
using RenderNodeProbe = std::function<bool()>;

// True when `dir` lists an entry whose name begins "renderD"; false when it
// lists none or cannot be listed (a machine without a GPU, or a container
// given none, has no such folder).
bool machine_has_render_node(const std::filesystem::path& dir = kDriDir);

}  // namespace platform
