// bench_corpus DIR [FILES [SEED]]: writes the benchmark's data under DIR:
//   DIR/corpus/...               the ROM-like files, nested in folders
//   DIR/catalogue-sha1.yaml      lists half of them by sha1
//   DIR/catalogue-all.yaml       the same with md5 and crc32 on every entry
//   DIR/empty/                   an empty directory, for load-only runs
// A stamp file records what was written; a second call with the same
// arguments returns at once.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "synthetic.h"

namespace fs = std::filesystem;
using namespace shelvix::bench;

namespace {

// Bump when the generator changes what it writes.
constexpr int LAYOUT_VERSION = 1;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("can't write " + path.string());
}

std::string read_small(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string s;
  std::getline(in, s);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: bench_corpus DIR [FILES [SEED]]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const std::size_t files = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 3000;
  const std::uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1985;
  const std::string stamp =
      "v" + std::to_string(LAYOUT_VERSION) + " files " + std::to_string(files) + " seed " + std::to_string(seed);
  try {
    if (read_small(dir / "stamp") == stamp) return 0;
    fs::remove_all(dir / "corpus");
    fs::remove(dir / "stamp");
    fs::create_directories(dir / "corpus");
    fs::create_directories(dir / "empty");

    std::vector<ListedDigests> listed;
    std::string content;
    std::size_t bytes = 0;
    for (const CorpusFile& f : plan_corpus(seed, files)) {
      fill_content(f.content_seed, f.size, content);
      const fs::path path = dir / "corpus" / f.path;
      fs::create_directories(path.parent_path());
      write_file(path, content);
      bytes += f.size;
      if (f.listed) listed.push_back(digests_of(content));
    }
    write_file(dir / "catalogue-sha1.yaml", synthetic_catalogue(seed, listed, false));
    write_file(dir / "catalogue-all.yaml", synthetic_catalogue(seed, listed, true));
    write_file(dir / "stamp", stamp + "\n");
    std::printf("%zu files, %zu bytes, %zu listed\n", files, bytes, listed.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
