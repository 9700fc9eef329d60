/*
 * Drives the native drag and drop handler with a fake pasteboard, clock and desktop, and checks
 * the events sent, the files staged and the diagnostics. DropWorld wires the fakes into one
 * DropContext; a test adjusts them and then calls handle. Hovering sends a single event. A drop
 * sends a leave event and, once its files are settled, either the authorised paths or a refusal.
 * Files come from dropped paths, from promises that answer through callbacks, or from image bytes
 * written under the temporary folder. The last two tests cover the dump of the view tree.
 */
#include "shell/native_drag_promise.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "shell/drop_staging.h"
#include "shell/drop_target_dump.h"
#include "shell/fake_desktop.h"
#include "store/import_authorizations.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::drag::DragPasteboard;
using shell::drag::DropContext;
using shell::drag::FilePromise;
using shell::DragDropEvent;
using Kind = shell::DragDropEvent::Kind;
using Lines = std::vector<std::string>;

// 2027-01-15 08:05:09 UTC.
const base::WallTime kNow = base::WallTime(std::chrono::seconds(1'800'000'309));

// Stores the callback and does not call it, so a test decides when, in which order and how often
// files arrive. The callback is empty until receive has run, and a later receive replaces it.
struct FakePromise final : FilePromise {
  explicit FakePromise(std::size_t types) : types(types) {}
  std::size_t file_type_count() override { return types; }
  void receive(const fs::path& destination, std::function<void(std::optional<fs::path>)> callback) override {
    folder = destination;
    done = std::move(callback);
  }
  std::size_t types;
  fs::path folder;
  std::function<void(std::optional<fs::path>)> done;
};

// Gives back whatever the test put in its fields. A promise drop needs its type name in both
// offered and promise_types, and the promise objects in promises.
struct FakeDragPasteboard final : DragPasteboard {
  std::vector<std::string> types() override { return offered; }
  std::vector<std::string> promise_readable_types() override { return promise_types; }
  std::vector<std::shared_ptr<FilePromise>> file_promises() override { return promises; }
  std::optional<std::string> png_data() override { return png; }
  std::optional<std::string> tiff_data() override { return tiff; }

  std::vector<std::string> offered;
  std::vector<std::string> promise_types;
  std::vector<std::shared_ptr<FilePromise>> promises;
  std::optional<std::string> png;
  std::optional<std::string> tiff;
};

// The context holds pointers into this object and lambdas that capture it, so a DropWorld has to
// stay where it was constructed.
struct DropWorld {
  base::FakeClock clock{kNow};
  testing_support::TempDir temp;
  testing_support::TempDir files;
  shell::FakeDesktop desktop;
  std::ostringstream err;
  std::map<std::string, std::string, std::less<>> env;
  FakeDragPasteboard pasteboard;
  // When false, the context returns a null pasteboard, the case of a drag whose data cannot be
  // reached.
  bool offer_pasteboard = true;
  // Counts the identifiers handed out, which makes folder names predictable: the first staged drop
  // lands in "uuid-1".
  int uuids = 0;
  DropContext context;

  DropWorld() {
    // Grants are recorded in this state object. On a desktop without it even a valid file is
    // refused, as the bare desktop below shows.
    desktop.states().add(std::make_shared<store::ImportAuthorizations>(clock));
    // Replaces the process environment, so a variable set on the machine that runs the tests
    // cannot switch the debug log on.
    context.getenv = [this](std::string_view name) -> std::optional<std::string> {
      auto found = env.find(name);
      if (found == env.end()) return std::nullopt;
      return found->second;
    };
    context.temp_dir = [this]() -> base::Result<fs::path> { return temp.path(); };
    context.clock = &clock;
    context.diagnostics = &err;
    context.new_uuid = [this] { return "uuid-" + std::to_string(++uuids); };
    context.drag_pasteboard = [this]() -> DragPasteboard* { return offer_pasteboard ? &pasteboard : nullptr; };
    // Wraps its input in a visible marker, so a test can tell converted TIFF data from PNG data
    // that was taken as it is.
    context.tiff_to_png = [](std::string_view tiff) -> std::optional<std::string> {
      return "PNG<" + std::string(tiff) + ">";
    };
  }

  // Makes a new handler from the context on each call, so changes a test makes to the context in
  // between take effect.
  void handle(Kind kind, std::vector<fs::path> paths = {}, shell::PointerPosition at = {3, 4}) {
    shell::drag::drag_drop_handler(context)(desktop, "main", DragDropEvent{kind, std::move(paths), at});
  }

  // The events sent since the last call, each "<target> <topic> <payload>".
  Lines events() {
    // The desktop keeps all its messages, so seen_ remembers how many were already returned. After
    // two events have been read, the next call starts at index 2.
    Lines lines;
    auto messages = desktop.messages();
    for (std::size_t i = seen_; i < messages.size(); ++i) {
      lines.push_back(messages[i].target + " " + messages[i].topic + " " + base::compact(messages[i].payload));
    }
    seen_ = messages.size();
    return lines;
  }

  fs::path area() const { return temp / "velkin-drops"; }

 private:
  std::size_t seen_ = 0;
};

struct NativeDrop : ::testing::Test, DropWorld {};

// The position and the count are zero wherever the pointer was. A drop sends this same event
// first, so the page ends its hover state before the result arrives.
const std::string kLeave = R"(* velkin:native-drag {"phase":"leave","x":0.0,"y":0.0,"count":0})";

// Builds the exact text of the event. The position is passed as JSON text because coordinates are
// printed as floating-point numbers, so 40 has to be written as 40.0.
std::string authorized(const std::vector<fs::path>& paths, std::string_view position = R"({"x":3.0,"y":4.0})") {
  base::OrderedJson list = base::OrderedJson::array();
  for (const auto& path : paths) list.push_back(path.string());
  return "* velkin:native-drop-authorized {\"paths\":" + base::compact(list) + ",\"position\":" +
         std::string(position) + "}";
}

std::string refused(int count) { return "* velkin:native-drop-refused {\"count\":" + std::to_string(count) + "}"; }

// Uses lstat so that a link would report its own mode and not its target's. The mask removes the
// file type and keeps the permission bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The age counts back from the fake clock's time, not from the real one. The no-follow flag
// changes the link's own time; without it, ageing a link would alter the folder it points to.
void set_age(const fs::path& path, std::chrono::seconds age) {
  auto when = std::chrono::system_clock::to_time_t(kNow - age);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST_F(NativeDrop, HoveringReportsPhasesAndCounts) {
  struct Case {
    std::string name;
    Kind kind;
    std::vector<fs::path> paths;
    std::vector<std::string> offered;
    std::vector<std::string> promise_types;
    bool pasteboard;
    std::string event;
  } cases[] = {
      {"enter with paths", Kind::Enter, {"/a", "/b"}, {}, {}, true,
       R"({"phase":"over","x":3.0,"y":4.0,"count":2})"},
      {"enter with a PNG", Kind::Enter, {}, {"text/html", "image/png"}, {}, true,
       R"({"phase":"over","x":3.0,"y":4.0,"count":1})"},
      {"enter with a TIFF", Kind::Enter, {}, {"image/tiff"}, {}, true,
       R"({"phase":"over","x":3.0,"y":4.0,"count":1})"},
      {"enter with a promise", Kind::Enter, {}, {"x-promise"}, {"x-promise"}, true,
       R"({"phase":"over","x":3.0,"y":4.0,"count":1})"},
      {"enter with text", Kind::Enter, {}, {"text/plain", "image/jpeg"}, {}, true,
       R"({"phase":"over","x":3.0,"y":4.0,"count":0})"},
      {"enter without a pasteboard", Kind::Enter, {}, {}, {}, false,
       R"({"phase":"over","x":3.0,"y":4.0,"count":0})"},
      {"over", Kind::Over, {}, {}, {}, true, R"({"phase":"over","x":3.0,"y":4.0,"count":1})"},
      {"leave", Kind::Leave, {}, {}, {}, true, R"({"phase":"leave","x":0.0,"y":0.0,"count":0})"},
  };
  // On entering with no paths, the count comes from the pasteboard: 1 for a PNG, a TIFF or a
  // promise, 0 for text or JPEG. Over reports 1 even with nothing offered, and leave resets the
  // position to zero.
  for (const auto& c : cases) {
    pasteboard.offered = c.offered;
    pasteboard.promise_types = c.promise_types;
    offer_pasteboard = c.pasteboard;
    handle(c.kind, c.paths);
    EXPECT_EQ(events(), Lines{"* velkin:native-drag " + c.event}) << c.name;
  }
  EXPECT_EQ(err.str(), "");
  // Hovering must not touch the disk; the staging area is made only for a drop that has something
  // to stage.
  EXPECT_FALSE(fs::exists(area()));
}

TEST_F(NativeDrop, ADropGrantsOnlyTheExistingRegularFiles) {
  fs::path a = files.write("a.md", "# A\n");
  fs::path b = files.write("sub/b.png", "png");
  fs::create_directories(files / "folder");
  fs::create_symlink(b, files / "link-to-b");

  // Of the four paths two are granted. The folder and the missing file are left out, and
  // "sub/../link-to-b" is resolved through the link, so the event names b itself.
  handle(Kind::Drop, {a, files / "folder", files / "sub/../link-to-b", files / "missing.md"}, {12.5, 40});
  EXPECT_EQ(events(), (Lines{kLeave, authorized({a, b}, R"({"x":12.5,"y":40.0})")}));
  EXPECT_EQ(err.str(), "");
  auto grants = desktop.states().find<store::ImportAuthorizations>();
  // Consuming the grants shows that they were really recorded under the resolved paths and not
  // just announced in the event.
  EXPECT_TRUE(grants->consume(a));
  EXPECT_TRUE(grants->consume(b));

  // Only folders: refused with the number of items offered.
  handle(Kind::Drop, {files / "folder", files / "sub"});
  // The refusal carries the number of items offered, here 2, not the number granted.
  EXPECT_EQ(events(), (Lines{kLeave, refused(2)}));
  EXPECT_EQ(err.str(), "velkin: native drop granted none of 2 dropped item(s)\n");

  // Nothing registered to grant with: refused too.
  shell::FakeDesktop bare;
  shell::drag::drag_drop_handler(context)(bare, "main", DragDropEvent{Kind::Drop, {a}, {3, 4}});
  // The two messages are the leave event and the refusal, so hovering ends even when granting is
  // impossible.
  ASSERT_EQ(bare.messages().size(), 2u);
  EXPECT_EQ(bare.messages()[1].topic, "velkin:native-drop-refused");
}

TEST_F(NativeDrop, ImageBytesAreStagedPrivatelyAndGranted) {
  struct Case {
    std::string name;
    std::vector<std::string> offered;
    std::optional<std::string> png;
    std::optional<std::string> tiff;
    std::string written;
  } cases[] = {
      {"png", {"text/uri-list", "image/png", "image/tiff"}, "PNG", "TIFF", "PNG"},
      {"tiff converted", {"image/tiff"}, std::nullopt, "TIFF", "PNG<TIFF>"},
  };
  // When both formats are offered, the PNG bytes are used untouched; the converter runs only when
  // TIFF is all there is.
  for (const auto& c : cases) {
    pasteboard.offered = c.offered;
    pasteboard.png = c.png;
    pasteboard.tiff = c.tiff;
    handle(Kind::Drop);
    // Read after the drop, when the counter already holds this drop's number. The file name
    // carries the clock's time with dots between hours, minutes and seconds.
    fs::path file = area() / ("uuid-" + std::to_string(uuids)) / "Dropped image 2027-01-15 08.05.09.png";
    EXPECT_EQ(events(), (Lines{kLeave, authorized({file})})) << c.name;
    EXPECT_EQ(testing_support::read_file(file), c.written) << c.name;
    // The area, the drop's own folder and the file are all limited to their owner.
    EXPECT_EQ(mode_of(area()), 0700u);
    EXPECT_EQ(mode_of(file.parent_path()), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
  }
  EXPECT_EQ(err.str(), "");
}

TEST_F(NativeDrop, ADropThatYieldsNoFileIsRefusedWithoutLeavingAFolder) {
  // Plain text: nothing to materialise, the staging area is not touched.
  pasteboard.offered = {"text/plain", "text/uri-list"};
  handle(Kind::Drop);
  EXPECT_EQ(events(), (Lines{kLeave, refused(0)}));
  EXPECT_FALSE(fs::exists(area()));

  // TIFF data that cannot be converted: the empty drop folder goes again.
  context.tiff_to_png = nullptr;
  pasteboard.offered = {"image/tiff"};
  pasteboard.tiff = "TIFF";
  handle(Kind::Drop);
  EXPECT_EQ(events(), (Lines{kLeave, refused(0)}));
  EXPECT_TRUE(fs::is_directory(area()));
  EXPECT_TRUE(fs::is_empty(area()));
  EXPECT_EQ(err.str(), "velkin: native drop granted none of 0 dropped item(s)\n"
                       "velkin: native drop granted none of 0 dropped item(s)\n");
}

TEST_F(NativeDrop, AnImageDropSweepsStagedEntriesOlderThanADay) {
  fs::create_directories(area() / "old-drop");
  testing_support::write_file(area() / "old-drop/Dropped image.png", "x");
  testing_support::write_file(area() / "old-file", "x");
  fs::create_directories(area() / "recent-drop");
  fs::create_symlink(files.path(), area() / "old-link");
  // The ages are set last, because creating an entry inside a folder renews that folder's
  // modification time. The limit is a day of 86,400 seconds, so 86,401 is just past it and 86,399
  // just inside.
  set_age(area() / "old-drop", 86'401s);
  set_age(area() / "old-file", 2 * 86'400s);
  set_age(area() / "old-link", 3 * 86'400s);
  set_age(area() / "recent-drop", 86'399s);

  // A drop with nothing to stage sweeps nothing.
  pasteboard.offered = {"text/plain"};
  handle(Kind::Drop);
  EXPECT_TRUE(fs::exists(area() / "old-drop"));

  pasteboard.offered = {"image/png"};
  pasteboard.png = "PNG";
  handle(Kind::Drop);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(area())) left.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  // The new drop got "uuid-1", which also shows that the text drop before it used up no
  // identifier.
  EXPECT_EQ(left, (std::vector<std::string>{"recent-drop", "uuid-1"}));
  EXPECT_TRUE(fs::is_directory(files.path())) << "a link is removed, never what it points to";
}

TEST_F(NativeDrop, AStagingAreaThatCannotBeMadeIsReportedAndRefused) {
  pasteboard.offered = {"image/png"};
  pasteboard.png = "PNG";
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string error;
  } cases[] = {
      {"a file in its place", [&] { testing_support::write_file(area(), "x"); }, "Not a directory (os error 20)"},
      {"a link in its place",
       [&] {
         fs::create_directories(files / "elsewhere");
         fs::create_symlink(files / "elsewhere", area());
       },
       "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // Clears what the previous case left. For a link, remove_all takes away the link and not its
    // target, so the folder behind it remains for the check after the loop.
    fs::remove_all(area(), ignored);
    err.str("");
    c.prepare();
    handle(Kind::Drop);
    EXPECT_EQ(events(), (Lines{kLeave, refused(0)})) << c.name;
    // The staging failure is reported with its cause, and then the drop ends like any other that
    // yielded no file, so the page still gets its refusal.
    EXPECT_EQ(err.str(), "velkin: native drop could not stage under " + area().string() + ": " + c.error +
                             "\nvelkin: native drop granted none of 0 dropped item(s)\n")
        << c.name;
  }
  // A link in place of the staging area must not lead files elsewhere, so the folder it points to
  // has to be empty.
  EXPECT_TRUE(fs::is_empty(files / "elsewhere"));

  // Without a temporary folder there is no full path to report, so the message names only
  // "velkin-drops".
  context.temp_dir = []() -> base::Result<fs::path> { return base::fail("no private folder"); };
  err.str("");
  handle(Kind::Drop);
  EXPECT_EQ(events(), (Lines{kLeave, refused(0)}));
  EXPECT_EQ(err.str(), "velkin: native drop could not stage under velkin-drops: no private folder\n"
                       "velkin: native drop granted none of 0 dropped item(s)\n");
}

TEST_F(NativeDrop, APromiseDropDeliversOnceWhenTheLastFileArrived) {
  fs::path one = files.write("one.pdf", "1");
  fs::path two = files.write("two.pdf", "2");
  fs::path three = files.write("three.pdf", "3");
  auto first = std::make_shared<FakePromise>(1);
  auto second = std::make_shared<FakePromise>(3);
  pasteboard.offered = {"x-promise", "image/png"};
  pasteboard.promise_types = {"x-promise"};
  pasteboard.promises = {first, second};
  pasteboard.png = "PNG";

  handle(Kind::Drop, {}, {5, 6});
  // Only the leave event goes out at once; the result has to wait for the callbacks.
  EXPECT_EQ(events(), Lines{kLeave});
  // Both promises are told to write into the same folder, so one drop uses one identifier however
  // many promises it carries.
  EXPECT_EQ(first->folder, area() / "uuid-1");
  EXPECT_EQ(second->folder, area() / "uuid-1");
  EXPECT_TRUE(fs::is_empty(area() / "uuid-1")) << "no image written for a promise drop";

  // Four files are expected (one, then three); errors count as arrivals.
  second->done(two);
  first->done(one);
  second->done(std::nullopt);
  EXPECT_EQ(events(), Lines{});
  second->done(three);
  EXPECT_EQ(events(), (Lines{authorized({two, one, three}, R"({"x":5.0,"y":6.0})")}));
  // A fifth callback comes after delivery and must not cause a second event.
  second->done(files / "one.pdf");
  EXPECT_EQ(events(), Lines{});

  // Every file failed: refused with the expected count.
  handle(Kind::Drop);
  events();
  for (int i = 0; i < 3; ++i) second->done(std::nullopt);
  first->done(std::nullopt);
  EXPECT_EQ(events(), Lines{refused(4)});

  // Fewer callbacks than expected: nothing is delivered.
  handle(Kind::Drop);
  events();
  // Two of the four expected answers arrive, so the drop stays open and neither a grant nor a
  // refusal is sent.
  first->done(one);
  second->done(two);
  EXPECT_EQ(events(), Lines{});
}

TEST_F(NativeDrop, TheDebugLogIsWrittenOnlyWhenTheVariableIsExactlyOne) {
  fs::path log = temp / "velkin-drops-debug.log";
  // Near misses such as "01", "true" or a padded 1 leave the log off. The refusal line still
  // appears on the diagnostics stream, because it does not depend on the variable.
  for (const char* value : {"0", "01", "yes", " 1", "1 ", "true", ""}) {
    env["VELKIN_DEBUG_DROPS"] = value;
    handle(Kind::Enter, {"/a"});
    handle(Kind::Drop);
    EXPECT_EQ(err.str(), "velkin: native drop granted none of 0 dropped item(s)\n") << value;
    EXPECT_FALSE(fs::exists(log)) << value;
    err.str("");
  }

  env["VELKIN_DEBUG_DROPS"] = "1";
  pasteboard.offered = {"image/png"};
  pasteboard.png = "PNG";
  handle(Kind::Enter, {"/a"});
  // Hover movement leaves no line in the log, which is why the expected messages go from enter
  // straight to leave.
  handle(Kind::Over);
  handle(Kind::Leave);
  handle(Kind::Drop, {}, {7, 8.5});
  fs::path image = area() / "uuid-1/Dropped image 2027-01-15 08.05.09.png";
  // The last line says offered=1 although the drop had no paths: the staged image counts as the
  // offered item.
  const Lines messages = {
      "drag enter, 1 path(s)",
      "drag leave",
      "drop event, 0 path(s)",
      "drop with 0 file path(s)",
      R"(drop pasteboard types ["image/png"] → ImageBytes)",
      "drop promise types readable here []",
      "drop wrote pasteboard image bytes → " + image.string(),
      "drop delivery: offered=1 granted=1 position=7,8.5",
  };
  std::string expected_log;
  std::string expected_err;
  for (const auto& message : messages) {
    // The log and the stream carry the same messages; only the log puts the clock's time in
    // seconds in front.
    expected_log += "1800000309 velkin: " + message + "\n";
    expected_err += "velkin: " + message + "\n";
  }
  EXPECT_EQ(testing_support::read_file(log), expected_log);
  EXPECT_EQ(err.str(), expected_err);
  EXPECT_EQ(mode_of(log), 0600u);

  // A link in the log's place is not followed.
  fs::remove(log);
  fs::path target = files.write("target.txt", "");
  fs::create_symlink(target, log);
  handle(Kind::Leave);
  EXPECT_EQ(testing_support::read_file(target), "");
}

TEST(DropTargetDump, DescribesTheViewTreeAndTheWindows) {
  shell::drag::DropTargetSnapshot snapshot;
  shell::drag::ViewNode view{"WebKitWebView", 980, 640, {"text/uri-list", "image/png"}, {}};
  // Three nested levels show that the indent grows by two spaces per level and that each line
  // counts only the node's own drag types.
  view.children.push_back({"Inner", 10, 20, {}, {{"Leaf", 1, 2, {"a"}, {}}}});
  snapshot.view = view;
  snapshot.windows.push_back({"GtkApplicationWindow", "velkin", 980, 640, 310, 180, "normal", true, 1, false,
                              "WebKitWebView", 2});
  snapshot.windows.push_back({"GtkApplicationWindow", "velkin chat", 420, 680, 0, 0, "above", false, 0.5, true,
                              "WebKitWebView", 0});
  EXPECT_EQ(shell::drag::describe_view_tree(snapshot),
            "native view tree (class, drag types):\n"
            "WebKitWebView 980x640 drag types (2): [\"text/uri-list\", \"image/png\"]\n"
            "  Inner 10x20 drag types (0): []\n"
            "    Leaf 1x2 drag types (1): [\"a\"]\n"
            "windows (class, title, frame, level, visible, alpha, ignoresMouse, content drag types):\n"
            "  GtkApplicationWindow \"velkin\" 980x640@310,180 level=normal visible=true alpha=1.00 "
            "ignoresMouse=false content=WebKitWebView types=2\n"
            "  GtkApplicationWindow \"velkin chat\" 420x680@0,0 level=above visible=false alpha=0.50 "
            "ignoresMouse=true content=WebKitWebView types=0");
  // Without a view the result is a single line that names the label, and the list of windows is
  // left out too.
  EXPECT_EQ(shell::drag::describe_view_tree({std::nullopt, "main", {}}), "dump: no web view: main");
}

TEST_F(NativeDrop, TheDumpWaitsOnItsOwnThreadThenRunsOnTheMainLoop) {
  std::vector<std::function<void()>> threads;
  // Keeps the thread's task so the test can run it by hand, which lets it look at the state
  // before, between and after the steps.
  context.start_thread = [&](std::function<void()> task) { threads.push_back(std::move(task)); };
  int snapshots = 0;
  shell::drag::dump_drop_targets(
      desktop,
      [&] {
        ++snapshots;
        return shell::drag::DropTargetSnapshot{std::nullopt, "main", {}};
      },
      context);
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_EQ(desktop.pending_tasks(), 0u);
  // The wait runs on the fake clock, so it moves the time forward by four seconds without really
  // blocking. Only then is the snapshot queued for the main loop.
  threads[0]();
  EXPECT_EQ(clock.wall_now(), kNow + 4s);
  EXPECT_EQ(snapshots, 0) << "the snapshot is taken on the main loop";
  EXPECT_EQ(desktop.run_pending(), 1u);
  EXPECT_EQ(snapshots, 1);
  EXPECT_EQ(err.str(), "velkin: dump: no web view: main\n");
  // The stamp is the start time 1800000309 plus the four seconds waited. The log is written
  // although the debug variable is not set in this test, so the dump does not depend on it.
  EXPECT_EQ(testing_support::read_file(temp / "velkin-drops-debug.log"),
            "1800000313 velkin: dump: no web view: main\n");
}

}  // namespace
