/*
 * Reads the files offered on the clipboard in two steps: first the list of targets its owner
 * offers, then the bytes of one target, which the URI list parsers turn into paths. Each step has
 * two routes: on the main thread it blocks in GTK's own wait call, elsewhere it posts an
 * asynchronous request and sleeps on an Answer that the GTK callback fills. The two steps are
 * separate requests, so the owner may change between them; a target that was listed can still
 * yield nothing. A signal handler counts owner changes independently of the reads.
 */
#include "desktop/clipboard_files.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "desktop/main_loop.h"
#include "desktop/uri_list.h"

namespace desktop {

namespace {

constexpr const char* kCopiedFiles = "x-special/gnome-copied-files";
constexpr const char* kUriList = "text/uri-list";

// One answer of the main loop, waited for by another thread.
template <class T>
struct Answer {
  // Guards `done` and `value`, which the main loop writes and the waiting thread reads.
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  T value{};

  void give(T answer) {
    {
      std::lock_guard lock(mutex);
      value = std::move(answer);
      done = true;
    }
    arrived.notify_all();
  }
  T wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    // Testing `done` covers an answer given before the wait began as well as spurious wakeups. On
    // timeout the caller gets an empty T, the same as for an empty answer.
    if (!arrived.wait_for(lock, limit, [this] { return done; })) return T{};
    return value;
  }
};

std::vector<std::string> names_of(GdkAtom* atoms, gint count) {
  std::vector<std::string> names;
  for (gint i = 0; i < count; ++i) {
    gchar* name = gdk_atom_name(atoms[i]);
    if (name != nullptr) names.emplace_back(name);
    g_free(name);
  }
  return names;
}

std::optional<std::string> bytes_of(GtkSelectionData* selection) {
  if (selection == nullptr) return std::nullopt;
  gint length = 0;
  const guchar* bytes = gtk_selection_data_get_data_with_length(selection, &length);
  // GTK reports a failed conversion as a negative length; zero bytes of real data still count as
  // an answer, an empty string.
  if (bytes == nullptr || length < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

bool offers(const std::vector<std::string>& targets, const char* target) {
  return std::find(targets.begin(), targets.end(), target) != targets.end();
}

}  // namespace

ClipboardFiles::ClipboardFiles(GtkClipboard* clipboard, std::chrono::milliseconds limit)
    : clipboard_(clipboard != nullptr ? clipboard : gtk_clipboard_get(GDK_SELECTION_CLIPBOARD)), limit_(limit) {
  owner_change_ = g_signal_connect(clipboard_, "owner-change",
                                   G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer self) {
                                     ++static_cast<ClipboardFiles*>(self)->changes_;
                                   }),
                                   this);
}

// The handler holds a bare `this` and the clipboard can outlive this object, so it must be
// disconnected here.
ClipboardFiles::~ClipboardFiles() { g_signal_handler_disconnect(clipboard_, owner_change_); }

std::vector<std::string> ClipboardFiles::targets() {
  if (on_main_thread()) {
    GdkAtom* atoms = nullptr;
    gint count = 0;
    if (!gtk_clipboard_wait_for_targets(clipboard_, &atoms, &count)) return {};
    std::vector<std::string> names = names_of(atoms, count);
    g_free(atoms);
    return names;
  }
  using Targets = Answer<std::vector<std::string>>;
  auto answer = std::make_shared<Targets>();
  // Captures the clipboard and the shared answer, not `this`: after a timeout the task or its
  // callback may still run, and must find its Answer alive.
  post_to_main([clipboard = clipboard_, answer] {
    gtk_clipboard_request_targets(
        clipboard,
        [](GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
          std::unique_ptr<std::shared_ptr<Targets>> box(static_cast<std::shared_ptr<Targets>*>(data));
          (*box)->give(names_of(atoms, atoms != nullptr ? count : 0));
        },
        new std::shared_ptr<Targets>(answer));
  });
  return answer->wait(limit_);
}

std::optional<std::string> ClipboardFiles::contents(const char* target) {
  GdkAtom atom = gdk_atom_intern_static_string(target);
  if (on_main_thread()) {
    GtkSelectionData* selection = gtk_clipboard_wait_for_contents(clipboard_, atom);
    std::optional<std::string> bytes = bytes_of(selection);
    // The waiting call hands over ownership of the selection; in the callback below it stays GTK's
    // and is only copied from.
    if (selection != nullptr) gtk_selection_data_free(selection);
    return bytes;
  }
  using Contents = Answer<std::optional<std::string>>;
  auto answer = std::make_shared<Contents>();
  post_to_main([clipboard = clipboard_, atom, answer] {
    gtk_clipboard_request_contents(
        clipboard, atom,
        [](GtkClipboard*, GtkSelectionData* selection, gpointer data) {
          std::unique_ptr<std::shared_ptr<Contents>> box(static_cast<std::shared_ptr<Contents>*>(data));
          (*box)->give(bytes_of(selection));
        },
        new std::shared_ptr<Contents>(answer));
  });
  return answer->wait(limit_);
}

bool ClipboardFiles::has_file_urls() {
  std::vector<std::string> offered = targets();
  if (offers(offered, kCopiedFiles)) return true;
  // A URI list may hold only links: it counts when it names a local file.
  if (!offers(offered, kUriList)) return false;
  auto list = contents(kUriList);
  return list && !file_paths_from_uri_list(*list).empty();
}

// Off the main thread this can make three waits in turn, so nearly 6 seconds with the default
// limit of 2000 ms.
std::vector<std::string> ClipboardFiles::file_paths() {
  std::vector<std::string> offered = targets();
  if (offers(offered, kCopiedFiles)) {
    if (auto copied = contents(kCopiedFiles)) {
      std::vector<std::string> paths = file_paths_from_copied_files(*copied);
      // An unreadable or pathless list falls through to the URI list, if that is offered too.
      if (!paths.empty()) return paths;
    }
  }
  if (offers(offered, kUriList)) {
    if (auto list = contents(kUriList)) return file_paths_from_uri_list(*list);
  }
  return {};
}

}  // namespace desktop
