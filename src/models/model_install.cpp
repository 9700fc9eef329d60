/*
 * Installs, removes and selects local models. An install checks its input, runs the hf tool into
 * models/<name> and registers the model only once the folder looks complete; LocalModelState is
 * the locked table through which another thread can cancel it meanwhile. A removal checks the
 * registry entry against the disk, drops the entry and then deletes the folder. Choosing a default
 * resolves the entry's folder, writes it into the MLX unit and reloads the server.
 */
#include "models/model_install.h"

#include <sys/stat.h>

#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "models/mlx_unit.h"
#include "models/model_store.h"
#include "platform/atomic_write.h"
#include "platform/path_ops.h"
#include "platform/readers.h"

namespace models {

namespace fs = std::filesystem;

std::string already_installed_message(std::string_view name) { return fmt::format("{} is already installed.", name); }

std::uint64_t LocalModelState::enter(const std::string& request_id, int pid) {
  std::lock_guard lock(mutex_);
  std::uint64_t serial = next_serial_++;
  table_[request_id] = Entry{pid, serial};
  return serial;
}

// If "r" is entered twice, with serials 1 and 2, the table holds 2; the first install's call with
// 1 then answers false and leaves the newer entry alone.
bool LocalModelState::take_own(const std::string& request_id, std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(request_id);
  if (it == table_.end() || it->second.serial != serial) return false;
  table_.erase(it);
  return true;
}

void LocalModelState::cancel(std::string_view request_id) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(request_id);
  if (it == table_.end()) return;
  // The worker waits for its process only after taking its entry out, so
  // while the entry is here the process id cannot have been reused.
  processes_.kill(it->second.pid);
  // Erasing the entry is also how the worker learns of the cancel: its later take_own answers
  // false.
  table_.erase(it);
}

// False does not mean that install_model has returned: the worker takes its entry out before it
// waits for the process and writes the registry.
bool LocalModelState::running(std::string_view request_id) {
  std::lock_guard lock(mutex_);
  return table_.contains(request_id);
}

std::string error_tail(std::string_view err) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < err.size()) {
    std::size_t nl = err.find('\n', pos);
    std::string_view line = err.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  // With six lines first is 2, so the third to the sixth are joined; with four or fewer everything
  // is kept.
  std::size_t first = lines.size() > 4 ? lines.size() - 4 : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) out.append(i > first ? " · " : "").append(lines[i]);
  return out;
}

namespace {

base::Status download(LocalModelState& state, const InstallRequest& request, const fs::path& tool,
                      const fs::path& target) {
  platform::ChildSpec spec;
  spec.program = tool;
  spec.args = {"download", request.repo, "--local-dir", target.string()};
  spec.stdin_mode = platform::ChildStream::null;
  platform::ChildProcesses& processes = state.processes();
  // The steps from here depend on their order: start gives the process id to enter, both pipes are
  // drained to their end, the entry is taken out, and only then is the process waited for.
  auto child = processes.start(spec);
  if (!child) return base::fail("couldn't launch hf: " + child.error());
  std::uint64_t serial = state.enter(request.request_id, child->pid);
  std::string err;
  // Both pipes are drained at the same time. Reading one to its end first could leave the tool
  // blocked on the other once that is full, and neither side would go on. The main thread may use
  // err only after the join.
  std::thread err_reader([&] { err = platform::read_all(child->stderr_pipe.get()).bytes; });
  (void)platform::read_all(child->stdout_pipe.get());
  err_reader.join();
  // Output that isn't valid UTF-8 is dropped whole, which leads to the plain failure message
  // below.
  if (!base::is_valid_utf8(err)) err.clear();
  // Once the entry is ours again no cancel can signal the process, so it
  // may be reaped (and its id reused) safely.
  bool own = state.take_own(request.request_id, serial);
  auto wait_status = processes.wait(child->pid);
  std::optional<int> status = wait_status ? platform::exit_code_of(*wait_status) : std::nullopt;
  // After a cancel own is false, so even a tool that still exits with 0 gets no registry entry. A
  // failed wait leaves status empty, which also counts as failure.
  if (own && status == 0) {
    if (!looks_complete(target)) return base::fail(std::string(kDownloadIncomplete));
    // Without a size in the request, the bytes on disk are divided by a million and rounded down:
    // 4,250,999,999 bytes give 4250. Less than a million gives 0, which model_footprint_mb reports
    // as no footprint.
    std::uint64_t approx = request.approx_mb ? *request.approx_mb : dir_size(target) / 1'000'000;
    return append_model(request.name, request.repo, target.string(), approx, request.vision);
  }
  std::string tail = error_tail(err);
  if (tail.empty()) return base::fail(std::string(kDownloadFailed));
  return base::fail(fmt::format("{} — {}", kDownloadFailed, tail));
}

// The registry's entry for `id`, or none.
const base::Json* registry_entry(const base::Json& registry, std::string_view id) {
  // The result points into the registry, so it is valid only until the models array changes;
  // uninstall_model is done with it before it erases entries.
  if (!registry.is_object()) return nullptr;
  auto models = registry.find("models");
  if (models == registry.end() || !models->is_array()) return nullptr;
  for (const base::Json& entry : *models) {
    if (!entry.is_object()) continue;
    auto it = entry.find("id");
    if (it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == id) return &entry;
  }
  return nullptr;
}

// Two folder texts name the same model folder: component by component, or,
// when both exist, once resolved (the unit holds the resolved folder, the
// registry the folder as installed, and a linked home tells them apart).
bool same_folder(const fs::path& a, const fs::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  // Each call has its own error code, since a success of the second could otherwise hide a failure
  // of the first.
  std::error_code ec_a;
  std::error_code ec_b;
  fs::path ca = platform::files::canonical(a, ec_a);
  fs::path cb = platform::files::canonical(b, ec_b);
  return !ec_a && !ec_b && ca == cb;
}

}  // namespace

base::Status install_model(LocalModelState& state, const InstallRequest& request) {
  if (auto ok = valid_repo(request.repo); !ok) return ok;
  if (auto ok = valid_name(request.name); !ok) return ok;
  auto tool = hf_tool_path();
  if (!tool) return base::fail(std::move(tool.error()));
  std::error_code ec;
  if (!platform::files::is_regular_file(*tool, ec)) return base::fail(std::string(kNoHfTool));
  auto models = models_dir();
  if (!models) return base::fail(std::move(models.error()));
  // valid_name has already refused slashes, "." and "..", so the target is always a direct child
  // of the models folder.
  fs::path target = *models / request.name;
  // A folder left incomplete by an earlier attempt doesn't count as installed, so the tool runs
  // again into the same folder.
  if (looks_complete(target)) return base::fail(already_installed_message(request.name));
  platform::files::create_directories(*models, ec);
  if (ec) return base::fail("can't make the models dir: " + base::system_error_text(ec));
  return download(state, request, *tool, target);
}

base::OrderedJson to_json(const InstallProgress& progress) {
  base::OrderedJson out;
  out["bytes"] = progress.bytes;
  out["done"] = progress.done;
  return out;
}

base::Result<InstallProgress> install_progress(std::string_view name) {
  if (auto ok = valid_name(name); !ok) return base::fail(std::move(ok.error()));
  auto models = models_dir();
  if (!models) return base::fail(std::move(models.error()));
  fs::path target = *models / std::string(name);
  // The answer comes from the disk alone, not from LocalModelState, so no request id is needed and
  // it also works when no download is running.
  return InstallProgress{dir_size(target), looks_complete(target)};
}

base::Status uninstall_model(std::string_view id) {
  if (auto ok = valid_name(id); !ok) return ok;
  auto registry = read_registry();
  if (!registry) return base::fail(std::move(registry.error()));
  if (!registry->is_object() || !registry->contains("models") || !(*registry)["models"].is_array()) {
    return base::fail(std::string(kNoModelsArray));
  }
  const base::Json* entry = registry_entry(*registry, id);
  if (entry == nullptr) return base::fail(fmt::format("{} isn't installed.", id));
  auto path_it = entry->find("path");
  if (path_it == entry->end() || !path_it->is_string()) return base::fail(std::string(kNoPathOnDisk));
  fs::path path(path_it->get<std::string>());
  // Checked before anything changes, because the server would otherwise be left pointing at a
  // deleted folder.
  if (auto current = current_mlx_model(); current && same_folder(*current, path)) {
    return base::fail(std::string(kIsDefault));
  }
  auto models = models_dir();
  if (!models) return base::fail(std::move(models.error()));
  std::string refusal =
      fmt::format("{}'s registry path isn't inside the local models store — refusing to remove it.", id);
  std::error_code ec;
  // The only folder an uninstall may delete is the model's own, models/<id>,
  // itself a real folder (not a link) inside the real models folder.
  std::optional<fs::path> doomed;
  // The status is that of the path itself, so a link with a missing target still counts as found
  // and is refused when it can't be resolved. If nothing is found, doomed stays empty and only the
  // registry entry goes.
  const fs::file_type found = platform::files::symlink_status(path, ec).type();
  if (found != fs::file_type::none && found != fs::file_type::not_found) {
    auto resolved = resolve_in_store(*models, path);
    if (!resolved) return base::fail(refusal);
    fs::path own = platform::files::canonical(*models, ec) / std::string(id);
    // For id "a" with a registry path of models/b, own is models/a but resolved is models/b, so
    // the removal is refused. The same happens when models/a is a link to models/b.
    if (ec || *resolved != own ||
        platform::files::symlink_status(*models / std::string(id), ec).type() != fs::file_type::directory) {
      return base::fail(refusal);
    }
    doomed = own;
  }
  auto& list = (*registry)["models"];
  // Every entry with this id goes, not just the first one that registry_entry found. Erasing
  // yields the next position, so the iterator must not be advanced again.
  for (auto it = list.begin(); it != list.end();) {
    bool same = it->is_object() && it->contains("id") && (*it)["id"].is_string() &&
                (*it)["id"].get_ref<const std::string&>() == id;
    it = same ? list.erase(it) : it + 1;
  }
  stamp_updated(*registry);
  // The registry is written before the folder is deleted: if the write fails, the model is still
  // both listed and on disk.
  if (auto written = write_registry(*registry); !written) return written;
  if (doomed) platform::files::remove_all(*doomed, ec);  // a folder that cannot go is left; the entry is gone
  return {};
}

std::optional<std::string> default_model() { return current_mlx_model(); }

base::Status set_default_model(std::string_view id) {
  if (auto ok = valid_name(id); !ok) return ok;
  auto registry = read_registry();
  if (!registry) return base::fail(std::move(registry.error()));
  const base::Json* entry = registry_entry(*registry, id);
  if (entry == nullptr) return base::fail(fmt::format("{} isn't installed.", id));
  auto path_it = entry->find("path");
  if (path_it == entry->end() || !path_it->is_string()) return base::fail(std::string(kNoPathOnDisk));
  auto provider_it = entry->find("provider");
  // A missing or non-text provider becomes "" and is refused like any other that isn't "mlx".
  std::string provider = provider_it != entry->end() && provider_it->is_string() ? provider_it->get<std::string>() : "";
  if (provider != "mlx") return base::fail(std::string(kNotMlx));
  auto models = models_dir();
  if (!models) return base::fail(std::move(models.error()));
  // The unit gets the resolved folder rather than the registry's text, and only one that exists
  // strictly inside the store.
  auto resolved = resolve_in_store(*models, path_it->get<std::string>());
  if (!resolved) return base::fail(fmt::format("that isn't an installed local model: {}", id));
  auto unit = mlx_unit_path();
  if (!unit) return base::fail(std::move(unit.error()));
  std::error_code ec;
  if (!platform::files::is_regular_file(*unit, ec)) return base::fail(std::string(kNoMlxUnit));
  auto text = platform::files::read_file_bytes(*unit);
  if (!text) {
    return base::fail("couldn't update the MLX server config: " + base::system_error_text(text.error()));
  }
  auto edited = with_unit_model(*text, resolved->string());
  if (!edited) return base::fail("couldn't update the MLX server config: " + edited.error());
  if (auto written = platform::files::write_atomic(*unit, *edited, ".velkin-unit-"); !written) {
    return base::fail("couldn't update the MLX server config: " + written.error());
  }
  // The unit is already saved here, so if the reload fails the new default stays and default_model
  // reports it.
  return reload_mlx_agent();
}

}  // namespace models
