/*
 * Serves the embedded front end from a table compiled into the program. A page address becomes a
 * key through asset_key_from_app_uri; asset_bytes finds that key and decompresses the body anew on
 * each call, while asset_mime_type judges the key's extension alone, whether or not such an asset
 * exists. Both lookups are binary searches, so their tables must stay sorted.
 */
#include "shell/asset_set.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "shell/app_protocols.h"
#include "shell/asset_table.h"

namespace shell {
namespace {

const asset_table::Entry* find_embedded_asset(std::string_view key) {
  auto entries = asset_table::kEntries;
  // lower_bound gives the first key not less than the wanted one, so equality must still be
  // tested. The table must be sorted by plain byte order of its keys.
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const asset_table::Entry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return nullptr;
  return &*it;
}

char mime_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The array size must match the rows: a missing row would leave an empty pair at the end and fail
// the sort check below.
constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kMimeTypes{{
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"m4a", "audio/mp4"},
    {"map", "application/json"},
    {"md", "text/markdown"},
    {"mjs", "text/javascript"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"webm", "video/webm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
}};
// A row added out of order stops the build here instead of making the search miss entries.
static_assert(std::is_sorted(kMimeTypes.begin(), kMimeTypes.end()));

}  // namespace

std::optional<std::string> asset_bytes(std::string_view key) {
  const asset_table::Entry* entry = find_embedded_asset(key);
  if (!entry) return std::nullopt;
  std::string bytes(entry->size, '\0');
  // In and out parameter: the buffer's capacity going in, the number of bytes written coming out.
  std::size_t decoded = bytes.size();
  auto result = BrotliDecoderDecompress(entry->body.size(), reinterpret_cast<const uint8_t*>(entry->body.data()),
                                        &decoded, reinterpret_cast<uint8_t*>(bytes.data()));
  // The bodies are the build's own output; a body that does not decode to its
  // recorded size is a broken build, served as no asset rather than garbage.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) return std::nullopt;
  return bytes;
}

std::vector<std::string_view> asset_keys() {
  std::vector<std::string_view> keys;
  keys.reserve(asset_table::kEntries.size());
  for (const auto& entry : asset_table::kEntries) keys.push_back(entry.key);
  return keys;
}

std::string_view asset_mime_type(std::string_view key) {
  // The folders are cut off first, so the dot in "/a.b/readme" is not taken for the start of an
  // extension.
  auto slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  // Five is the length of the longest extension in the table, "woff2"; a longer one cannot match.
  // A name ending in a dot has no extension either.
  if (dot == std::string_view::npos || dot + 1 >= name.size() || name.size() - dot - 1 > 5)
    return "application/octet-stream";
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), mime_lower);
  auto it = std::lower_bound(kMimeTypes.begin(), kMimeTypes.end(), ext,
                             [](const auto& row, const std::string& e) { return row.first < e; });
  if (it == kMimeTypes.end() || it->first != ext) return "application/octet-stream";
  return it->second;
}

const std::vector<std::string>& asset_script_hashes() {
  // Built once, on the first call, with initialisation that is thread-safe in C++; the returned
  // reference stays valid afterwards.
  static const std::vector<std::string> hashes(asset_table::kScriptHashes.begin(), asset_table::kScriptHashes.end());
  return hashes;
}

std::optional<std::string> asset_key_from_app_uri(std::string_view uri) {
  if (!uri.starts_with(kAppUriPrefix)) return std::nullopt;
  std::string_view path = uri.substr(kAppUriPrefix.size());
  // "index.html?window=chat" is cut to "index.html" and becomes the key "/index.html". An address
  // with nothing before its query gets the same key through the empty case. Percent escapes are
  // kept as written.
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) return std::string("/index.html");
  return "/" + std::string(path);
}

}  // namespace shell
