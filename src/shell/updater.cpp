/*
 * Finds out whether a newer release is offered and replaces the installed program with it. The
 * check fetches and parses the manifest, compares versions and returns a self-contained
 * description of the download for this target. The install step takes that description, fetches
 * the bytes, verifies their signature and only then writes them over the program. Both steps
 * report failure as a sentence in the result, and the events sent along the way describe the
 * download alone.
 */
#include "shell/updater.h"

#include <fmt/format.h>

#include <system_error>

#include "base/strict_json.h"
#include "platform/minisign.h"
#include "platform/path_ops.h"
#include "platform/program_file.h"
#include "shell/app_context.h"
#include "shell/semantic_version.h"

namespace shell {
namespace {

base::Result<SemanticVersion> offered_version(std::string_view text) {
  // Release tags are often written "v1.7.0".
  if (text.starts_with('v')) text.remove_prefix(1);
  return parse_semantic_version(text);
}

// Gives three answers: an empty optional when the member is missing or null, the text when it is a
// string, and an error for any other type. An empty string counts as text, not as missing.
base::Result<std::optional<std::string>> optional_string(const base::OrderedJson& object, const char* key) {
  auto member = object.find(key);
  if (member == object.end() || member->is_null()) return std::optional<std::string>();
  if (!member->is_string()) return base::fail(fmt::format("`{}` is not a string", key));
  return std::optional<std::string>(member->get<std::string>());
}

}  // namespace

// Settled by the architecture this program was compiled for, not by the machine it runs on: a
// 32-bit x86 build on a 64-bit system still answers "linux-i686".
std::string update_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

base::Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  auto invalid = [](std::string_view why) { return base::fail(fmt::format("the update manifest is not valid: {}", why)); };
  auto value = base::parse_strict_ordered(text);
  if (!value) return invalid(value.error());
  if (!value->is_object()) return invalid("it is not a JSON object");
  UpdateManifest manifest;
  auto version = value->find("version");
  if (version == value->end() || !version->is_string()) return invalid("`version` is missing or not a string");
  manifest.version = version->get<std::string>();
  // Parsed only to refuse a bad version early; the manifest keeps the text as written, so "v1.7.0"
  // retains its "v". Updater::check relies on this test when it dereferences the parsed version
  // without looking for an error.
  if (auto parsed = offered_version(manifest.version); !parsed) return invalid(parsed.error());
  auto notes = optional_string(*value, "notes");
  if (!notes) return invalid(notes.error());
  manifest.notes = std::move(*notes);
  auto date = optional_string(*value, "pub_date");
  if (!date) return invalid(date.error());
  manifest.pub_date = std::move(*date);
  auto platforms = value->find("platforms");
  if (platforms == value->end() || !platforms->is_object()) return invalid("`platforms` is missing or not an object");
  // Entries for other targets are checked too, so one malformed entry rejects the whole manifest.
  for (const auto& [key, entry] : platforms->items()) {
    auto url = entry.is_object() ? entry.find("url") : entry.end();
    auto signature = entry.is_object() ? entry.find("signature") : entry.end();
    // The object test comes first and short-circuits the rest, so the placeholder iterators of an
    // entry that is not an object are not dereferenced.
    if (!entry.is_object() || url == entry.end() || !url->is_string() || signature == entry.end() ||
        !signature->is_string()) {
      return invalid(fmt::format("the entry for {} needs the strings `url` and `signature`", key));
    }
    manifest.platforms[key] = UpdateDownload{url->get<std::string>(), signature->get<std::string>()};
  }
  // Moved last, because the iterators used above point into this value. The raw copy also retains
  // members that are not read here.
  manifest.raw = std::move(*value);
  return manifest;
}

bool update_url_allowed(std::string_view url) {
  auto parsed = parse_http_url(url);
  if (!parsed) return false;
  if (parsed->scheme == "https") return true;
  return parsed->host == "127.0.0.1" || parsed->host == "localhost" || parsed->host == "[::1]";
}

base::OrderedJson to_json(const UpdateEvent& event) {
  switch (event.kind) {
    case UpdateEvent::Kind::Started:
      // An unknown length is sent as an explicit null, so the member is present either way.
      return {{"event", "Started"},
              {"data", {{"contentLength", event.content_length ? base::OrderedJson(*event.content_length)
                                                                : base::OrderedJson(nullptr)}}}};
    case UpdateEvent::Kind::Progress:
      // The doubled braces make `data` an object with one member: a chunk of 4096 bytes gives
      // {"chunkLength": 4096}.
      return {{"event", "Progress"}, {"data", {{"chunkLength", event.chunk_length}}}};
    case UpdateEvent::Kind::Finished:
      break;
  }
  return {{"event", "Finished"}};
}

// Only `bin_dir` has its symbolic links resolved, so `program` must arrive as a resolved path or
// the comparison fails. The parent must match exactly: with a bin folder of /opt/velkin/bin, the
// program /opt/velkin/bin/velkin is accepted, and one in a subfolder of it is not.
base::Result<std::filesystem::path> installed_copy(const std::filesystem::path& program,
                                                   const std::filesystem::path& bin_dir) {
  std::error_code ec;
  std::filesystem::path installed = platform::files::weakly_canonical(bin_dir, ec);
  if (!ec && !program.empty() && program.parent_path() == installed) return program;
  return base::fail(fmt::format("this velkin runs from {}, not from its installed place {}: updates install only "
                                "into an installed copy",
                                program.parent_path().string(), bin_dir.string()));
}

// Returns a function, not a path, so the program is looked up when an install begins and a failure
// surfaces there.
InstallTarget running_installed_copy() {
  return []() -> base::Result<std::filesystem::path> {
    auto program = platform::running_program();
    if (!program) return base::fail(fmt::format("could not find the running program: {}", program.error()));
    return installed_copy(*program, installed_bin_dir());
  };
}

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

// An empty optional means there is nothing newer, which is distinct from an error.
base::Result<std::optional<AvailableUpdate>> Updater::check() {
  const std::string& endpoint = options_.settings.endpoint;
  if (!update_url_allowed(endpoint)) return base::fail(fmt::format("the update address is not allowed: {}", endpoint));
  platform::FetchOptions fetch;
  fetch.max_bytes = options_.max_manifest_bytes;
  fetch.accept = "application/json";
  auto text = options_.fetcher->get(endpoint, fetch);
  if (!text) return base::fail(fmt::format("could not fetch the update manifest: {}", text.error()));
  auto manifest = parse_update_manifest(*text);
  if (!manifest) return base::fail(manifest.error());
  auto current = parse_semantic_version(options_.current_version);
  if (!current) return base::fail(current.error());
  // Equal versions give 0, so running 1.7.0 with "v1.7.0" on offer ends here, as does an older
  // offer. This comes before the platform lookup, so a manifest without this target is an error
  // only when its version is newer.
  if (precedence(*offered_version(manifest->version), *current) <= 0) return std::optional<AvailableUpdate>();
  auto entry = manifest->platforms.find(options_.target);
  if (entry == manifest->platforms.end()) {
    return base::fail(fmt::format("the update manifest offers no update for {}", options_.target));
  }
  // The update holds copies of what it needs, since the manifest is destroyed on return.
  return std::optional<AvailableUpdate>(AvailableUpdate{.current_version = options_.current_version,
                                                        .version = manifest->version,
                                                        .date = manifest->pub_date,
                                                        .body = manifest->notes,
                                                        .raw_json = manifest->raw,
                                                        .download = entry->second});
}

base::Status Updater::download_and_install(const AvailableUpdate& update,
                                           const std::function<void(const UpdateEvent&)>& on_event) {
  // The install place and the key are checked before any download, so a copy that cannot be
  // updated fails without using the network.
  auto target = options_.install_target();
  if (!target) return base::fail(target.error());
  auto key = platform::parse_minisign_public_key(options_.settings.public_key);
  if (!key) return base::fail(fmt::format("the update public key of this build is not valid: {}", key.error()));
  const std::string& url = update.download.url;
  // The check tested only the manifest's own address; this one comes from inside the manifest and
  // needs its own test.
  if (!update_url_allowed(url)) return base::fail(fmt::format("the update address is not allowed: {}", url));

  auto emit = [&](UpdateEvent event) {
    if (on_event) on_event(event);
  };
  // These callbacks hold references to locals of this call, so they must not be used after it
  // returns.
  platform::FetchProgress progress{
      .on_start = [&](std::optional<std::uint64_t> length) { emit({UpdateEvent::Kind::Started, length, 0}); },
      .on_chunk = [&](std::size_t length) { emit({UpdateEvent::Kind::Progress, std::nullopt, length}); },
  };
  platform::FetchOptions fetch;
  fetch.max_bytes = options_.max_download_bytes;
  auto bytes = options_.fetcher->get(url, fetch, progress);
  if (!bytes) return base::fail(fmt::format("could not download the update: {}", bytes.error()));
  // Sent once the bytes have arrived but before they are verified, so a listener may see Finished
  // and the call still fail. Only the returned status tells whether the update was installed.
  emit({UpdateEvent::Kind::Finished, std::nullopt, 0});

  // The check must stay ahead of the replacement. It covers the same bytes in memory that are then
  // written, with no second read in between.
  if (auto verified = platform::verify_minisign(*key, update.download.signature, *bytes); !verified) {
    return base::fail(fmt::format("the update's signature was refused: {}", verified.error()));
  }
  if (auto replaced = platform::replace_program_file(*target, *bytes); !replaced) {
    return base::fail(fmt::format("could not install the update: {}", replaced.error()));
  }
  return {};
}

}  // namespace shell
