// The vault's files that are not notes: documents and sheets created from
// bytes, byte rewrites under a revision, a file's status and first bytes,
// the Archive and Trash cycle of storage files, opening and revealing files
// through the desktop, importing files the user just handed over, images as
// data addresses, and the PDF copy of a note with the image picker.
//
// Each runs under the vault registry's lock for its store work; the ones
// that only need a file's place (bytes, text, opening, revealing, images)
// let the lock go once the place is found. Paths in replies are wire paths
// of the call's root.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/json.h"
#include "base/unicode.h"
#include "brief/brief_runtime.h"
#include "commands/command_table.h"
#include "commands/note_pdf_renderer.h"
#include "commands/vault_replies.h"
#include "platform/atomic_write.h"
#include "platform/beneath.h"
#include "platform/launcher.h"
#include "platform/open_with.h"
#include "store/file_operations.h"
#include "store/import_authorizations.h"
#include "store/item_files.h"
#include "store/managed_files.h"
#include "store/notes.h"
#include "store/root_operations.h"
#include "store/wire_ids.h"
#include "vault/active_vault.h"
#include "vault/privileged_root.h"

namespace commands {

namespace {

namespace fs = std::filesystem;
using store::CorpusState;
using store::CorpusStore;

constexpr std::uint64_t kFileBytesLimit = 8'000'000;
constexpr std::uint64_t kFileTextLimit = 200'000;

// ---- creating and rewriting

base::Result<std::string> create_managed_file(CorpusState& state, std::string name, std::string base64,
                                              std::optional<std::string> root_id) {
  return store::create_managed_file(state, name, base64, std::move(root_id));
}

base::Result<std::string> new_file_bytes(CorpusState& state, std::string folder_id, std::string name,
                                         std::string base64) {
  return store::create_file_bytes(state, folder_id, name, base64);
}

base::Result<std::string> write_file_bytes(CorpusState& state, std::string id, std::string base64,
                                           std::optional<bool> backup, std::string expected_revision) {
  return store::replace_file_bytes(state, id, base64, backup, expected_revision);
}

// ---- the Archive and Trash cycle, and a file's status

base::Result<std::string> move_file_to_sink(CorpusState& state, std::string id, std::string sink) {
  return store::with_wire_item(
      state, id, [&](CorpusStore& store, const std::string& root_id, const std::string& rel) -> base::Result<std::string> {
        auto moved = store.notes().move_file_to_sink(rel, sink);
        if (!moved) return base::fail(std::move(moved.error()));
        return store::compose_root_id(root_id, *moved);
      });
}

base::Result<std::string> restore_file(CorpusState& state, std::string id) {
  return store::with_wire_item(
      state, id, [&](CorpusStore& store, const std::string& root_id, const std::string& rel) -> base::Result<std::string> {
        auto restored = store.notes().restore_file(rel);
        if (!restored) return base::fail(std::move(restored.error()));
        return store::compose_root_id(root_id, *restored);
      });
}

base::OrderedJson file_stat_json(const store::FileStat& stat) {
  base::OrderedJson out = base::OrderedJson::object();
  out["len"] = stat.len;
  out["revision"] = stat.revision;
  out["writable"] = stat.writable;
  out["lifecycleMutable"] = stat.lifecycle_mutable;
  out["lifecycleReason"] = stat.lifecycle_reason ? base::OrderedJson(*stat.lifecycle_reason) : base::OrderedJson();
  out["createdMs"] = stat.created_ms ? base::OrderedJson(*stat.created_ms) : base::OrderedJson();
  out["modifiedMs"] = stat.modified_ms ? base::OrderedJson(*stat.modified_ms) : base::OrderedJson();
  return out;
}

Reply file_stat(CorpusState& state, std::string id) {
  auto stat = store::with_wire_item(state, id, [](CorpusStore& store, const std::string&, const std::string& rel) {
    return store.files().file_stat(rel);
  });
  return reply_from(std::move(stat), file_stat_json);
}

// ---- a file's first bytes

base::Result<std::string> file_bytes(CorpusState& state, std::string id, std::optional<std::uint64_t> max_bytes) {
  auto bytes = store::read_file_prefix(state, id, max_bytes.value_or(kFileBytesLimit));
  if (!bytes) return base::fail(std::move(bytes.error()));
  return base::base64_encode(*bytes);
}

base::Result<std::string> file_text(CorpusState& state, std::string id, std::optional<std::uint64_t> max_bytes) {
  auto bytes = store::read_file_prefix(state, id, max_bytes.value_or(kFileTextLimit));
  if (!bytes) return base::fail(std::move(bytes.error()));
  // A character cut by the limit ends the text as U+FFFD, like any other
  // invalid sequence.
  return base::to_valid_utf8(*bytes);
}

// ---- handing files to the desktop

base::Status open_file_default(CorpusState& state, platform::Launcher& launcher, std::string id) {
  return store::open_file(state, launcher, id);
}

base::Result<std::vector<std::string>> open_with_apps(platform::Launcher& launcher) {
  return platform::installed_open_with_apps(launcher);
}

base::Status open_file_with(CorpusState& state, platform::Launcher& launcher, std::string id, std::string app) {
  return store::open_file_with(state, launcher, id, app);
}

base::Status reveal_file(CorpusState& state, platform::Launcher& launcher, std::string id) {
  return store::reveal_file(state, id, launcher);
}

// The active vault's folder in the file manager; whatever happens, null.
Reply reveal_vault(platform::Launcher& launcher) {
  (void)launcher.open_path(vault::configured_root_path());
  return base::OrderedJson(nullptr);
}

// ---- bringing files in

base::Result<std::string> import_file(CorpusState& state, store::ImportAuthorizations& grants, std::string root_id,
                                      std::string path) {
  return store::import_granted_file(state, grants, root_id, path);
}

base::Result<std::string> image_data_url(CorpusState& state, std::string root_id, std::string rel) {
  return store::image_data_url(state, root_id, rel);
}

// ---- a PDF copy of a note, and picking images to attach

// The PDF's bytes, without any lock held. The bundled brief runtime, when
// installed, renders the themed copy; without it the renderer prints the
// note's plain text.
base::Result<std::string> render_pdf(NotePdfRenderer& renderer, const store::PdfSource& source,
                                     std::string_view title) {
  auto runtime = brief::routines::source_root();
  return renderer.render(source.vault, runtime ? std::optional<fs::path>(*runtime) : std::nullopt, title, source.body);
}

// Export steps in order: under the lock, the write guards and the note's
// body; without any lock, the rendering; under the lock again, the copy
// stored under the first free name.
// What both exports read first: the arguments, the note's body under its
// refusals (`for_storage`: the copy is written into the note's vault), and
// the renderer.
struct PdfExport {
  std::shared_ptr<CorpusState> state;
  std::string name;
  std::string title;
  store::PdfSource source;
  std::shared_ptr<NotePdfRenderer> renderer;
};

base::Result<PdfExport> prepare_pdf_export(Call& call, bool for_storage) {
  auto registry = call.state<CorpusState>("state");
  if (!registry) return std::unexpected(std::move(registry.error()));
  auto id = call.arg<std::string>("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto name = call.arg<std::string>("name");
  if (!name) return std::unexpected(std::move(name.error()));
  auto title = call.arg<std::string>("title");
  if (!title) return std::unexpected(std::move(title.error()));
  auto source = store::pdf_source(**registry, *id, for_storage);
  if (!source) return std::unexpected(std::move(source.error()));
  std::shared_ptr<NotePdfRenderer> renderer = call.host().states().find<NotePdfRenderer>();
  if (!renderer) return std::unexpected(std::string(kPdfExporterUnavailable));
  return PdfExport{std::move(*registry), std::move(*name), std::move(*title), std::move(*source), std::move(renderer)};
}

Reply export_note_pdf(Call& call) {
  auto job = prepare_pdf_export(call, true);
  if (!job) return std::unexpected(std::move(job.error()));
  auto pdf = render_pdf(*job->renderer, job->source, job->title);
  if (!pdf) return std::unexpected(std::move(pdf.error()));

  auto stored = job->state->with_root(
      job->source.root_id, [&](CorpusStore& store) { return store.files().create_exported_pdf(job->name, *pdf); });
  if (!stored) return std::unexpected(std::move(stored.error()));
  return base::OrderedJson(store::compose_root_id(job->source.root_id, *stored));
}

// The note's PDF written to a place the user picks in a save dialog that
// proposes `name`. The note's own refusals and a missing renderer come
// before the dialog, so nobody picks a place for nothing. Answers the path
// written, or null when the dialog was cancelled (nothing is written). The
// dialog has asked before replacing a file; a place inside the private
// folders is refused; the file is replaced atomically, never left half
// written. The note's vault is only read, so a read-only vault's note may
// leave as a copy outside it.
Reply export_note_pdf_to(Call& call) {
  auto job = prepare_pdf_export(call, false);
  if (!job) return std::unexpected(std::move(job.error()));

  FileSaving saving;
  saving.title = std::string(kExportPdfDialogTitle);
  saving.suggested_name = job->name;
  saving.filters = {{"PDF documents", {"pdf"}}};
  saving.parent = "main";
  auto chosen = call.host().choose_save_path(saving);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (!*chosen) return base::OrderedJson(nullptr);
  const fs::path target = **chosen;

  vault::PrivilegedPlaces places = vault::current_privileged_places();
  if (auto config = call.host().config_dir()) places.config_dir = *config;
  if (auto allowed = vault::reject_privileged_destination(target, places); !allowed) {
    return std::unexpected(std::move(allowed.error()));
  }
  auto pdf = render_pdf(*job->renderer, job->source, job->title);
  if (!pdf) return std::unexpected(std::move(pdf.error()));
  if (auto written = platform::files::write_atomic(target, *pdf, platform::files::kWritePrefix); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return base::OrderedJson(target.string());
}

FilePicking image_picking() {
  FilePicking picking;
  picking.title = "Attach images or videos";
  picking.filters = {
      {"Images", {"png", "jpg", "jpeg", "gif", "webp", "heic", "heif", "avif", "bmp", "tiff", "tif", "svg", "ico"}},
      {"Videos", {"mp4", "mov", "webm", "m4v", "ogv"}},
  };
  picking.multiple = true;
  picking.parent = "main";
  return picking;
}

// The picked files that still name regular files, authorised for one import
// each, as canonical paths in the picker's order.
base::Result<std::vector<std::string>> pick_images(Host& host, store::ImportAuthorizations& grants) {
  auto chosen = host.choose_files(image_picking());
  if (!chosen) return base::fail(std::move(chosen.error()));
  return grants.authorize_native_drop(*chosen);
}

}  // namespace

void register_vault_file_commands(CommandTable& table) {
  auto registry = state<CorpusState>("state");
  auto launcher = state<platform::Launcher>("launcher");
  auto id = arg<std::string>("id");
  auto name = arg<std::string>("name");
  auto base64 = arg<std::string>("base64");
  auto root_id = arg<std::string>("rootId");
  auto max_bytes = arg<std::optional<std::uint64_t>>("maxBytes");

  table.add("corpus_create_managed_file",
            handler(create_managed_file, registry, name, base64, arg<std::optional<std::string>>("rootId")));
  table.add("corpus_new_file_bytes", handler(new_file_bytes, registry, arg<std::string>("folderId"), name, base64));
  table.add("corpus_write_file_bytes", handler(write_file_bytes, registry, id, base64, arg<std::optional<bool>>("bak"),
                                               arg<std::string>("expectedRevision")));
  table.add("corpus_move_file_to_sink", handler(move_file_to_sink, registry, id, arg<std::string>("sink")));
  table.add("corpus_restore_file", handler(restore_file, registry, id));
  table.add("corpus_file_stat", handler(file_stat, registry, id));
  table.add("corpus_file_bytes", handler(file_bytes, registry, id, max_bytes));
  table.add("corpus_file_text", handler(file_text, registry, id, max_bytes));

  table.add("corpus_open_file", handler(open_file_default, registry, launcher, id));
  table.add("corpus_open_with_apps", handler(open_with_apps, launcher));
  table.add("corpus_open_file_with", handler(open_file_with, registry, launcher, id, arg<std::string>("app")));
  table.add("corpus_reveal_file", handler(reveal_file, registry, launcher, id));
  table.add("corpus_reveal", handler(reveal_vault, launcher));
  table.add("corpus_import_file", handler(import_file, registry, state<store::ImportAuthorizations>("authorizations"),
                                          root_id, arg<std::string>("path")));
  table.add("corpus_image_data_url", handler(image_data_url, registry, root_id, arg<std::string>("rel")));

  table.add("corpus_export_note_pdf", "PDF export worker failed ({})", export_note_pdf);
  table.add("corpus_export_note_pdf_to", "PDF export worker failed ({})", export_note_pdf_to);
  table.add("corpus_pick_images", "image picker worker failed ({})",
            handler(pick_images, host(), state<store::ImportAuthorizations>("grants")));
}

}  // namespace commands
