#pragma once
// Scratch folders of agent runs, in the user's own temporary folder
// (platform/user_temp_dir.h), owner-only (0700): never a predictable name in
// the shared /tmp, where another user could plant the folder or read the
// user's attachments first.
//
// - "velkin-codex": where Codex is told to work; made on demand, kept.
// - "velkin-img-{ulid}": the attached images of one request, staged as files
//   the agent program reads, removed when the request is done.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace agents {

class StagedImages;
base::Result<StagedImages> stage_images(const std::vector<std::string>& images,
                                        const std::filesystem::path& base = {});

inline constexpr std::string_view kImageNotBase64 = "an attached image wasn't valid base64";

// The images of one request: the folder that holds them and the files, in
// the request's order. Owns the folder: releasing it removes the folder with
// everything in it (errors ignored).
class StagedImages {
 public:
  StagedImages(std::filesystem::path dir, std::vector<std::filesystem::path> files)
      : dir_(std::move(dir)), files_(std::move(files)) {}
  StagedImages(StagedImages&& other) noexcept;
  StagedImages& operator=(StagedImages&& other) noexcept;
  StagedImages(const StagedImages&) = delete;
  StagedImages& operator=(const StagedImages&) = delete;
  ~StagedImages();

  const std::filesystem::path& dir() const { return dir_; }
  const std::vector<std::filesystem::path>& files() const { return files_; }

 private:
  friend base::Result<StagedImages> stage_images(const std::vector<std::string>& images,
                                                 const std::filesystem::path& base);
  void remove();
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> files_;
};

// `base` / "velkin-codex", made owner-only when missing (an existing folder
// is fine and is set to 0700); `base` defaults to the user's temporary
// folder. Answers the path as UTF-8 text (invalid sequences replaced), or
// "couldn't create the codex scratch dir: {}".
base::Result<std::string> codex_scratch_dir(const std::filesystem::path& base = {});

// Stages `images` (data URLs or bare standard base64; the text after the first
// "," counts, trimmed) as "image-{n}.png" (n from 1, bytes unchanged whatever
// their format) in a new owner-only folder "velkin-img-{ulid in lower case}"
// under `base` (default: the user's temporary folder). Errors: "couldn't stage
// the attached images: {}", kImageNotBase64, "couldn't stage an attached
// image: {}"; nothing is left behind on failure.
base::Result<StagedImages> stage_images(const std::vector<std::string>& images,
                                        const std::filesystem::path& base);

}  // namespace agents
