// The shared libraries the programs bring into a process: the headless
// programs (velkin's verbs, velkin-helper, velkin-dispatch) never map the
// window system; only the desktop module velkin carries does. The document
// libraries (PDF reader, typesetter, ZIP writer) are linked by none of them
// and opened by the operations that use them.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/process_entry.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// What the dynamic section of a 64-bit ELF file asks the loader for.
struct DynamicNeeds {
  std::vector<std::string> needed;
  std::vector<std::string> search_path;  // DT_RUNPATH or DT_RPATH, split
};

// Reads a byte range of an ELF image: of a file, piece by piece (the
// libraries are large and only their headers matter), or of bytes in memory.
// Empty when the range is not all there.
using ReadRange = std::function<std::optional<std::string>(std::uint64_t offset, std::uint64_t size)>;

ReadRange memory_range(std::string_view bytes) {
  return [bytes](std::uint64_t offset, std::uint64_t size) -> std::optional<std::string> {
    if (offset > bytes.size() || bytes.size() - offset < size) return std::nullopt;
    return std::string(bytes.substr(offset, size));
  };
}

ReadRange file_range(const fs::path& path) {
  auto in = std::make_shared<std::ifstream>(path, std::ios::binary);
  return [in](std::uint64_t offset, std::uint64_t size) -> std::optional<std::string> {
    std::string bytes(size, '\0');
    in->clear();
    in->seekg(static_cast<std::streamoff>(offset));
    if (!in->read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
  };
}

template <typename T>
std::optional<T> read_at(const ReadRange& read, std::uint64_t offset) {
  auto bytes = read(offset, sizeof(T));
  if (!bytes) return std::nullopt;
  T value;
  std::memcpy(&value, bytes->data(), sizeof(T));
  return value;
}

std::string c_string_at(std::string_view bytes, std::uint64_t offset) {
  if (offset >= bytes.size()) return {};
  std::string_view rest = bytes.substr(offset);
  return std::string(rest.substr(0, rest.find('\0')));
}

bool is_elf64(const ReadRange& read) {
  auto header = read_at<Elf64_Ehdr>(read, 0);
  return header && std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_ident[EI_CLASS] == ELFCLASS64;
}

std::vector<Elf64_Shdr> sections(const ReadRange& read) {
  std::vector<Elf64_Shdr> found;
  auto header = read_at<Elf64_Ehdr>(read, 0);
  if (!header || header->e_shentsize != sizeof(Elf64_Shdr)) return found;
  auto table = read(header->e_shoff, std::uint64_t{header->e_shnum} * sizeof(Elf64_Shdr));
  if (!table) return found;
  found.resize(header->e_shnum);
  std::memcpy(found.data(), table->data(), table->size());
  return found;
}

// The contents of the section named `name`, if the file has one.
std::optional<std::string> section_named(const ReadRange& read, std::string_view name) {
  auto header = read_at<Elf64_Ehdr>(read, 0);
  auto all = sections(read);
  if (!header || header->e_shstrndx >= all.size()) return std::nullopt;
  auto names = read(all[header->e_shstrndx].sh_offset, all[header->e_shstrndx].sh_size);
  if (!names) return std::nullopt;
  for (const auto& section : all) {
    if (c_string_at(*names, section.sh_name) == name) return read(section.sh_offset, section.sh_size);
  }
  return std::nullopt;
}

DynamicNeeds dynamic_needs(const ReadRange& read, const fs::path& origin) {
  DynamicNeeds needs;
  auto all = sections(read);
  for (const auto& section : all) {
    if (section.sh_type != SHT_DYNAMIC || section.sh_link >= all.size()) continue;
    auto entries = read(section.sh_offset, section.sh_size);
    auto strings = read(all[section.sh_link].sh_offset, all[section.sh_link].sh_size);
    if (!entries || !strings) continue;
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= entries->size(); at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, entries->data() + at, sizeof(entry));
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) {
        needs.needed.push_back(c_string_at(*strings, entry.d_un.d_val));
      } else if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH) {
        std::stringstream path(c_string_at(*strings, entry.d_un.d_val));
        for (std::string dir; std::getline(path, dir, ':');) {
          if (dir.starts_with("$ORIGIN")) dir = origin.string() + dir.substr(7);
          needs.search_path.push_back(dir);
        }
      }
    }
  }
  return needs;
}

// The system's library folders, as the loader's configuration lists them.
std::vector<std::string> system_library_dirs() {
  std::vector<std::string> dirs;
  std::error_code ec;
  std::vector<fs::path> configs{"/etc/ld.so.conf"};
  for (const auto& entry : fs::directory_iterator("/etc/ld.so.conf.d", ec)) configs.push_back(entry.path());
  for (const auto& config : configs) {
    std::ifstream in(config);
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with('/')) dirs.push_back(line.substr(0, line.find_first_of(" \t#")));
    }
  }
  for (const char* dir : {"/lib64", "/usr/lib64", "/lib", "/usr/lib"}) dirs.emplace_back(dir);
  return dirs;
}

// Every library the loader maps for these needs, by file name, found the
// way the loader finds them (search path, then the system folders); names
// it cannot find go to `missing`.
std::set<std::string> library_closure(const DynamicNeeds& first, std::set<std::string>& missing) {
  const std::vector<std::string> system_dirs = system_library_dirs();
  std::set<std::string> seen;
  std::vector<std::pair<std::string, std::vector<std::string>>> pending;
  for (const auto& name : first.needed) pending.emplace_back(name, first.search_path);
  while (!pending.empty()) {
    auto [name, search] = std::move(pending.back());
    pending.pop_back();
    if (!seen.insert(name).second) continue;
    search.insert(search.end(), system_dirs.begin(), system_dirs.end());
    std::optional<fs::path> found;
    for (const auto& dir : search) {
      fs::path candidate = fs::path(dir) / name;
      std::error_code ec;
      if (!fs::is_regular_file(candidate, ec)) continue;
      ReadRange read = file_range(candidate);
      if (!is_elf64(read)) continue;
      found = candidate;
      DynamicNeeds needs = dynamic_needs(read, fs::canonical(candidate).parent_path());
      for (const auto& next : needs.needed) pending.emplace_back(next, needs.search_path);
      break;
    }
    if (!found) missing.insert(name);
  }
  return seen;
}

// The libraries of the window system and the desktop's own (tray icon,
// global shortcuts), by the start of their file names.
constexpr std::string_view kDesktopLibraries[] = {
    "libgtk-", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "libayatana-", "libappindicator", "libkeybinder",
    "libdbusmenu-",
};

// The document libraries and the first of what they bring (fonts, images,
// cryptography), by the start of their file names.
constexpr std::string_view kDocumentLibraries[] = {
    "libpoppler", "libpango", "libcairo", "libzip.", "libfontconfig", "libfreetype", "libharfbuzz", "libnss3",
};

// The libraries the program opens on the first call that needs them
// (platform/*_lazy.cpp): the keyring, HTTP, archives, cryptography and GLib
// with GIO, and what each brings.
constexpr std::string_view kFirstUseLibraries[] = {
    "libsecret-", "libcurl", "libarchive", "libcrypto", "libssl", "libglib-", "libgobject-", "libgio-", "libmount",
};

// The libraries linked into the programs from their archives, and fmt,
// compiled in from its headers: a start maps none of them.
constexpr std::string_view kLinkedInLibraries[] = {"libfmt.", VELKIN_ARCHIVED_LIBRARIES};

template <std::size_t N>
std::vector<std::string> libraries_among(const std::set<std::string>& names, const std::string_view (&prefixes)[N]) {
  std::vector<std::string> found;
  for (const auto& name : names) {
    for (std::string_view prefix : prefixes) {
      if (name.starts_with(prefix)) found.push_back(name);
    }
  }
  return found;
}

std::vector<std::string> desktop_libraries_among(const std::set<std::string>& names) {
  return libraries_among(names, kDesktopLibraries);
}

TEST(ProgramLibraries, HeadlessProgramsLinkNoDesktopLibraryWhileTheDesktopModuleDoes) {
  for (const char* program : {VELKIN_BIN, VELKIN_HELPER_BIN, VELKIN_DISPATCH_BIN}) {
    SCOPED_TRACE(program);
    ReadRange read = file_range(program);
    ASSERT_TRUE(is_elf64(read));
    std::set<std::string> missing;
    std::set<std::string> closure = library_closure(dynamic_needs(read, fs::path(program).parent_path()), missing);
    EXPECT_TRUE(missing.empty()) << "not found: " << *missing.begin();
    EXPECT_TRUE(closure.contains("libc.so.6"));
    EXPECT_EQ(desktop_libraries_among(closure), std::vector<std::string>{});
    EXPECT_EQ(libraries_among(closure, kDocumentLibraries), std::vector<std::string>{});
    EXPECT_EQ(libraries_among(closure, kFirstUseLibraries), std::vector<std::string>{});
    EXPECT_EQ(libraries_among(closure, kLinkedInLibraries), std::vector<std::string>{});
  }
  // The module velkin carries is the one place they come in: the same
  // reading finds GTK and WebKit there.
  auto module = section_named(file_range(VELKIN_BIN), ".velkin_desktop_module");
  ASSERT_TRUE(module.has_value());
  ReadRange read = memory_range(*module);
  ASSERT_TRUE(is_elf64(read));
  std::set<std::string> missing;
  std::set<std::string> closure = library_closure(dynamic_needs(read, fs::path(VELKIN_BIN).parent_path()), missing);
  EXPECT_TRUE(missing.empty()) << "not found: " << *missing.begin();
  EXPECT_FALSE(desktop_libraries_among(closure).empty());
  for (std::string_view expected : {"libgtk-3.so.0", "libwebkit2gtk-4.1.so.0", "libkeybinder-3.0.so.0"}) {
    EXPECT_TRUE(closure.contains(std::string(expected))) << expected;
  }
}

// The libraries the loader mapped in a run, as LD_DEBUG=files reports each
// ("file=NAME [0];  needed by …" or "… dynamically loaded by …").
std::set<std::string> libraries_loaded(const std::string& debug_output) {
  std::set<std::string> names;
  std::stringstream lines(debug_output);
  for (std::string line; std::getline(lines, line);) {
    auto at = line.find("file=");
    bool loaded = line.find("needed by") != std::string::npos || line.find("dynamically loaded by") != std::string::npos;
    if (at == std::string::npos || !loaded) continue;
    std::string name = line.substr(at + 5, line.find_first_of(" \t[", at + 5) - (at + 5));
    names.insert(fs::path(name).filename().string());
  }
  return names;
}

TEST(ProgramLibraries, AHeadlessVerbMapsNoDesktopLibraryAndTheApplicationLoadsThem) {
  testing_support::TempDir home;
  std::vector<std::string> env{"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                               "PATH=/usr/bin:/bin", "LD_DEBUG=files"};
  testing_support::ChildResult roots = testing_support::run_child(VELKIN_BIN, {"roots"}, env);
  std::set<std::string> loaded = libraries_loaded(roots.err);
  EXPECT_TRUE(loaded.contains("libc.so.6")) << roots.err;
  EXPECT_EQ(desktop_libraries_among(loaded), std::vector<std::string>{});
  EXPECT_EQ(libraries_among(loaded, kDocumentLibraries), std::vector<std::string>{});
  EXPECT_EQ(libraries_among(loaded, kFirstUseLibraries), std::vector<std::string>{});
  EXPECT_EQ(libraries_among(loaded, kLinkedInLibraries), std::vector<std::string>{});
  EXPECT_LE(loaded.size(), 40u) << roots.err;
  // Without a display the application stops at once, but only after its
  // module has brought the window system in.
  testing_support::ChildResult desktop = testing_support::run_child(VELKIN_BIN, {}, env);
  EXPECT_NE(desktop.err.find("velkin: cannot open the display"), std::string::npos) << desktop.err;
  EXPECT_TRUE(libraries_loaded(desktop.err).contains("libgtk-3.so.0")) << desktop.err;
}

// The headless dispatcher prints a note's PDF and turns that PDF into a DOCX
// copy: each operation opens its libraries as it starts (the typesetter for
// the first, the PDF reader and the ZIP writer for the second), and the
// forwarders reach them in a process that never linked them.
TEST(ProgramLibraries, TheDocumentOperationsOpenTheirLibrariesOnFirstUse) {
  testing_support::TempDir tmp;
  fs::create_directories(tmp / "vault/wiki");
  std::ofstream(tmp / "vault/wiki/plain.md") << "---\nid: P\nsecure: false\n---\n# Plain\nsome text to print\n";
  std::vector<std::string> env{"HOME=" + (tmp / "home").string(), "PATH=/usr/bin:/bin", "LD_DEBUG=files"};
  auto dispatch = [&](std::string command, std::string json) {
    return testing_support::run_child(VELKIN_DISPATCH_BIN,
                                      {"--home", (tmp / "home").string(), "--config", (tmp / "config").string(),
                                       "--vault", (tmp / "vault").string(), command, json},
                                      env);
  };
  testing_support::ChildResult pdf =
      dispatch("corpus_export_note_pdf", R"({"id":"P","name":"plain.pdf","title":"Plain"})");
  ASSERT_EQ(pdf.exit_status, 0) << pdf.out << pdf.err;
  ASSERT_EQ(pdf.out, "\"Storage/plain.pdf\"\n");
  std::set<std::string> printing = libraries_loaded(pdf.err);
  for (const char* name : {"libcairo.so.2", "libpango-1.0.so.0", "libpangocairo-1.0.so.0"}) {
    EXPECT_TRUE(printing.contains(name)) << name;
  }
  EXPECT_FALSE(printing.contains("libpoppler-cpp.so.0"));
  EXPECT_FALSE(printing.contains("libzip.so.4"));

  testing_support::ChildResult docx = dispatch("corpus_convert_document", R"({"id":"Storage/plain.pdf"})");
  ASSERT_EQ(docx.exit_status, 0) << docx.out << docx.err;
  EXPECT_EQ(docx.out, "\"Storage/plain.docx\"\n");
  std::set<std::string> converting = libraries_loaded(docx.err);
  for (const char* name : {"libpoppler-cpp.so.0", "libzip.so.4"}) EXPECT_TRUE(converting.contains(name)) << name;
  EXPECT_FALSE(converting.contains("libpango-1.0.so.0"));
  // A PDF without text has no copy: this one's text came through the reader's
  // forwarders.
  std::ifstream copy(tmp / "vault/Storage/plain.docx", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(bytes.starts_with("PK")) << bytes.size();
}

// The self-updater replaces the program file alone: that one file must be
// the whole application, desktop included, wherever it lies.
TEST(ProgramLibraries, TheProgramFileAloneStartsTheDesktopApplication) {
  testing_support::TempDir scratch;
  fs::path lone = scratch / "bin" / "velkin";
  fs::create_directories(lone.parent_path());
  fs::copy_file(VELKIN_BIN, lone);
  std::vector<std::string> env{"HOME=" + scratch.path().string(), "XDG_CONFIG_HOME=" + (scratch / "config").string(),
                               "PATH=/usr/bin:/bin", "LD_DEBUG=files"};
  testing_support::ChildResult desktop = testing_support::run_child(lone.string(), {}, env);
  EXPECT_EQ(desktop.exit_status, shell::kFatalStartStatus);
  EXPECT_NE(desktop.err.find("velkin: cannot open the display"), std::string::npos) << desktop.err;
  EXPECT_TRUE(libraries_loaded(desktop.err).contains("libwebkit2gtk-4.1.so.0")) << desktop.err;
}

}  // namespace
