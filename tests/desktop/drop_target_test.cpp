// Drops and the clipboard on a real X display (a private Xvfb, x_drag.h), in
// this process: a GTK drag source of the test's own is dragged onto a web
// view with the pointer moved by xdotool (XTest), so the drag travels the
// X11 drag-and-drop protocol as one from a file manager would. Skipped
// without Xvfb or xdotool.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "desktop/clipboard_files.h"
#include "desktop/drop_target.h"
#include "desktop/png_conversion.h"
#include "shell/fake_desktop.h"
#include "shell/native_drag_promise.h"
#include "shell/pasteboard.h"
#include "store/import_authorizations.h"
#include "support/temp_dir.h"
#include "x_drag.h"

namespace drop_target_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = shell::DragDropEvent::Kind;

using desktop_test::DragSource;
using desktop_test::pump_for;
using desktop_test::pump_until;

// Fixture for both suites that need an X display. An empty name from private_display() means there
// is nothing to run on, and GTEST_SKIP in SetUp keeps the test body from running at all.
class GtkDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (desktop_test::private_display().empty()) GTEST_SKIP() << "Xvfb or xdotool missing";
  }
};

// One call of the drop handler, copied into owned values so that a test can still compare it after
// the call has returned. The types and png come from the drag pasteboard as it stood during that
// call; png stays unset when there is no pasteboard or it has no image.
struct Seen {
  std::string label;
  Kind kind;
  std::vector<std::string> paths;
  shell::PointerPosition position;
  std::vector<std::string> types;
  std::optional<std::string> png;
};

// Joins a real GTK window and web view to the real drag_drop_handler, with a fake desktop as the
// receiving end. A test starts a drag, pumps the main loop until the awaited event is in seen_,
// then compares the recorded events with the last message the handler sent through desktop_.
class DropTarget : public GtkDisplay {
 protected:
  void SetUp() override {
    GtkDisplay::SetUp();
    // GTEST_SKIP only returns from the base SetUp, so without this check the GTK calls below would
    // run with no display.
    if (IsSkipped()) return;
    desktop_.states().add(std::make_shared<store::ImportAuthorizations>());
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_move(GTK_WINDOW(window_), 400, 40);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 400);
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    webkit_web_view_load_html(view_, "<html><body><p>drop here</p></body></html>", nullptr);
    gtk_widget_show_all(window_);

    targets_ = std::make_unique<desktop::DropTargets>(desktop_);
    context_.temp_dir = [this]() -> base::Result<fs::path> { return temp_.path(); };
    // Looks targets_ up at each call instead of keeping a pasteboard pointer, so the handler gets
    // the pasteboard of the drag then under way.
    context_.drag_pasteboard = [this] { return targets_->drag_pasteboard(); };
    context_.diagnostics = &err_;
    auto handle = shell::drag::drag_drop_handler(context_);
    targets_->set_handler([this, handle](shell::Desktop& desktop, std::string_view label,
                                         const shell::DragDropEvent& event) {
      // The event is recorded before the real handler runs, so seen_ shows what DropTargets
      // delivered, apart from anything the handler does with it.
      Seen seen{std::string(label), event.kind, {}, event.position, {}, {}};
      for (const auto& path : event.paths) seen.paths.push_back(path.string());
      if (auto* pasteboard = targets_->drag_pasteboard()) {
        seen.types = pasteboard->types();
        seen.png = pasteboard->png_data();
      }
      seen_.push_back(std::move(seen));
      handle(desktop, label, event);
    });
    // The handler is already set at this point, so no event from the view can arrive without one.
    targets_->attach(view_, "main");
    // drag() needs the view's GdkWindow and its place on the screen, so the tests wait until the
    // view is mapped, and then a little longer for things to settle.
    ASSERT_TRUE(pump_until([this] { return gtk_widget_get_mapped(GTK_WIDGET(view_)); }));
    pump_for(300ms);
  }
  void TearDown() override {
    // The targets go while the view they are attached to still exists. TearDown also runs after a
    // skipped SetUp, when window_ is still null, hence the check below.
    targets_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  // Drags from the source onto the view at (x, y), dropping there unless
  // `back`.
  void drag(DragSource& source, int x, int y, bool back = false) {
    // xdotool moves the pointer in screen coordinates, so the view's origin is added. With an
    // origin of (400, 40), a drop at (120, 90) in the view goes to (520, 130) on the screen.
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view_)), &ox, &oy);
    desktop_test::drag_to(source, ox + x, oy + y, back);
  }

  // The kinds in order of arrival, with runs of the same kind folded into one. The number of Over
  // events depends on pointer motion and timing, so Enter, Over, Over, Over, Drop becomes Enter,
  // Over, Drop and compares reliably.
  std::vector<Kind> kinds() const {
    std::vector<Kind> kinds;
    for (const auto& seen : seen_) {
      if (kinds.empty() || kinds.back() != seen.kind) kinds.push_back(seen.kind);
    }
    return kinds;
  }

  // Null when nothing was sent. The pointer leads into messages_, which the next call overwrites,
  // so use it before calling again.
  const commands::RecordingHost::Message* last_message() const {
    messages_ = desktop_.messages();
    return messages_.empty() ? nullptr : &messages_.back();
  }

  // Declared before targets_, which is constructed with it: members are destroyed in reverse
  // order, so the desktop outlives the targets.
  shell::FakeDesktop desktop_;
  // The handler's temporary directory, where dropped image bytes are staged. It is kept apart from
  // files_, which holds the files a test offers.
  testing_support::TempDir temp_;
  testing_support::TempDir files_;
  std::ostringstream err_;
  shell::drag::DropContext context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<desktop::DropTargets> targets_;
  std::vector<Seen> seen_;
  mutable std::vector<commands::RecordingHost::Message> messages_;
};

// Needs an absolute path, since g_filename_to_uri returns null for a relative one. Special
// characters are percent-encoded, so "a note.md" ends in "a%20note.md". The text is copied before
// the GLib string is freed.
std::string file_uri(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string text = uri;
  g_free(uri);
  return text;
}

TEST_F(DropTarget, FilesDroppedOnTheViewAreEnteredDroppedAndGranted) {
  // The space in the name makes the path pass through percent-encoding and back.
  fs::path a = files_.write("a note.md", "# A\n");
  fs::path b = files_.write("b.pdf", "pdf");
  fs::create_directories(files_ / "folder");
  DragSource source({"text/uri-list"});
  source.offer = [&](GtkSelectionData* data) {
    std::string a_uri = file_uri(a), b_uri = file_uri(b), folder_uri = file_uri(files_ / "folder");
    gchar* uris[] = {a_uri.data(), folder_uri.data(), b_uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
  };
  drag(source, 120, 90);
  ASSERT_TRUE(pump_until([&] { return !seen_.empty() && seen_.back().kind == Kind::Drop; }, 5s))
      << "events seen: " << seen_.size();

  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Enter, Kind::Over, Kind::Drop}));
  // The events carry all three paths in the order offered, folder included; the folder drops out
  // only in the authorized message checked below, which lists a and b.
  std::vector<std::string> offered = {a.string(), (files_ / "folder").string(), b.string()};
  EXPECT_EQ(seen_.front().paths, offered);
  EXPECT_EQ(seen_.back().paths, offered);
  EXPECT_EQ(seen_.back().label, "main");
  EXPECT_EQ(seen_.back().position.x, 120);
  EXPECT_EQ(seen_.back().position.y, 90);
  const auto* last = last_message();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->topic, "velkin:native-drop-authorized");
  EXPECT_EQ(base::compact(last->payload),
            base::compact(base::OrderedJson{{"paths", {a.string(), b.string()}},
                                            {"position", {{"x", 120.0}, {"y", 90.0}}}}));
}

TEST_F(DropTarget, ADragThatGoesBackLeavesWithoutDropping) {
  fs::path a = files_.write("a.md", "a");
  DragSource source({"text/uri-list"});
  source.offer = [&](GtkSelectionData* data) {
    std::string uri = file_uri(a);
    gchar* uris[] = {uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
  };
  drag(source, 200, 200, /*back=*/true);
  ASSERT_TRUE(pump_until([&] { return !seen_.empty() && seen_.back().kind == Kind::Leave; }, 5s));
  // Leaves time for a late Drop to show up, which would then appear in kinds() after Leave.
  pump_for(300ms);
  EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::Enter, Kind::Over, Kind::Leave}));
  EXPECT_EQ(seen_.front().paths, std::vector<std::string>{a.string()});
  const auto* last = last_message();
  ASSERT_NE(last, nullptr);
  // Leaving reports position and count as zero, although the drag had been at (200, 200) with one
  // file.
  EXPECT_EQ(base::compact(last->payload), R"({"phase":"leave","x":0.0,"y":0.0,"count":0})");
}

TEST_F(DropTarget, AnImageWithoutFilesIsDroppedAsBytesAndStaged) {
  DragSource source({"text/uri-list", "image/png"});
  source.offer = [&](GtkSelectionData* data) {
    // The source offers two targets and is asked for each separately, so the answer depends on the
    // requested one: a web address for the URI list, which yields no file path, and eight raw
    // bytes for the image.
    gchar* name = gdk_atom_name(gtk_selection_data_get_target(data));
    std::string target = name;
    g_free(name);
    if (target == "text/uri-list") {
      gchar* uris[] = {const_cast<gchar*>("https://example.com/picture.png"), nullptr};
      gtk_selection_data_set_uris(data, uris);
    } else {
      gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                             reinterpret_cast<const guchar*>("PNGBYTES"), 8);
    }
  };
  drag(source, 50, 60);
  ASSERT_TRUE(pump_until([&] { return !seen_.empty() && seen_.back().kind == Kind::Drop; }, 5s))
      << "events seen: " << seen_.size() << " last " << (seen_.empty() ? -1 : static_cast<int>(seen_.back().kind));
  EXPECT_TRUE(seen_.front().paths.empty());
  EXPECT_TRUE(seen_.back().paths.empty());
  EXPECT_EQ(seen_.back().types, (std::vector<std::string>{"text/uri-list", "image/png"}));
  EXPECT_EQ(seen_.back().png, "PNGBYTES");
  const auto* last = last_message();
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->topic, "velkin:native-drop-authorized");
  fs::path staged = last->payload["paths"][0].get<std::string>();
  // The staged file lies two levels below the temporary directory's velkin-drops, in a folder of
  // its own between the two.
  EXPECT_EQ(staged.parent_path().parent_path(), temp_ / "velkin-drops");
  EXPECT_EQ(testing_support::read_file(staged), "PNGBYTES");
}

TEST_F(DropTarget, OtherDragsAreLeftToTheWebView) {
  DragSource source({"text/plain"});
  source.offer = [](GtkSelectionData* data) { gtk_selection_data_set_text(data, "hello", -1); };
  drag(source, 120, 90);
  // There is no event to wait for when nothing should happen, so the test pumps for a fixed time
  // and then checks that neither an event nor a message came.
  pump_for(500ms);
  EXPECT_TRUE(seen_.empty());
  EXPECT_TRUE(desktop_.messages().empty());
}

TEST(PngConversion, TiffBecomesPng) {
  // A plain RGB picture without alpha, 8 bits per sample, 3 pixels wide and 2 high.
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  gchar* tiff = nullptr;
  gsize size = 0;
  bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &tiff, &size, "tiff", nullptr, nullptr);
  g_object_unref(pixbuf);
  // Whether GdkPixbuf can write TIFF depends on the installation, so a failed save skips the test
  // instead of failing it.
  if (!saved) GTEST_SKIP() << "no TIFF support in GdkPixbuf";
  auto png = desktop::tiff_to_png(std::string_view(tiff, size));
  g_free(tiff);
  ASSERT_TRUE(png);
  // The first eight bytes of every PNG file are this fixed signature. Input that is no image must
  // give an empty result.
  EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_FALSE(desktop::tiff_to_png("not an image"));
}

class Clipboard : public GtkDisplay {};

// Puts the given texts on the clipboard, one per target.
void set_clipboard(GtkClipboard* clipboard, std::vector<std::pair<std::string, std::string>> offers) {
  // Lives on the heap because GTK asks for the data long after set_clipboard has returned. The
  // entries point into the strings of offers, so offers must not change once they are built. The
  // clear callback deletes it when the contents are replaced.
  struct Offer {
    std::vector<std::pair<std::string, std::string>> offers;
    std::vector<GtkTargetEntry> entries;
  };
  auto* offer = new Offer{std::move(offers), {}};
  for (std::size_t i = 0; i < offer->offers.size(); ++i) {
    // The index serves as the target's info number, by which the data callback finds its text:
    // with two offers, info 1 returns the second one's.
    offer->entries.push_back({const_cast<char*>(offer->offers[i].first.c_str()), 0, static_cast<guint>(i)});
  }
  gtk_clipboard_set_with_data(
      clipboard, offer->entries.data(), static_cast<guint>(offer->entries.size()),
      [](GtkClipboard*, GtkSelectionData* data, guint info, gpointer self) {
        const std::string& text = static_cast<Offer*>(self)->offers[info].second;
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(text.data()), static_cast<gint>(text.size()));
      },
      [](GtkClipboard*, gpointer self) { delete static_cast<Offer*>(self); }, offer);
}

TEST_F(Clipboard, CopiedFilesAreReadFromAnyThreadAndEachCopyCounts) {
  testing_support::TempDir files;
  fs::path a = files.write("a.md", "a");
  fs::path b = files.write("b c.md", "b");
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  desktop::ClipboardFiles reader(clipboard);
  // Read on the main thread, as a command run there would (the main loop
  // owns the main context while it runs).
  auto on_main = [&](auto read) {
    g_main_context_acquire(nullptr);
    auto answer = read();
    g_main_context_release(nullptr);
    return answer;
  };
  // Read off the main thread, the way the command thread reads it.
  auto off_main = [&](auto read) {
    // The clipboard's owner is this same process, whose callbacks run in the main loop. This
    // thread therefore keeps pumping while the other one reads; calling get() at once would leave
    // the request unanswered.
    auto answer = std::async(std::launch::async, read);
    pump_until([&] { return answer.wait_for(0ms) == std::future_status::ready; });
    return answer.get();
  };
  auto copy = [&](std::vector<std::pair<std::string, std::string>> offers) {
    // The count is taken before the copy so that the wait cannot miss the owner change, and the
    // reader does not go on to see the previous contents.
    std::uint64_t before = reader.change_count();
    set_clipboard(clipboard, std::move(offers));
    EXPECT_TRUE(pump_until([&] { return reader.change_count() > before; }, 5s)) << "no owner change";
  };

  // The two targets disagree on purpose: the GNOME one, a "copy" line followed by one URI per
  // line, names both files, the URI list only b. Getting both back shows that the GNOME target
  // wins.
  copy({{"x-special/gnome-copied-files", "copy\n" + file_uri(a) + "\n" + file_uri(b)},
        {"text/uri-list", file_uri(b) + "\r\n"}});
  std::vector<std::string> both = {a.string(), b.string()};
  EXPECT_EQ(off_main([&] { return reader.file_paths(); }), both);
  EXPECT_TRUE(off_main([&] { return reader.has_file_urls(); }));
  EXPECT_EQ(on_main([&] { return reader.file_paths(); }), both);

  // Through the command's logic: once per copy.
  shell::pasteboard::PasteboardGrants gate;
  store::ImportAuthorizations grants;
  auto paste = [&] { return shell::pasteboard::clipboard_file_paths(reader, gate, grants); };
  EXPECT_EQ(off_main(paste), both);
  // The clipboard is unchanged since the first paste, so the same gate hands out nothing the
  // second time. The direct reads before it did not use up the copy, and the next copy opens the
  // gate again.
  EXPECT_EQ(off_main(paste), std::vector<std::string>{});

  // A mixed list: the web address is passed over and only the file comes back.
  copy({{"text/uri-list", "https://example.com/\r\n" + file_uri(a) + "\r\n"}});
  EXPECT_TRUE(off_main([&] { return reader.has_file_urls(); }));
  EXPECT_EQ(on_main(paste), std::vector<std::string>{a.string()});

  // With web addresses alone, a URI list on offer does not count as files.
  copy({{"text/uri-list", "https://example.com/\r\n"}, {"text/plain", "https://example.com/"}});
  EXPECT_FALSE(off_main([&] { return reader.has_file_urls(); }));
  EXPECT_EQ(off_main([&] { return reader.file_paths(); }), std::vector<std::string>{});

  std::uint64_t before = reader.change_count();
  gtk_clipboard_set_text(clipboard, "just text", -1);
  EXPECT_TRUE(pump_until([&] { return reader.change_count() > before; }, 5s));
  EXPECT_FALSE(on_main([&] { return reader.has_file_urls(); }));
}

}  // namespace drop_target_test
