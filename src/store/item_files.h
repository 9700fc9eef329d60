#pragma once
// Vault items that are not notes: Excalidraw boards, the documents and
// sheets the application keeps in the storage lane, exported PDF copies,
// chat images and imported files. The operations are members of Boards
// (boards.h) and ManagedFiles (managed_files.h); this header holds their
// records and the free helpers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "store/note_meta.h"

namespace store {

// The contents of a board created without any: an empty Excalidraw scene.
inline constexpr std::string_view kNewBoardText =
    R"({"type":"excalidraw","version":2,"source":"velkin","elements":[],"appState":{},"files":{}})";
inline constexpr std::string_view kBoardSuffix = ".excalidraw";

// A board as read_board answers it.
struct BoardDocument {
  std::string id;      // vault-relative path
  std::string folder;  // the path's folder, "" at the root
  std::string body;
  std::string revision;
  std::int64_t created_at = 0;  // Unix ms
  std::int64_t updated_at = 0;  // Unix ms
};

// A guarded board write's answer: the board's record and the revision of
// the contents written.
struct BoardWrite {
  NoteMeta board;
  std::string revision;
};

struct FileStat {
  std::uint64_t len = 0;
  std::string revision;
  bool writable = false;
  bool lifecycle_mutable = false;
  std::optional<std::string> lifecycle_reason;
  std::optional<std::int64_t> created_ms;   // absent when unknown or before 1970
  std::optional<std::int64_t> modified_ms;  // absent when before 1970
};

// The extension of a file name: the text after its last "." when that "."
// is not the name's first character (possibly empty); none otherwise.
std::optional<std::string_view> name_extension(std::string_view name);

// The last "/"-separated component of a vault-relative path.
std::string_view rel_file_name(std::string_view rel);

// A board's name as typed, made into a file stem: trimmed, every trailing
// ".excalidraw" removed, trimmed, "/" and "\" turned into "-", trimmed.
// "a board needs a name" when nothing is left.
base::Result<std::string> clean_board_name(std::string_view name);

// The file name of the DOCX copy of a convertible document: the source's
// stem (or "converted") and ".docx". Errors: "this file has no supported
// document extension", ".{} has no faithful local DOCX conversion path".
base::Result<std::string> converted_document_name(const std::filesystem::path& source);

}  // namespace store
