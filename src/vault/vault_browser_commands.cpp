#include "base/sys_error.h"
#include "vault/vault_browser_commands.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/unicode.h"
#include "platform/path_ops.h"

namespace vault::browser {
namespace fs = std::filesystem;

namespace {

using Guard = base::PoisonMutex<VaultBrowserState::Session>::Guard;

// The lock with an open session, or the sentence for why there is none.
base::Result<Guard> open_session(VaultBrowserState& state) {
  auto guard = state.lock();
  if (!guard) return base::fail(guard.error());
  if (!**guard) return base::fail(kNotOpen);
  return guard;
}

// Grants `folder` after the select checks, then closes the session. The lock
// is held across the grant so no other command can slip in between the
// check and the close.
base::Result<std::string> grant_and_close(VaultBrowserState& state, Guard& guard, const fs::path& folder,
                                          vault::FolderAuthorizations& grants) {
  auto reason = select_disabled_reason(**guard, folder, state.places());
  if (!reason) return base::fail(reason.error());
  if (*reason) return base::fail(**reason);
  auto granted = grants.authorize(folder);
  if (!granted) return base::fail(granted.error());
  guard->reset();
  return path_text(*granted);
}

// Creates `name` inside `parent` with the default permissions (0777 before
// the file-mode mask); an existing folder of that name is taken as it is.
base::Status make_child_folder(const fs::path& parent, const std::string& name) {
  // Without a trailing "/", which would make lstat follow a link.
  std::string_view component = name;
  while (component.size() > 1 && component.back() == '/') component.remove_suffix(1);
  fs::path target = parent / fs::path(std::string(component));
  const platform::files::Errno err = platform::files::make_folder(target, 0777);
  if (err == 0) return {};
  if (err == EEXIST) {
    if (auto own = platform::files::stat_no_follow(target)) {
      if (S_ISDIR(own->mode)) return {};
      // A link is not entered here either: it could lead to a hidden or
      // private folder that the browser would never open by name.
      if (S_ISLNK(own->mode)) return base::fail(kNotAccessibleFolder);
    }
    return base::fail(fmt::format("A file named \"{}\" is already here. Choose another folder name.", name));
  }
  if (err == EACCES || err == EPERM) {
    return base::fail("Velkin can't create a folder here. Choose a folder you can write to.");
  }
  return base::fail(fmt::format("Velkin couldn't create \"{}\". Try another name or location.", name));
}

}  // namespace

base::Result<VaultBrowserView> vault_browser_start(VaultBrowserState& state, const StartArgs& args) {
  vault::PrivilegedPlaces places = state.places();
  if (!places.home) return base::fail("unknown path");
  std::error_code ec;
  fs::path home = platform::files::canonical(*places.home, ec);
  if (ec) return base::fail(fmt::format("Open Home {}: {}", path_text(*places.home), base::system_error_text(ec)));
  VaultBrowserSession session{home, home, args.require_empty};
  // The first view is built before the lock is taken; when it fails the
  // earlier session, if any, stays as it was.
  auto view = list_directories_at(session, places);
  if (!view) return view;
  auto guard = state.lock();
  if (!guard) return base::fail(guard.error());
  **guard = std::move(session);
  return view;
}

base::Result<VaultBrowserView> vault_browser_open_child(VaultBrowserState& state, const NameArgs& args) {
  auto guard = open_session(state);
  if (!guard) return base::fail(guard.error());
  VaultBrowserSession& session = ***guard;
  auto child = resolve_child(session, args.name);
  if (!child) return base::fail(child.error());
  session.current = std::move(*child);
  return list_directories_at(session, state.places());
}

base::Result<VaultBrowserView> vault_browser_go_back(VaultBrowserState& state) {
  auto guard = open_session(state);
  if (!guard) return base::fail(guard.error());
  VaultBrowserSession& session = ***guard;
  if (!same_folder(session.current, session.home)) {
    fs::path parent = session.current.parent_path();
    std::error_code ec;
    bool usable = platform::files::exists(parent, ec) && vault::path_is_within(parent, session.home);
    session.current = usable ? parent : session.home;
  }
  return list_directories_at(session, state.places());
}

base::Result<VaultBrowserView> vault_browser_refresh(VaultBrowserState& state) {
  auto guard = open_session(state);
  if (!guard) return base::fail(guard.error());
  return list_directories_at(***guard, state.places());
}

base::Result<VaultBrowserView> vault_browser_create_folder(VaultBrowserState& state, const NameArgs& args) {
  std::string name(base::trim(args.name));
  auto valid = validate_child_name(name);
  if (!valid) return base::fail(valid.error());

  auto guard = open_session(state);
  if (!guard) return base::fail(guard.error());
  VaultBrowserSession& session = ***guard;
  if (auto made = make_child_folder(session.current, name); !made) return base::fail(made.error());

  std::error_code ec;
  fs::path canonical = platform::files::canonical(session.current / name, ec);
  if (ec) return base::fail(fmt::format("Velkin couldn't open \"{}\".", name));
  // A folder just created stays on disk even when it is refused here.
  if (!vault::path_is_within(canonical, session.home) || same_folder(canonical, session.home)) {
    return base::fail(kOutsideHome);
  }
  session.current = std::move(canonical);
  return list_directories_at(session, state.places());
}

base::Result<std::string> vault_browser_select(VaultBrowserState& state, vault::FolderAuthorizations& grants) {
  auto guard = open_session(state);
  if (!guard) return base::fail(guard.error());
  fs::path current = (**guard)->current;
  return grant_and_close(state, *guard, current, grants);
}

base::Result<std::string> vault_browser_select_child(VaultBrowserState& state, vault::FolderAuthorizations& grants,
                                                     const NameArgs& args) {
  auto guard = open_session(state);
  if (!guard) return base::fail(guard.error());
  auto child = resolve_child(***guard, args.name);
  if (!child) return base::fail(child.error());
  return grant_and_close(state, *guard, *child, grants);
}

base::Status vault_browser_cancel(VaultBrowserState& state) {
  auto guard = state.lock();
  if (!guard) return base::fail(guard.error());
  (*guard)->reset();
  return {};
}

base::Status vault_browser_reveal(VaultBrowserState& state, platform::Launcher& launcher) {
  fs::path current;
  {
    auto guard = open_session(state);
    if (!guard) return base::fail(guard.error());
    current = (**guard)->current;
  }
  // The file manager is started after the lock is released.
  if (auto opened = launcher.open_path(current); !opened) {
    return base::fail(fmt::format("Open the file manager: {}", opened.error()));
  }
  return {};
}

}  // namespace vault::browser
