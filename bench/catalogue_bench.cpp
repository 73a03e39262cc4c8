// Micro-benchmarks of the catalogue: loading (against LibYAML's bare event
// parse of the same text) and find_by_hash (against the bare SHA-1 it
// mostly costs). The data is the synthetic catalogue, made in memory.
#include <benchmark/benchmark.h>
#include <yaml.h>

#include <array>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/digests.h"
#include "synthetic.h"

namespace {

using namespace shelvix;
using namespace shelvix::bench;

constexpr std::uint64_t SEED = 1985;

// Contents that the catalogues list, and contents that they don't, by size.
struct Contents {
  std::vector<std::string> listed, unlisted;
  std::vector<ListedDigests> digests;
};

std::size_t size_slot(std::int64_t kib) {
  return kib <= 16 ? 0 : kib <= 128 ? 1 : 2;
}

const Contents& contents() {
  static const Contents c = [] {
    Contents c;
    for (const std::size_t kib : {16, 128, 1024}) {
      std::string s;
      fill_content(SEED + kib, kib * 1024, s);
      c.digests.push_back(digests_of(s));
      c.listed.push_back(s);
      fill_content(~(SEED + kib), kib * 1024, s);
      c.unlisted.push_back(s);
    }
    return c;
  }();
  return c;
}

const std::string& catalogue_text(bool with_crc_md5) {
  static const std::string sha1_only = synthetic_catalogue(SEED, contents().digests, false);
  static const std::string all = synthetic_catalogue(SEED, contents().digests, true);
  return with_crc_md5 ? all : sha1_only;
}

const Catalogue& catalogue(bool with_crc_md5) {
  static const Catalogue sha1_only = load_catalogue(catalogue_text(false));
  static const Catalogue all = load_catalogue(catalogue_text(true));
  return with_crc_md5 ? all : sha1_only;
}

void BM_YamlEvents(benchmark::State& state) {
  const std::string& text = catalogue_text(state.range(0) != 0);
  for (auto _ : state) {
    yaml_parser_t parser;
    yaml_event_t event;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    bool done = false;
    while (!done && yaml_parser_parse(&parser, &event)) {
      done = event.type == YAML_STREAM_END_EVENT;
      yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_YamlEvents)->ArgName("crc_md5")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadCatalogue(benchmark::State& state) {
  const std::string& text = catalogue_text(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(load_catalogue(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadCatalogue)->ArgName("crc_md5")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadBuiltin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load_catalogue(DATABASE));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * DATABASE.size()));
}
BENCHMARK(BM_LoadBuiltin)->Unit(benchmark::kMillisecond);

// The built-in catalogue as a run takes it: from the image embedded at
// build time, against BM_LoadBuiltin's parse of its text.
void BM_OpenBuiltin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(open_database(""));
}
BENCHMARK(BM_OpenBuiltin)->Unit(benchmark::kMillisecond);

// A user's own catalogue of a few files: one folder entry with `entries`
// file entries. At this size the fixed cost of a load (tables and blocks
// set up for each parse) shows, which the large catalogues hide.
std::string small_catalogue(std::int64_t entries) {
  std::string text = "- Folder longname: ~/My Roms\n  Folder name: ~/Mine\n  Files:\n";
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::string n = std::to_string(i);
    text += "  - Name: GAME" + n + ".ROM\n    Longname: Game number " + n + " [JP] (Someone).rom\n" +
            "    sha1: " + std::string(40 - n.size(), 'a') + n + "\n    Release: 198" + n.substr(0, 1) +
            "\n    Original Dump: Yes\n    Remark:\n";
  }
  return text;
}

void BM_LoadSmall(benchmark::State& state) {
  const std::string text = small_catalogue(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(load_catalogue(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadSmall)->ArgName("entries")->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

// Args: size in KiB, whether the content is listed, whether the catalogue
// carries crc32 and md5 (a listed content is then found by its CRC-32).
void BM_FindByHash(benchmark::State& state) {
  const std::size_t slot = size_slot(state.range(0));
  const bool listed = state.range(1) != 0;
  const Catalogue& cat = catalogue(state.range(2) != 0);
  const std::string& content = listed ? contents().listed[slot] : contents().unlisted[slot];
  if ((find_by_hash(cat.index, content) != nullptr) != listed) {
    state.SkipWithError("the catalogue doesn't list what it should");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(find_by_hash(cat.index, content));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_FindByHash)
    ->ArgNames({"KiB", "listed", "crc_md5"})
    ->ArgsProduct({{16, 128, 1024}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// What find_by_hash can't go below with a sha1-only catalogue.
void BM_Sha1Alone(benchmark::State& state) {
  const std::string& content = contents().unlisted[size_slot(state.range(0))];
  std::array<char, 40> hex;
  for (auto _ : state) {
    sha1_hex(content, hex);
    benchmark::DoNotOptimize(hex);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_Sha1Alone)->ArgName("KiB")->Arg(16)->Arg(128)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
