// Build-time generator of the embedded front end (src/shell/asset_table.h).
//
//   velkin_embed_assets --frontend DIR --window-icon PNG [--app-icon NAME=PNG]... --out FILE.cpp
//
// Every regular file below DIR becomes one asset whose key is its path below
// DIR with a leading "/" ("/index.html", "/assets/app.js"), stored compressed
// with Brotli; files with identical bytes share one stored body. Each script
// (a key ending ".js") contributes "'sha256-<standard Base64 of the SHA-256
// of its bytes>'" to the script hash list, in key order. The PNG is decoded
// into 8-bit RGBA pixels (it must be 32 by 32) for the default window icon.
// Each application icon variant is kept as its PNG bytes, in the order given;
// it must be a 512 by 512 image with colour and alpha at 8 bits.
//
// The output is written only when its text changed, so an unchanged front
// end does not recompile the library.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "velkin_embed_assets: %s\n", message.c_str());
  std::exit(1);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string brotli(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  if (out.empty()) out.resize(16);  // the bound is 0 only when it overflows
  size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    die("brotli compression failed");
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr)) die("SHA-256 failed");
  std::string b64(4 * ((digest_size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest, static_cast<int>(digest_size));
  b64.resize(static_cast<size_t>(n));
  return "'sha256-" + b64 + "'";
}

std::vector<unsigned char> decode_icon(const fs::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) die("cannot read PNG " + png.string() + ": " + image.message);
  image.format = PNG_FORMAT_RGBA;
  if (image.width != 32 || image.height != 32) {
    png_image_free(&image);
    die("the default window icon must be 32 by 32 pixels: " + png.string());
  }
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    die("cannot decode PNG " + png.string() + ": " + image.message);
  return pixels;
}

// Checks an application icon variant and answers its bytes.
std::string read_app_icon(const fs::path& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) die("cannot read PNG " + png.string() + ": " + image.message);
  bool fits = image.width == 512 && image.height == 512 && (image.format & PNG_FORMAT_FLAG_ALPHA) &&
              (image.format & PNG_FORMAT_FLAG_COLOR) && !(image.format & PNG_FORMAT_FLAG_LINEAR);
  png_image_free(&image);
  if (!fits) die("an application icon must be a 512 by 512 RGBA image with 8-bit channels: " + png.string());
  return read_all(png);
}

// A C++ string literal of any bytes: printable ASCII as it is, everything
// else as a three-digit octal escape (which cannot swallow a following digit).
void write_literal(std::ostream& out, std::string_view bytes) {
  constexpr size_t kLine = 100;
  size_t column = 0;
  out << "\"";
  for (unsigned char c : bytes) {
    if (column >= kLine) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c == '"' || c == '\\' || c == '?') {
      out << '\\' << c;
      column += 2;
    } else if (c >= 0x20 && c < 0x7f) {
      out << c;
      ++column;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
      column += 4;
    }
  }
  out << "\"";
}

bool plain_key(std::string_view key) {
  return std::all_of(key.begin(), key.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f && c != '"' && c != '\\'; });
}

}  // namespace

int main(int argc, char** argv) {
  fs::path frontend, icon, out_path;
  std::vector<std::pair<std::string, fs::path>> app_icons;  // name, PNG
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view flag = argv[i];
    if (flag == "--frontend") frontend = argv[i + 1];
    else if (flag == "--window-icon") icon = argv[i + 1];
    else if (flag == "--app-icon") {
      std::string_view value = argv[i + 1];
      auto equals = value.find('=');
      if (equals == std::string_view::npos || equals == 0 || !plain_key(value.substr(0, equals)))
        die("--app-icon takes NAME=PNG: " + std::string(value));
      app_icons.emplace_back(std::string(value.substr(0, equals)), fs::path(value.substr(equals + 1)));
    }
    else if (flag == "--out") out_path = argv[i + 1];
    else die("unknown argument " + std::string(flag));
  }
  if (frontend.empty() || icon.empty() || out_path.empty())
    die("usage: velkin_embed_assets --frontend DIR --window-icon PNG [--app-icon NAME=PNG]... --out FILE.cpp");

  std::map<std::string, fs::path> files;  // key -> file, in byte order of the key
  std::error_code ec;
  for (fs::recursive_directory_iterator it(frontend, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string key = "/" + it->path().lexically_relative(frontend).generic_string();
    if (!plain_key(key)) die("asset name must be printable ASCII without spaces: " + it->path().string());
    files.emplace(std::move(key), it->path());
  }
  if (ec) die("cannot list " + frontend.string() + ": " + ec.message());
  if (!files.contains("/index.html")) die("the front end has no index.html: " + frontend.string());

  std::ostringstream out;
  out << "// Generated by velkin_embed_assets from the front end's files. Do not edit.\n"
         "#include \"shell/asset_table.h\"\n\n"
         "namespace shell::asset_table {\n"
         "namespace {\n\n";

  std::map<std::string, size_t> body_of;  // content -> body index
  struct Row {
    std::string key;
    size_t body;
    size_t size;
  };
  struct Body {
    std::string key;  // of the first file with these bytes
    const std::string* bytes;
    std::string compressed;
  };
  std::vector<Row> rows;
  std::vector<Body> bodies;
  std::vector<std::string> hashes;
  for (const auto& [key, path] : files) {
    std::string bytes = read_all(path);
    auto [it, inserted] = body_of.try_emplace(std::move(bytes), bodies.size());
    if (inserted) bodies.push_back({key, &it->first, {}});
    rows.push_back({key, it->second, it->first.size()});
    if (key.ends_with(".js")) hashes.push_back(script_hash(it->first));
  }
  // Brotli's best quality is slow and the bundle's large scripts are several
  // megabytes: the bodies are compressed side by side, the largest first, so
  // the build's serial step from the bundle to the library is as short as
  // its largest file. The output does not depend on the order.
  std::vector<size_t> order(bodies.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return bodies[a].bytes->size() > bodies[b].bytes->size(); });
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < order.size();) {
      Body& body = bodies[order[i]];
      body.compressed = brotli(*body.bytes);
    }
  };
  {
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
    std::vector<std::jthread> pool;
    for (unsigned t = 1; t < threads && t < order.size(); ++t) pool.emplace_back(work);
    work();
  }
  std::vector<size_t> body_sizes;
  for (size_t i = 0; i < bodies.size(); ++i) {
    out << "// " << bodies[i].key << "\nconstexpr char kBody" << i << "[] =\n    ";
    write_literal(out, bodies[i].compressed);
    out << ";\n\n";
    body_sizes.push_back(bodies[i].compressed.size());
  }

  std::vector<unsigned char> pixels = decode_icon(icon);
  out << "constexpr char kIcon[] =\n    ";
  write_literal(out, std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size()));
  out << ";\n\n";

  for (size_t i = 0; i < app_icons.size(); ++i) {
    std::string png = read_app_icon(app_icons[i].second);
    out << "// app icon " << app_icons[i].first << "\nconstexpr char kAppIcon" << i << "[] =\n    ";
    write_literal(out, png);
    out << ";\nconstexpr std::size_t kAppIconSize" << i << " = " << png.size() << ";\n\n";
  }
  out << "constexpr AppIcon kAppIconRows[] = {\n";
  for (size_t i = 0; i < app_icons.size(); ++i)
    out << "    {\"" << app_icons[i].first << "\", {kAppIcon" << i << ", kAppIconSize" << i << "}},\n";
  if (app_icons.empty()) out << "    {},\n";
  out << "};\n\n";

  out << "constexpr Entry kEntryRows[] = {\n";
  for (const Row& row : rows)
    out << "    {\"" << row.key << "\", {kBody" << row.body << ", " << body_sizes[row.body] << "}, " << row.size << "},\n";
  out << "};\n\n";
  out << "constexpr std::string_view kHashRows[] = {\n";
  for (const std::string& hash : hashes) out << "    \"" << hash << "\",\n";
  if (hashes.empty()) out << "    {},\n";
  out << "};\n\n"
         "}  // namespace\n\n"
         "constinit const std::span<const Entry> kEntries(kEntryRows);\n"
      << "constinit const std::span<const std::string_view> kScriptHashes(kHashRows, " << hashes.size() << ");\n"
      << "constinit const std::string_view kWindowIconRgba(kIcon, " << pixels.size() << ");\n"
      << "constinit const std::span<const AppIcon> kAppIcons(kAppIconRows, " << app_icons.size() << ");\n\n"
      << "}  // namespace shell::asset_table\n";

  std::string text = out.str();
  std::error_code exists_ec;
  if (fs::exists(out_path, exists_ec) && read_all(out_path) == text) return 0;
  fs::create_directories(out_path.parent_path(), ec);
  fs::path tmp = out_path;
  tmp += ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file.flush()) die("cannot write " + tmp.string());
  }
  fs::rename(tmp, out_path, ec);
  if (ec) die("cannot write " + out_path.string() + ": " + ec.message());
  return 0;
}
