// Moving one file inside the served vault without ever replacing another.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/core.h>

#include "base/random.h"
#include "base/sys_error.h"
#include "base/unicode.h"
#include "helper/vault_write.h"
#include "store/atomic_write.h"
#include "store/lock_file.h"

namespace helper {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyChunk = 8192;
constexpr int kTempNameAttempts = 64;

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

std::string already_exists(const fs::path& target) { return fmt::format("already exists: {}", target.string()); }

// Copies the source into a temporary sibling of the target and moves it in
// only while the target name is free; the temporary file never outlives a
// failure.
base::Status copy_into_place(const fs::path& source, const fs::path& target) {
  fs::path folder = target.parent_path();
  if (folder.empty() || target.filename().empty()) return base::fail("no parent folder");
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return base::fail(base::system_error_text(errno));
  struct stat info {};
  mode_t mode = 0600;
  if (::fstat(in, &info) == 0) mode = info.st_mode & 0777;

  fs::path temp;
  int out = -1;
  for (int attempt = 0; attempt < kTempNameAttempts && out < 0; ++attempt) {
    temp = folder / (std::string(fsutil::kWritePrefix) + base::random_alnum(6));
    out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    int error = errno;
    ::close(in);
    return base::fail(fmt::format("temp file in {}: {}", folder.string(), base::system_error_text(error)));
  }
  auto abandon = [&](std::string sentence) {
    ::close(in);
    if (out >= 0) ::close(out);
    ::unlink(temp.c_str());
    return base::fail(std::move(sentence));
  };
  char buffer[kCopyChunk];
  while (true) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(base::system_error_text(errno));
    }
    if (n == 0) break;
    if (int error = write_all(out, buffer, static_cast<std::size_t>(n)); error != 0) {
      return abandon(base::system_error_text(error));
    }
  }
  (void)::fchmod(out, mode);
  if (int error = fsutil::sync_descriptor(out); error != 0) return abandon(base::system_error_text(error));
  if (::close(out) != 0) {
    out = -1;
    return abandon(base::system_error_text(errno));
  }
  out = -1;
  auto moved = fsutil::rename_noreplace(temp, target);
  if (!moved) return abandon(moved.error());
  if (*moved == fsutil::RenameOutcome::target_exists) return abandon(already_exists(target));
  ::close(in);
  return {};
}

}  // namespace

base::Status move_vault_entry(const fs::path& source, const fs::path& target, bool case_only,
                              const VaultPath& source_components) {
  auto lock = fsutil::acquire_file_lock(source);
  if (!lock) return base::fail(lock.error());
  std::string shown = join_vault_path(source_components);

  if (case_only) {
    // On a case-insensitive volume the new spelling names the source itself
    // and only a plain rename can change it; on a case-sensitive one it may
    // name a different file, which must never be replaced.
    struct stat from {};
    struct stat to {};
    bool in_place = ::lstat(source.c_str(), &from) == 0 && ::lstat(target.c_str(), &to) == 0 && same_file(from, to);
    if (in_place) {
      if (::rename(source.c_str(), target.c_str()) != 0) {
        return base::fail(fmt::format("couldn't rename {}: {}", shown, base::system_error_text(errno)));
      }
      return {};
    }
    auto moved = fsutil::rename_noreplace(source, target);
    if (!moved) return base::fail(fmt::format("couldn't rename {}: {}", shown, moved.error()));
    if (*moved == fsutil::RenameOutcome::target_exists) return base::fail(already_exists(target));
    return {};
  }

  // One atomic step that refuses an existing target; across volumes (or
  // where the rename is refused otherwise) a no-clobber copy and removal.
  auto moved = fsutil::rename_noreplace(source, target);
  if (moved && *moved == fsutil::RenameOutcome::renamed) return {};
  if (moved && *moved == fsutil::RenameOutcome::target_exists) return base::fail(already_exists(target));
  if (auto copied = copy_into_place(source, target); !copied) return copied;
  if (::unlink(source.c_str()) != 0) {
    return base::fail(fmt::format("couldn't remove {}: {}", shown, base::system_error_text(errno)));
  }
  return {};
}

RpcResult vault_move(const fs::path& root, const VaultPath& from, const VaultPath& to) {
  if (auto allowed = vault_path_policy(from); !allowed) return std::unexpected(allowed.error());
  if (auto allowed = vault_path_policy(to); !allowed) return std::unexpected(allowed.error());
  if (to.empty()) return rpc_fail(400, "a file needs a name");
  if (from == to) return base::Json(nullptr);

  auto source = resolve_vault_path(root, from);
  if (!source) return std::unexpected(source.error());
  std::string from_text = join_vault_path(from);
  struct stat source_info {};
  if (::lstat(source->c_str(), &source_info) != 0 || !S_ISREG(source_info.st_mode)) {
    return rpc_fail(404, fmt::format("no such file: {}", from_text));
  }
  auto target = resolve_vault_path(root, to);
  if (!target) return std::unexpected(target.error());

  std::string to_text = join_vault_path(to);
  bool case_only = from_text.size() == to_text.size() && base::ascii_iequals(from_text, to_text);
  struct stat target_info {};
  if (::lstat(target->c_str(), &target_info) == 0) {
    // Only the source itself, seen through another spelling on a
    // case-insensitive volume, may stand at the target.
    if (!case_only || !same_file(source_info, target_info)) {
      return rpc_fail(409, fmt::format("{} already exists", to_text));
    }
  }
  if (auto made = ensure_parent_dirs(root, to); !made) return std::unexpected(made.error());
  if (auto moved = move_vault_entry(*source, *target, case_only, from); !moved) {
    std::uint16_t status = moved.error().starts_with("already exists") ? 409 : 500;
    return rpc_fail(status, moved.error());
  }
  return base::Json(nullptr);
}

}  // namespace helper
