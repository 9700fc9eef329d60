#pragma once
// The tldr corpus unpacked once per benchmark process into a scratch folder,
// removed at exit.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench_support {

struct UnpackedCorpus {
  std::filesystem::path scratch;
  std::filesystem::path root;
  ~UnpackedCorpus() {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
};

inline const UnpackedCorpus& tldr_corpus() {
  static UnpackedCorpus corpus = [] {
    UnpackedCorpus out;
    char pattern[] = "/tmp/velkin-bench-XXXXXX";
    out.scratch = ::mkdtemp(pattern);
    std::string cmd = "tar --zstd -xf '" VELKIN_SHARED_DIR "/corpora/tldr-pages.tar.zst' -C '" +
                      out.scratch.string() + "'";
    if (std::system(cmd.c_str()) != 0) std::abort();
    out.root = out.scratch / "tldr";
    return out;
  }();
  return corpus;
}

}  // namespace bench_support
