#include "base/sys_error.h"
#include "platform/file_events.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// While the root is gone its nearest existing ancestor is watched for what
// appears in it, and for its own disappearance.
constexpr std::uint32_t kAwaitMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A file system that keeps changing under the wait gives up after this many
// rounds of looking for the root's nearest ancestor; the next event there
// looks again.
constexpr int kAwaitRounds = 64;

std::string errno_text(int error) { return std::generic_category().message(error); }

// A real folder, not a link to one: the root is watched without following links.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

bool is_within(const fs::path& inner, const fs::path& outer) {
  auto in = inner.begin();
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    if (out->empty()) continue;  // trailing separator
    if (in == inner.end() || *in != *out) return false;
  }
  return true;
}

class InotifySource final : public FileEventSource {
 public:
  ~InotifySource() override { stop(); }

  base::Status start(const fs::path& root, FileEventSink sink, WatchOptions options) override {
    std::lock_guard lock(lifecycle_);
    if (thread_.joinable()) return base::fail(fmt::format("watch {}: already watching", root_.string()));
    std::error_code ec;
    root_ = fs::absolute(root, ec).lexically_normal();
    if (ec) return base::fail(fmt::format("watch {}: {}", root.string(), base::system_error_text(ec)));
    if (!root_.has_filename()) root_ = root_.parent_path();  // drop a trailing separator
    sink_ = std::move(sink);
    options_ = std::move(options);

    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return base::fail(fmt::format("watch {}: {}", root_.string(), errno_text(errno)));
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) {
      int error = errno;
      close_fds();
      return base::fail(fmt::format("watch {}: {}", root_.string(), errno_text(error)));
    }
    root_wd_ = ::inotify_add_watch(fd_, root_.c_str(), kWatchMask);
    if (root_wd_ < 0) {
      int error = errno;
      close_fds();
      return base::fail(fmt::format("watch {}: {}", root_.string(), errno_text(error)));
    }
    dirs_.clear();
    dirs_[root_wd_] = root_;
    await_wd_ = -1;
    // The tree as it is now; problems are delivered as the first events.
    std::vector<FileEvent> initial;
    watch_tree(root_, false, initial);
    thread_ = std::thread([this, initial = std::move(initial)]() mutable { run(std::move(initial)); });
    return {};
  }

  void stop() override {
    std::lock_guard lock(lifecycle_);
    if (thread_.joinable()) {
      std::uint64_t one = 1;
      [[maybe_unused]] ssize_t ignored = ::write(wake_fd_, &one, sizeof one);
      thread_.join();
    }
    close_fds();
  }

 private:
  void close_fds() {
    if (fd_ >= 0) ::close(fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
    fd_ = wake_fd_ = -1;
  }

  bool wanted(const fs::path& folder) const { return !options_.watch_folder || options_.watch_folder(folder); }

  void add_watch(const fs::path& folder, std::vector<FileEvent>& out) {
    int wd = ::inotify_add_watch(fd_, folder.c_str(), kWatchMask);
    if (wd < 0) {
      // Gone again already, or not a folder any more: nothing to watch.
      if (errno == ENOENT || errno == ENOTDIR) return;
      out.push_back({FileEventKind::Error, {}, false, fmt::format("watch {}: {}", folder.string(), errno_text(errno))});
      return;
    }
    // A folder moved within the tree keeps its watch; this re-points it.
    dirs_[wd] = folder;
  }

  // Watches every wanted folder below `top` (not `top` itself). With `report`,
  // everything found is reported as created: it may have appeared before its
  // folder's watch existed.
  void watch_tree(const fs::path& top, bool report, std::vector<FileEvent>& out) {
    std::vector<fs::path> pending{top};
    while (!pending.empty()) {
      fs::path folder = std::move(pending.back());
      pending.pop_back();
      std::error_code ec;
      fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& child = it->path();
        std::error_code type_ec;
        bool is_dir = it->is_directory(type_ec) && !it->is_symlink(type_ec);
        if (report) out.push_back({FileEventKind::Create, {child}, is_dir, {}});
        if (is_dir && wanted(child)) {
          add_watch(child, out);
          pending.push_back(child);
        }
      }
    }
  }

  void watch_new_folder(const fs::path& folder, std::vector<FileEvent>& out) {
    if (!wanted(folder)) return;
    add_watch(folder, out);
    watch_tree(folder, true, out);
  }

  void forget_watches_below(const fs::path& folder) {
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      if (it->first != root_wd_ && is_within(it->second, folder)) {
        ::inotify_rm_watch(fd_, it->first);
        it = dirs_.erase(it);
      } else {
        ++it;
      }
    }
  }

  bool root_gone() const { return root_wd_ < 0; }

  // The root was deleted or moved away. Its watches are dropped (a moved
  // folder would go on reporting from its new place under the old paths) and
  // the wait for its return begins.
  void report_root_removed(std::vector<FileEvent>& out) {
    if (root_gone()) return;
    out.push_back({FileEventKind::RootRemoved, {root_}, true, {}});
    for (const auto& [wd, folder] : dirs_) ::inotify_rm_watch(fd_, wd);
    dirs_.clear();
    root_wd_ = -1;
    await_return(out);
  }

  void forget_await() {
    if (await_wd_ >= 0) ::inotify_rm_watch(fd_, await_wd_);
    await_wd_ = -1;
  }

  // Watches the root again when a folder is at its path; otherwise watches
  // the nearest ancestor that exists, so that whatever brings the root back
  // (or a folder on the way to it) is seen. Looks again after arming a watch:
  // the folder may have appeared before the watch did.
  void await_return(std::vector<FileEvent>& out) {
    bool may_rearm = true;
    for (int round = 0; round < kAwaitRounds; ++round) {
      if (may_rearm && is_folder(root_)) {
        Rearm rearmed = rearm(out);
        if (rearmed == Rearm::Armed) return;
        if (rearmed == Rearm::Gone) continue;
        // Not watchable now: tried again at the ancestor's next event.
        may_rearm = false;
      }
      fs::path anchor = root_.parent_path();
      while (!is_folder(anchor) && anchor.has_relative_path()) anchor = anchor.parent_path();
      if (await_wd_ >= 0 && anchor == await_dir_) return;
      forget_await();
      int wd = ::inotify_add_watch(fd_, anchor.c_str(), kAwaitMask);
      if (wd < 0) {
        int error = errno;
        if (error == ENOENT || error == ENOTDIR) continue;  // gone again: look again
        out.push_back({FileEventKind::Error, {}, false,
                       fmt::format("watch {}: {} (the return of {} goes unnoticed)", anchor.string(),
                                   errno_text(error), root_.string())});
        return;
      }
      await_wd_ = wd;
      await_dir_ = anchor;
    }
  }

  enum class Rearm { Armed, Gone, Failed };
  // Gone: the folder went away again before its watch was in place.
  Rearm rearm(std::vector<FileEvent>& out) {
    int wd = ::inotify_add_watch(fd_, root_.c_str(), kWatchMask);
    if (wd < 0) {
      int error = errno;
      if (error == ENOENT || error == ENOTDIR) return Rearm::Gone;
      out.push_back({FileEventKind::Error, {}, false, fmt::format("watch {}: {}", root_.string(), errno_text(error))});
      return Rearm::Failed;
    }
    forget_await();
    root_wd_ = wd;
    dirs_[wd] = root_;
    out.push_back({FileEventKind::RootRestored, {root_}, true, {}});
    watch_tree(root_, false, out);
    return Rearm::Armed;
  }

  void translate(const inotify_event& ev, std::vector<FileEvent>& out, std::uint32_t& rename_cookie,
                 std::size_t& rename_index) {
    if (ev.mask & IN_Q_OVERFLOW) {
      out.push_back({FileEventKind::Rescan, {root_}, true, {}});
      // Folders created while events were lost still need their watches;
      // a root that was gone may have come back meanwhile.
      if (root_gone()) {
        await_return(out);
      } else {
        watch_tree(root_, false, out);
      }
      return;
    }
    if (root_gone() && ev.wd == await_wd_) {
      // Something appeared in the ancestor, or the ancestor itself went.
      if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) forget_await();
      await_return(out);
      return;
    }
    auto found = dirs_.find(ev.wd);
    if (found == dirs_.end()) return;  // a watch already forgotten
    const fs::path folder = found->second;
    const bool is_dir = (ev.mask & IN_ISDIR) != 0;
    const fs::path path = ev.len > 0 && ev.name[0] != '\0' ? folder / ev.name : folder;

    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
      if (ev.wd == root_wd_) {
        report_root_removed(out);
      }
      if (ev.mask & IN_IGNORED) dirs_.erase(ev.wd);
      return;
    }
    if (ev.mask & IN_CREATE) {
      out.push_back({FileEventKind::Create, {path}, is_dir, {}});
      if (is_dir) watch_new_folder(path, out);
    } else if (ev.mask & IN_DELETE) {
      out.push_back({FileEventKind::Remove, {path}, is_dir, {}});
    } else if (ev.mask & IN_MODIFY) {
      out.push_back({FileEventKind::Modify, {path}, is_dir, {}});
    } else if (ev.mask & IN_ATTRIB) {
      out.push_back({FileEventKind::Metadata, {path}, is_dir, {}});
    } else if (ev.mask & IN_MOVED_FROM) {
      if (is_dir) forget_watches_below(path);
      out.push_back({FileEventKind::Rename, {path}, is_dir, {}});
      rename_cookie = ev.cookie;
      rename_index = out.size() - 1;
    } else if (ev.mask & IN_MOVED_TO) {
      // Pair a move with its source when the two arrived together.
      if (rename_cookie != 0 && ev.cookie == rename_cookie && rename_index < out.size()) {
        out[rename_index].paths.push_back(path);
        rename_cookie = 0;
      } else {
        out.push_back({FileEventKind::Rename, {path}, is_dir, {}});
      }
      if (is_dir) watch_new_folder(path, out);
    }
  }

  void run(std::vector<FileEvent> initial) {
    if (!initial.empty()) sink_(std::move(initial));
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
    while (true) {
      int ready = ::poll(fds.data(), fds.size(), -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        std::cerr << fmt::format("velkin: {} (file watcher stopped: {})\n", root_.string(), errno_text(errno));
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;

      std::vector<FileEvent> events;
      std::uint32_t rename_cookie = 0;
      std::size_t rename_index = 0;
      while (true) {
        ssize_t got = ::read(fd_, buffer.data(), buffer.size());
        if (got < 0) {
          if (errno == EINTR) continue;
          break;  // EAGAIN: drained
        }
        if (got == 0) break;
        for (ssize_t offset = 0; offset < got;) {
          const auto* ev = reinterpret_cast<const inotify_event*>(buffer.data() + offset);
          translate(*ev, events, rename_cookie, rename_index);
          offset += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
      }
      if (!events.empty()) sink_(std::move(events));
    }
  }

  std::mutex lifecycle_;
  std::thread thread_;
  int fd_ = -1;
  int wake_fd_ = -1;
  // Owned by the reading thread once it runs.
  fs::path root_;
  FileEventSink sink_;
  WatchOptions options_;
  std::unordered_map<int, fs::path> dirs_;
  // The root's watch; -1 while the root is gone (deleted or moved away).
  int root_wd_ = -1;
  // While the root is gone: the watch on its nearest existing ancestor.
  int await_wd_ = -1;
  fs::path await_dir_;
};

}  // namespace

std::unique_ptr<FileEventSource> make_inotify_source() { return std::make_unique<InotifySource>(); }

}  // namespace platform
