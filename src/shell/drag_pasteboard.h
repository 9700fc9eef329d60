#pragma once
// What a drop offers besides file paths, as the desktop reads it from the
// drag: the data types on offer, raw image bytes, and file promises (files
// another application writes only once the drop asks for them).
//
// Types are the desktop's own names: MIME types on GTK ("image/png",
// "image/tiff", "text/uri-list"). File promises do not exist on Linux: the
// GTK desktop answers no promise-readable types and no promises, so a drop
// there is never of the Promise kind.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::drag {

inline constexpr std::string_view kPngType = "image/png";
inline constexpr std::string_view kTiffType = "image/tiff";

// One promise of files from the drag's source.
class FilePromise {
 public:
  virtual ~FilePromise() = default;
  // How many file types the promise declares (one file is expected for each).
  virtual std::size_t file_type_count() = 0;
  // Asks the source to write its files into `folder`. `done` is called on the
  // main thread once per promised file, with the written file's path or none
  // when that file failed.
  virtual void receive(const std::filesystem::path& folder,
                       std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

// The data of the drag being dropped. Called on the main thread only, while
// the drop is being handled.
class DragPasteboard {
 public:
  virtual ~DragPasteboard() = default;
  virtual std::vector<std::string> types() = 0;
  // The types a file promise can be read from.
  virtual std::vector<std::string> promise_readable_types() = 0;
  virtual std::vector<std::shared_ptr<FilePromise>> file_promises() = 0;
  // The image bytes on offer in that format; none when there are none.
  virtual std::optional<std::string> png_data() = 0;
  virtual std::optional<std::string> tiff_data() = 0;
};

// How a drop without file paths is materialised; the first that applies
// wins: Promise when a type is promise-readable, ImageBytes when a type is
// kPngType or kTiffType, else Nothing.
enum class DropPayloadKind { Promise, ImageBytes, Nothing };

DropPayloadKind classify(const std::vector<std::string>& types, const std::vector<std::string>& promise_types);

// "Promise", "ImageBytes" or "Nothing", as the debug log writes it.
std::string_view kind_name(DropPayloadKind kind);

// A list of types as the debug log writes it: ["a", "b"].
std::string type_list(const std::vector<std::string>& types);

}  // namespace shell::drag
