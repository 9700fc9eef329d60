// The themed note PDF through a stand-in `bun`: a small shell program found
// where the real one is looked for ($HOME/.bun/bin/bun) that notes how it was
// started and then runs the "script" as shell code, so each case's script
// says what the renderer does — writes a PDF, fails, hangs, writes garbage
// or nothing. Whatever goes wrong, the export is the plain copy and one line
// on standard error says why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "brief/brief_palette.h"
#include "brief/brief_routines.h"
#include "brief/brief_storage.h"
#include "brief/themed_note_pdf.h"
#include "documents/note_pdf_export.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFakeBun = R"sh(#!/bin/sh
{
  printf 'cwd=%s\n' "$PWD"
  printf 'mode=%s\n' "$(stat -c %a .)"
  for arg in "$@"; do printf 'arg=%s\n' "$arg"; done
  printf 'config=%s\n' "$VELKIN_ORLET_CONFIG"
  printf 'storage=%s\n' "$ORLET_STORAGE"
} > "$HOME/started"
script="$1"
shift
. "$script"
)sh";

const std::string kFallback = "themed PDF export unavailable, using plain text: ";

class ThemedNotePdf : public testing::Test {
 protected:
  ThemedNotePdf() {
    env_.set("HOME", (tmp_ / "home").string());
    env_.set("XDG_CONFIG_HOME", (tmp_ / "config").string());
    fs::create_directories(tmp_ / "vault");
    fs::create_directories(tmp_ / "scratch");
    fs::permissions(tmp_.write("home/.bun/bin/bun", kFakeBun), fs::perms::owner_all);
  }

  void renderer_does(std::string_view script) { tmp_.write("runtime/scripts/render-document.ts", script); }

  // The export as the application makes it, with what it wrote to standard
  // error.
  struct Export {
    base::Result<std::string> pdf;
    std::string said;
  };
  Export export_note(std::optional<fs::path> runtime,
                     std::chrono::milliseconds limit = brief::routines::kRenderDocumentLimit) {
    brief::routines::ThemedPdfOptions options;
    options.limit = limit;
    options.scratch_parent = tmp_ / "scratch";
    testing::internal::CaptureStderr();
    auto pdf = documents::export_note_pdf_bytes(tmp_ / "vault", runtime, "Groceries", kMarkdown,
                                                          brief::routines::themed_note_pdf_renderer(options));
    return Export{std::move(pdf), testing::internal::GetCapturedStderr()};
  }

  // What the stand-in noted, one "key=value" per line; empty when it never
  // ran.
  std::vector<std::string> started() const {
    std::vector<std::string> lines;
    if (!fs::exists(tmp_ / "home/started")) return lines;
    std::string text = tmp_.read("home/started");
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }

  bool scratch_is_empty() const { return fs::is_empty(tmp_ / "scratch"); }

  static constexpr const char* kMarkdown = "# Groceries\n- [milk](list.md)\n";
  testing_support::TempDir tmp_;
  testing_support::ScopedEnv env_;
};

TEST_F(ThemedNotePdf, TheBundledRendererMakesTheCopyWithTheNoteAndThePalette) {
  ASSERT_TRUE(brief::store_config(tmp_ / "vault", brief::default_config(true)));
  const brief::OrletPdfPalette palette{"#102030", "#405060", "#708090", "#a0b0c0", "#d0e0f0", "#123456"};
  ASSERT_TRUE(brief::pdf::write_pdf_palette_at(tmp_ / "vault", palette));
  // The script copies the configuration its environment names (where the
  // palette is) and the note into the PDF it writes.
  renderer_does(R"(cat > /dev/null; { printf '%%PDF-1.7 themed\n'; cat "$VELKIN_ORLET_CONFIG" "$2"; } > "$4")");
  Export made = export_note(tmp_ / "runtime");
  EXPECT_EQ(made.said, "");
  ASSERT_TRUE(made.pdf) << made.pdf.error();
  EXPECT_TRUE(made.pdf->starts_with("%PDF-1.7 themed\n"));
  EXPECT_NE(made.pdf->find("\"rule\": \"#123456\""), std::string::npos) << *made.pdf;
  EXPECT_TRUE(made.pdf->ends_with(kMarkdown));

  const std::vector<std::string> lines = started();
  ASSERT_EQ(lines.size(), 11u);
  const std::string workspace = lines[0].substr(4);
  EXPECT_EQ(fs::path(workspace).parent_path(), tmp_ / "scratch");
  EXPECT_EQ(lines[1], "mode=700");
  const std::vector<std::string> args = {
      "arg=" + (tmp_ / "runtime/scripts/render-document.ts").string(),
      "arg=--in",
      "arg=" + workspace + "/note.md",
      "arg=--out",
      "arg=" + workspace + "/note.pdf",
      "arg=--title",
      "arg=Groceries",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 9), args);
  EXPECT_EQ(lines[9], "config=" + (tmp_ / "vault/.velkin/routines/config.json").string());
  EXPECT_EQ(lines[10], "storage=" + (tmp_ / "vault/storage").string());
  EXPECT_TRUE(scratch_is_empty());
}

TEST_F(ThemedNotePdf, AFailedRendererLeavesThePlainCopyAndOneLine) {
  tmp_.write("home/real.pdf", "%PDF-1.7 elsewhere");
  struct Case {
    const char* name;
    std::string script;
    std::string sentence;
    std::chrono::milliseconds limit = brief::routines::kRenderDocumentLimit;
  };
  // An invalid byte, then 400 times "é": replaced, and cut at 300 characters.
  const std::string long_error =
      "printf '\\377' >&2; i=0; while [ $i -lt 400 ]; do printf '\xC3\xA9' >&2; i=$((i+1)); done; exit 1";
  std::string cut = "\xEF\xBF\xBD";
  for (int i = 0; i < 299; ++i) cut += "\xC3\xA9";
  const std::vector<Case> cases = {
      {"fails with words", "printf '  no fonts here \\n' >&2; exit 3", "themed PDF renderer: no fonts here"},
      {"says too much", long_error, "themed PDF renderer: " + cut},
      {"fails silently", "exit 1", std::string(brief::routines::kRendererNoCopy)},
      {"is killed", "kill -9 $$", std::string(brief::routines::kRendererNoCopy)},
      {"writes nothing", "exit 0", "read rendered PDF: No such file or directory (os error 2)"},
      {"writes garbage", "printf 'hello, world' > \"$4\"", std::string(brief::routines::kRendererNotAPdf)},
      {"writes a bare header", "printf '%%PDF' > \"$4\"", std::string(brief::routines::kRendererNotAPdf)},
      {"writes a link", "ln -s \"$HOME/real.pdf\" \"$4\"",
       "read rendered PDF: Too many levels of symbolic links (os error 40)"},
      {"writes too much", "printf '%%PDF-' > \"$4\"; truncate -s 32000001 \"$4\"",
       std::string(documents::kPdfTooLarge)},
      {"hangs", "printf '%%PDF-1.7' > \"$4\"; sleep 60", std::string(brief::routines::kRendererTimedOut),
       std::chrono::milliseconds(2'000)},
  };
  for (const Case& c : cases) {
    renderer_does(c.script);
    Export made = export_note(tmp_ / "runtime", c.limit);
    EXPECT_EQ(made.said, kFallback + c.sentence + "\n") << c.name;
    ASSERT_TRUE(made.pdf) << c.name << ": " << made.pdf.error();
    // The plain copy: typeset here, not the renderer's bytes.
    EXPECT_TRUE(made.pdf->starts_with("%PDF-1.")) << c.name;
    EXPECT_EQ(made.pdf->find("elsewhere"), std::string::npos) << c.name;
    EXPECT_GT(made.pdf->size(), 200u) << c.name;
    EXPECT_FALSE(started().empty()) << c.name;
    EXPECT_TRUE(scratch_is_empty()) << c.name;
    fs::remove(tmp_ / "home/started");
  }
}

TEST_F(ThemedNotePdf, OnlyTheBundledScriptIsEverRun) {
  tmp_.write("vault/.velkin/orlet/scripts/render-document.ts", R"(printf '%%PDF-1.7 vault' > "$4")");
  // No runtime, or a runtime without the renderer: the plain copy, nothing
  // said and nothing started — the vault's copy of the script included.
  fs::create_directories(tmp_ / "runtime/scripts");
  for (const std::optional<fs::path>& runtime :
       {std::optional<fs::path>(), std::optional<fs::path>(tmp_ / "runtime")}) {
    Export made = export_note(runtime);
    EXPECT_EQ(made.said, "");
    ASSERT_TRUE(made.pdf) << made.pdf.error();
    EXPECT_EQ(made.pdf->find("%PDF-1.7 vault"), std::string::npos);
    EXPECT_TRUE(started().empty());
  }
  renderer_does(R"(printf '%%PDF-1.7 bundled' > "$4")");
  Export made = export_note(tmp_ / "runtime");
  ASSERT_TRUE(made.pdf) << made.pdf.error();
  EXPECT_EQ(*made.pdf, "%PDF-1.7 bundled");
  ASSERT_GT(started().size(), 2u);
  EXPECT_EQ(started()[2], "arg=" + (tmp_ / "runtime/scripts/render-document.ts").string());
}

TEST_F(ThemedNotePdf, WithoutBunTheCopyIsPlain) {
  for (const char* installed : {"/opt/homebrew/bin/bun", "/usr/local/bin/bun", "/usr/bin/bun", "/bin/bun"}) {
    if (fs::exists(installed)) GTEST_SKIP() << "bun is installed on this machine: " << installed;
  }
  fs::remove(tmp_ / "home/.bun/bin/bun");
  env_.set("PATH", "/nowhere");
  renderer_does(R"(printf '%%PDF-1.7 themed' > "$4")");
  Export made = export_note(tmp_ / "runtime");
  EXPECT_EQ(made.said, kFallback + "start the themed PDF renderer: bun was not found\n");
  ASSERT_TRUE(made.pdf) << made.pdf.error();
  EXPECT_TRUE(made.pdf->starts_with("%PDF-1."));
  EXPECT_NE(*made.pdf, "%PDF-1.7 themed");
  EXPECT_TRUE(scratch_is_empty());
}

}  // namespace
