#pragma once
// The embedded front end as the build generates it (tools/embed_assets.cpp
// writes the definitions from the front end's files). Read it through
// asset_set.h; only asset_set.cpp and the generated source include this.
#include <cstddef>
#include <span>
#include <string_view>

namespace shell::asset_table {

// One asset: its key ("/index.html"), its bytes compressed with Brotli
// (RFC 7932; identical files point at one body) and its decompressed size.
struct Entry {
  std::string_view key;
  std::string_view body;
  std::size_t size;
};

// In ascending byte order of the key, keys unique.
extern const std::span<const Entry> kEntries;
// "'sha256-<Base64>'" of each script (every key ending ".js"), in key order.
extern const std::span<const std::string_view> kScriptHashes;
// The default window icon: 32 by 32 pixels, 8-bit RGBA (not premultiplied),
// row by row from the top.
extern const std::string_view kWindowIconRgba;

// One application icon variant: its name ("warm") and its PNG bytes as
// stored (512 by 512, 8-bit RGBA).
struct AppIcon {
  std::string_view name;
  std::string_view png;
};
// In the order the build names them.
extern const std::span<const AppIcon> kAppIcons;

}  // namespace shell::asset_table
