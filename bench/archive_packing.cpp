// Method 0 unpacking against zlib's inflate on the same inputs, in one run.
// Inputs: files every Debian machine has, and the entries of the sample
// archive when it has been built. Prints both speeds, their ratio, and the
// packed sizes of method 0 against zlib level 6.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "resources/archive_packing.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both packed forms are cut to their real length once made, so their size() is what the decoders
// take as input length and what the closing table prints.
struct Sample {
  std::string name;
  Bytes data;
  Bytes packed;  // method 0
  Bytes deflated;
};

// The registered benchmarks keep raw pointers to the samples. Holding each by unique_ptr keeps its
// address fixed while the vector grows, and the corpus has to outlive the runs.
std::vector<std::unique_ptr<Sample>> corpus;

// A file that cannot be opened gives an empty vector, which AddSample turns away, so a missing
// input costs its row in the table and nothing else.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Takes inputs of 1 byte up to 8 MiB (0x800000). A sample joins the corpus only when both packers
// succeeded, so the benchmarks can rely on all three buffers.
bool AddSample(const std::string& name, Bytes data) {
  if (data.empty() || data.size() > 0x800000) return false;
  auto s = std::make_unique<Sample>();
  s->name = name;
  s->data = std::move(data);
  // Room for output larger than the input: 1000 bytes get 8096. The buffer is cut to the returned
  // length afterwards.
  s->packed.resize(s->data.size() * 4 + 4096);
  const Result<uint32_t> r = CompressHuffmanRle(uint32_t(s->packed.size()), s->packed.data(),
                                                uint32_t(s->data.size()), s->data.data());
  if (r.Failed()) return false;
  s->packed.resize(r.value);
  uLongf deflatedSize = compressBound(uLong(s->data.size()));
  s->deflated.resize(deflatedSize);
  // compress2 reads deflatedSize as the room available and overwrites it with the length written,
  // hence the second resize below.
  if (compress2(s->deflated.data(), &deflatedSize, s->data.data(), uLong(s->data.size()), 6) != Z_OK) return false;
  s->deflated.resize(deflatedSize);
  corpus.push_back(std::move(s));
  return true;
}

void BuildCorpus() {
  for (const char* path : {"/usr/bin/bash", "/usr/bin/perl", "/usr/bin/ls", "/usr/share/common-licenses/GPL-3"}) {
    AddSample(std::filesystem::path(path).filename().string(), ReadFile(path));
  }
  // All the licence texts as one larger text.
  Bytes licences;
  // With an error code passed in, a directory that cannot be opened gives an empty loop instead of
  // an exception.
  std::error_code ignored;
  std::vector<std::filesystem::path> texts;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses", ignored)) {
    // is_regular_file follows links, so without the second test a licence that is also reachable
    // through a link would go in twice.
    if (entry.is_regular_file() && !entry.is_symlink()) texts.push_back(entry.path());
  }
  // Directories are listed in no fixed order. Sorting keeps the joined text, and with it the
  // packed sizes, the same from run to run.
  std::sort(texts.begin(), texts.end());
  for (const auto& t : texts) {
    const Bytes b = ReadFile(t.string());
    licences.insert(licences.end(), b.begin(), b.end());
  }
  AddSample("common-licenses", std::move(licences));
#ifdef VOSTRAK_SAMPLE_DIR
  // The sources of the sample data set as they go into the archive.
  std::vector<std::filesystem::path> sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(VOSTRAK_SAMPLE_DIR, ignored)) {
    // The type is tested first because asking a directory for its file size may throw.
    if (entry.is_regular_file() && entry.file_size() >= 4096) sources.push_back(entry.path());
  }
  std::sort(sources.begin(), sources.end());
  for (const auto& s : sources) AddSample("sample:" + s.filename().string(), ReadFile(s.string()));
#endif
}

void BM_UnpackMethod0(benchmark::State& state, const Sample* s) {
  Bytes out(s->data.size());
  for (auto _ : state) {
    const Status r = DecompressHuffmanRle(uint32_t(out.size()), out.data(), uint32_t(s->packed.size()),
                                          s->packed.data());
    if (r.Failed()) state.SkipWithError("unpack failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Compared once after the loop, so the check adds nothing to the measured time.
  if (out != s->data) state.SkipWithError("round trip differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
}

void BM_Inflate(benchmark::State& state, const Sample* s) {
  Bytes out(s->data.size());
  for (auto _ : state) {
    // Set anew in each iteration, because uncompress takes the room from it and leaves the output
    // length in it.
    uLongf size = uLongf(out.size());
    if (uncompress(out.data(), &size, s->deflated.data(), uLong(s->deflated.size())) != Z_OK) {
      state.SkipWithError("inflate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Counts unpacked bytes, as the method 0 benchmark does, so the ratio of the two speeds is a
  // ratio of times for the same output.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
}

void BM_PackMethod0(benchmark::State& state, const Sample* s) {
  Bytes out(s->data.size() * 4 + 4096);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        CompressHuffmanRle(uint32_t(out.size()), out.data(), uint32_t(s->data.size()), s->data.data()));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s->data.size()));
}

// Keeps the speed of every run by name, for the comparison at the end.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // SetBytesProcessed is what creates this counter, and a run without it leaves no entry. The
  // speed is kept in units of a million bytes: 250000000 becomes 250. The base class still has to
  // be called, as it does the printing.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) speed[run.benchmark_name()] = it->second.value / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> speed;
};

}  // namespace

// The corpus must be complete before registration, which makes three benchmarks per sample, and
// the speeds can be read only after the runs have filled the reporter.
int main(int argc, char** argv) {
  BuildCorpus();
  for (const auto& s : corpus) {
    benchmark::RegisterBenchmark(("UnpackMethod0/" + s->name).c_str(), BM_UnpackMethod0, s.get());
    benchmark::RegisterBenchmark(("Inflate/" + s->name).c_str(), BM_Inflate, s.get());
    benchmark::RegisterBenchmark(("PackMethod0/" + s->name).c_str(), BM_PackMethod0, s.get());
  }
  benchmark::Initialize(&argc, argv);
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-22s %10s %9s %9s %11s %11s %7s\n", "input", "bytes", "method0", "zlib-6", "unpack MB/s",
              "inflate MB/s", "ratio");
  for (const auto& s : corpus) {
    // Looking up a missing name yields 0, for instance when a command-line filter left that run
    // out. The test below then drops the row, which also avoids dividing by zero.
    const double unpack = reporter.speed["UnpackMethod0/" + s->name];
    const double inflate = reporter.speed["Inflate/" + s->name];
    if (unpack == 0 || inflate == 0) continue;
    std::printf("%-22s %10zu %8.1f%% %8.1f%% %11.0f %11.0f %7.2f\n", s->name.c_str(), s->data.size(),
                100.0 * double(s->packed.size()) / double(s->data.size()),
                100.0 * double(s->deflated.size()) / double(s->data.size()), unpack, inflate, unpack / inflate);
  }
  std::printf("(method0 and zlib-6: packed size in percent of the input; ratio: unpack speed / inflate speed)\n");
  benchmark::Shutdown();
  return 0;
}
