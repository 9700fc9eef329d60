#pragma once
// The embedded web front end: every file of the front end's build output,
// compiled into the program compressed with Brotli and decompressed one at a
// time when a window asks for it (the generator is tools/embed_assets.cpp).
//
// Keys are absolute paths of the build output ("/index.html",
// "/assets/app.js"), compared byte for byte: "/Index.html" and "index.html"
// are no asset. Files with identical bytes share one stored body.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The decompressed bytes of the asset; none when no asset has this key.
std::optional<std::string> asset_bytes(std::string_view key);

// Every key, in ascending byte order.
std::vector<std::string_view> asset_keys();

// The Content-Type for a file name by its extension, compared without regard
// to ASCII case ("text/html", "text/javascript", "image/png", ...), for the
// assets and the vault files the asset protocol serves alike;
// "application/octet-stream" for anything unknown.
std::string_view asset_mime_type(std::string_view key);

// "'sha256-<standard Base64 of the SHA-256 of the decompressed bytes>'" for
// every script asset (each key ending ".js"), in key order; identical scripts
// give the same value twice. Added to script-src of every page
// (content_security.h: page_policy).
const std::vector<std::string>& asset_script_hashes();

// The asset key of a page address of the app's own origin
// ("velkin-app://localhost/index.html?window=chat" is "/index.html"): the
// path without query or fragment, "/index.html" for the bare origin. None for
// an address of any other origin.
std::optional<std::string> asset_key_from_app_uri(std::string_view uri);

}  // namespace shell
