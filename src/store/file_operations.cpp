/*
 * Carries out file requests that name their target by a wire id, or by a root id and a relative
 * path. Each request is routed through CorpusState to one store, where the path is resolved
 * beneath that store's root; the work is then done by the store's files() or on a descriptor
 * opened here. Functions that create or import a file join the root id to the new relative path,
 * so the answer can be used as an id in a later call. Payloads arrive as base64 and are decoded
 * before any store is reached. Failures come back as sentences in the result.
 */
#include "store/file_operations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "platform/beneath.h"
#include "platform/open_with.h"
#include "platform/descriptor_calls.h"
#include "store/managed_files.h"
#include "store/paths.h"
#include "store/wire_ids.h"

namespace store {

namespace {

// Counts file bytes, not the length of the finished URL: base64 turns 3 bytes into 4 characters,
// so 12'000'000 bytes become 16'000'000 characters.
constexpr std::uint64_t kInlineImageLimit = 12'000'000;

base::Result<std::string> decoded_payload(std::string_view base64) {
  auto bytes = base::base64_decode_or_reason(base64);
  if (!bytes) return base::fail("bad file payload: " + bytes.error());
  return bytes;
}

// The place of the file a wire id names. With `check_path` the item must be
// a plain relative path, checked before the registry is locked.
base::Result<platform::files::BeneathPath> file_place(CorpusState& state, std::string_view id, bool check_path) {
  // The unrouted text is checked so that no form of the id skips it.
  if (check_path) {
    auto [root_id, item] = split_root_id(id);
    (void)root_id;
    if (auto valid = validate_folder_rel(item); !valid) return base::fail(std::move(valid.error()));
  }
  // Only the resolved place leaves the callback, so callers open and read the file after
  // with_wire_item has returned.
  return with_wire_item(state, id,
                        [&](CorpusStore& store, const std::string&,
                            const std::string& rel) -> base::Result<platform::files::BeneathPath> {
                          if (check_path) {
                            // Checked a second time because `rel` is the routed path, the one that
                            // is really resolved, and it need not equal the text split off above.
                            if (auto valid = validate_folder_rel(rel); !valid)
                              return base::fail(std::move(valid.error()));
                          }
                          return resolve_in_root(store.root(), rel);
                        });
}

std::string not_a_file(const platform::files::BeneathPath& place) {
  return fmt::format("not a file: {}", place.absolute().string());
}

// The regular file at the place, opened; anything else (a folder, nothing,
// a link) is "not a file: {}".
base::Result<platform::files::UniqueFd> open_regular_file(const platform::files::BeneathPath& place) {
  // Opening and judging the type are one step, so the descriptor handed back belongs to the very
  // file that was judged. Errors outside the list below, such as EACCES, keep the system's own
  // wording.
  auto fd = platform::files::open_regular(place);
  if (!fd) {
    int error = fd.error();
    if (error == ENOENT || error == ENOTDIR || error == EISDIR || error == ELOOP || error == EINVAL) {
      return base::fail(not_a_file(place));
    }
    return base::fail(base::system_error_text(error));
  }
  return std::move(*fd);
}

// At most `limit` bytes from the start of an open file.
base::Result<std::string> read_prefix(int fd, std::uint64_t limit) {
  struct stat info {};
  if (platform::files::stat_fd(fd, &info) != 0) return base::fail(base::system_error_text(errno));
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  std::string out;
  // The size only spares reallocations; the loop decides how much is read. Taking the smaller of
  // the two keeps a huge limit on a small file from reserving memory that is not needed.
  out.reserve(static_cast<std::size_t>(std::min(limit, size)));
  std::array<char, 65'536> chunk{};
  while (out.size() < limit) {
    // With a limit of 100'000 and a larger file, full reads ask for 65'536 and then 34'464 bytes,
    // so the result never passes the limit. A limit of 0 skips the loop and gives an empty string;
    // a shorter file ends at the zero read.
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), limit - out.size()));
    ssize_t got = platform::files::read_into(fd, chunk.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::fail(base::system_error_text(errno));
    if (got == 0) break;
    out.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return out;
}

// Takes an extension without its dot, in any case, so "PNG" finds image/png. The views returned
// point to string literals and stay valid after the call. The list differs from the one for chat
// images: svg is only here, while heif, tiff and tif are only there.
std::optional<std::string_view> image_media_type(std::string_view type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTypes = {{
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"heic", "image/heic"},
      {"bmp", "image/bmp"},
      {"svg", "image/svg+xml"},
  }};
  const std::string lower = base::ascii_lower(type);
  for (const auto& [known, media] : kTypes) {
    if (lower == known) return media;
  }
  return std::nullopt;
}

}  // namespace

base::Result<std::string> create_managed_file(CorpusState& state, std::string_view name, std::string_view base64,
                                              std::optional<std::string> root_id) {
  // Decoded before the root is chosen, so a bad payload is reported first and no store is entered
  // for it.
  auto bytes = decoded_payload(base64);
  if (!bytes) return base::fail(std::move(bytes.error()));
  std::string root;
  if (root_id) {
    root = std::move(*root_id);
  } else {
    // The default root is looked up only when the caller named none. It is kept in `root` because
    // the answer needs the same id again.
    auto active = state.default_root_id();
    if (!active) return base::fail(std::move(active.error()));
    root = std::move(*active);
  }
  auto created =
      state.with_root(root, [&](CorpusStore& store) { return store.files().create_managed_file(name, *bytes); });
  if (!created) return base::fail(std::move(created.error()));
  return compose_root_id(root, *created);
}

base::Result<std::string> create_file_bytes(CorpusState& state, std::string_view folder_id, std::string_view name,
                                            std::string_view base64) {
  auto bytes = decoded_payload(base64);
  if (!bytes) return base::fail(std::move(bytes.error()));
  return with_wire_item(
      state, folder_id,
      [&](CorpusStore& store, const std::string& root_id, const std::string& folder) -> base::Result<std::string> {
        // The store knows the file only by its path within the root, so the root id the folder was
        // routed to is put back in front of the result.
        auto created = store.files().new_file_bytes(folder, name, *bytes);
        if (!created) return base::fail(std::move(created.error()));
        return compose_root_id(root_id, *created);
      });
}

base::Result<std::string> read_file_prefix(CorpusState& state, std::string_view wire_id, std::uint64_t limit) {
  auto place = file_place(state, wire_id, true);
  if (!place) return base::fail(std::move(place.error()));
  auto fd = open_regular_file(*place);
  if (!fd) return base::fail(std::move(fd.error()));
  return read_prefix(fd->get(), limit);
}

base::Status open_file(CorpusState& state, platform::Launcher& launcher, std::string_view wire_id) {
  auto place = file_place(state, wire_id, true);
  if (!place) return base::fail(std::move(place.error()));
  // Opened only as a test that a regular file is there; the descriptor is closed again when the
  // `if` ends, and the launcher gets the path.
  if (auto fd = open_regular_file(*place); !fd) return base::fail(std::move(fd.error()));
  return launcher.open_path(place->absolute());
}

// The checks decide which error the user sees: an unknown app comes first, then a bad file, then
// an app that is not installed. Nothing is started until all three have passed.
base::Status open_file_with(CorpusState& state, platform::Launcher& launcher, std::string_view wire_id,
                            std::string_view app) {
  if (!platform::is_open_with_app(app)) return base::fail(fmt::format("unknown app: {}", app));
  auto place = file_place(state, wire_id, false);
  if (!place) return base::fail(std::move(place.error()));
  if (auto fd = open_regular_file(*place); !fd) return base::fail(std::move(fd.error()));
  // The desktop would start nothing and say nothing for an application it
  // does not have; the user is told instead.
  auto application = launcher.find_application(app);
  if (!application) return base::fail(fmt::format("{} isn't installed on this computer", app));
  return launcher.open_with(*application, place->absolute());
}

base::Result<std::string> import_granted_file(CorpusState& state, ImportAuthorizations& grants,
                                              std::string_view root_id, const std::filesystem::path& path) {
  // The grant is taken before the root is looked up, so an unknown root or a failed copy uses it
  // up as well. The import_file overload that accepts a used grant is called for that reason; the
  // one taking a path would ask for the grant again.
  auto grant = grants.use(path);
  if (!grant) return base::fail(std::move(grant.error()));
  auto copied = state.with_root(root_id, [&](CorpusStore& store) { return store.files().import_file(*grant); });
  if (!copied) return base::fail(std::move(copied.error()));
  return compose_root_id(root_id, *copied);
}

base::Result<std::string> image_data_url(CorpusState& state, std::string_view root_id, std::string_view rel) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(std::move(valid.error()));
  std::size_t dot = rel.rfind('.');
  // "pics/a.png" gives "png", and "a." gives an empty type, which is refused. Without a dot the
  // whole path is the type, so a file named just "png" counts as an image.
  std::string_view type = dot == std::string::npos ? rel : rel.substr(dot + 1);
  auto media = type.empty() ? std::nullopt : image_media_type(type);
  if (!media) return base::fail(fmt::format("not an image: {}", rel));
  auto place = state.with_root(root_id, [&](CorpusStore& store) { return resolve_in_root(store.root(), rel); });
  if (!place) return base::fail(std::move(place.error()));
  auto fd = open_regular_file(*place);
  if (!fd) return base::fail(std::move(fd.error()));
  struct stat info {};
  if (platform::files::stat_fd(fd->get(), &info) != 0) return base::fail(base::system_error_text(errno));
  // Judged on the metadata, so an oversized image is never read.
  if (static_cast<std::uint64_t>(info.st_size) > kInlineImageLimit) {
    return base::fail(fmt::format("image too large to inline ({} bytes)", info.st_size));
  }
  auto bytes = platform::files::read_descriptor(fd->get(), static_cast<std::size_t>(info.st_size));
  if (!bytes) return base::fail(base::system_error_text(bytes.error()));
  return fmt::format("data:{};base64,{}", *media, base::base64_encode(*bytes));
}

base::Result<std::string> absolute_path_of(CorpusState& state, std::string_view root_id, std::string_view rel) {
  if (auto valid = validate_folder_rel(rel); !valid) return base::fail(std::move(valid.error()));
  return state.with_root(root_id, [&](CorpusStore& store) -> base::Result<std::string> {
    auto place = resolve_in_root(store.root(), rel);
    if (!place) return base::fail(std::move(place.error()));
    // File names on Linux are plain bytes and may not be UTF-8. The result is made valid text, so
    // for such a name it can differ from the path on disk.
    return base::to_valid_utf8(place->absolute().native());
  });
}

// With write_guards set, a store that fails check_write_flags is refused before the PDF is looked
// up; without it the source is fetched regardless of those flags. The root id and root path travel
// with the body, so the caller need not route the id again.
base::Result<PdfSource> pdf_source(CorpusState& state, std::string_view wire_id, bool write_guards) {
  return with_wire_item(
      state, wire_id,
      [write_guards](CorpusStore& store, const std::string& root_id, const std::string& item) -> base::Result<PdfSource> {
        if (write_guards) {
          if (auto writable = check_write_flags(store); !writable) return base::fail(std::move(writable.error()));
        }
        auto body = store.files().editable_pdf_source(item);
        if (!body) return base::fail(std::move(body.error()));
        return PdfSource{root_id, std::move(*body), store.root()};
      });
}

}  // namespace store
