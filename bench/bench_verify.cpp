// VerifyPackage over a 100 MB package in the page cache against a plain loop
// of 128 KiB read calls over the same file, in the same run. Prints the
// speed ratio from the medians of the repetitions (goal: at least 0.7; at 1.0
// the check costs nothing over the read). A read of the file through a
// 2048-byte stdio buffer, the byte-a-step CRC, and each form of the CRC over
// one buffer in the cache (against the table form) are measured too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "package/records.h"
#include "platform/crtio.h"
#include "startup/verify.h"

namespace {

const size_t kFileSize = 100u << 20;
std::string g_dir, g_path;

// A file of kFileSize bytes: pseudo-random contents and a correct trailer.
void MakePackage() {
  char pattern[] = "/tmp/vorn-bench-verify-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  g_dir = pattern;
  g_path = g_dir + "/package";
  PackageChecker* checker = CreatePackageChecker();
  BuildCrcTable(checker);
  FILE* file = fopen(g_path.c_str(), "wb");
  std::mt19937_64 random(1);
  std::vector<uint64_t> block(1 << 13);
  size_t front = kFileSize - TRAILER_SIZE;
  for (size_t done = 0; done < front;) {
    for (uint64_t& v : block) v = random();
    size_t n = std::min(front - done, block.size() * sizeof(uint64_t));
    UpdateCrc(checker, reinterpret_cast<const uint8_t*>(block.data()), uint32_t(n));
    fwrite(block.data(), 1, n, file);
    done += n;
  }
  uint8_t trailer[TRAILER_SIZE];
  memset(trailer, ' ', sizeof trailer);
  memcpy(trailer, TRAILER_SIGNATURE, TRAILER_SIGNATURE_SIZE);
  trailer[TRAILER_CRC_OFFSET] = uint8_t(checker->crc);
  trailer[TRAILER_CRC_OFFSET + 1] = uint8_t(checker->crc >> 8);
  for (int i = 0; i < 4; i++) trailer[TRAILER_LENGTH_OFFSET + i] = uint8_t(front >> (8 * i));
  fwrite(trailer, 1, sizeof trailer, file);
  fclose(file);
  ReleasePackageChecker(checker);
}

void BM_VerifyPackage(benchmark::State& state) {
  PackageChecker* checker = CreatePackageChecker();
  for (auto _ : state) {
    int32_t outcome = VerifyPackage(checker, g_path.c_str());
    if (outcome != VERIFY_VALID) state.SkipWithError("package not valid");
  }
  ReleasePackageChecker(checker);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

// The file read front to back by read(2), 128 KiB a call: the peer.
void BM_PlainRead(benchmark::State& state) {
  std::vector<uint8_t> buffer(128 * 1024);
  for (auto _ : state) {
    int fd = open(g_path.c_str(), O_RDONLY);
    ssize_t got;
    uint64_t sum = 0;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0) sum += buffer[0];
    close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

// The same file read front to back through a 2048-byte heap buffer with the
// stream's default buffering, with `crc` choosing what is done with each
// chunk.
void ReadThrough(benchmark::State& state, int crc) {
  PackageChecker* checker = CreatePackageChecker();
  BuildCrcTable(checker);
  for (auto _ : state) {
    FILE* file = CrtOpen(g_path.c_str(), "rb");
    size_t got;
    uint64_t sum = 0;
    while ((got = CrtRead(checker->readBuffer, 1, CHECKER_BUFFER_SIZE, file)) > 0) {
      if (crc == 1)
        UpdateCrcBytewise(checker, checker->readBuffer, uint32_t(got));
      else
        sum += checker->readBuffer[0];
    }
    CrtClose(file);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(checker->crc);
  }
  ReleasePackageChecker(checker);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

// Each form of the CRC over one 2048-byte buffer already in the cache: what
// the check adds to a read.
void CrcInMemory(benchmark::State& state, void (*update)(PackageChecker*, const uint8_t*, uint32_t)) {
  PackageChecker* checker = CreatePackageChecker();
  BuildCrcTable(checker);
  std::mt19937 random(2);
  for (int i = 0; i < CHECKER_BUFFER_SIZE; i++) checker->readBuffer[i] = uint8_t(random());
  for (auto _ : state) {
    update(checker, checker->readBuffer, CHECKER_BUFFER_SIZE);
    benchmark::DoNotOptimize(checker->crc);
  }
  ReleasePackageChecker(checker);
  state.SetBytesProcessed(int64_t(state.iterations()) * CHECKER_BUFFER_SIZE);
}

void BM_CrcFolded(benchmark::State& state) {
  if (!CanFoldCrc()) state.SkipWithError("no carry-less multiplication on this processor");
  CrcInMemory(state, UpdateCrcFolded);
}
void BM_CrcFoldedWide(benchmark::State& state) {
  if (!CanFoldCrcWide()) state.SkipWithError("no 512-bit carry-less multiplication on this processor");
  CrcInMemory(state, UpdateCrcFoldedWide);
}
void BM_CrcSliced(benchmark::State& state) { CrcInMemory(state, UpdateCrcSliced); }

void BM_Read2048(benchmark::State& state) { ReadThrough(state, 0); }
void BM_ReadWithBytewiseCrc(benchmark::State& state) { ReadThrough(state, 1); }

BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(7);
BENCHMARK(BM_VerifyPackage)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(7);
BENCHMARK(BM_Read2048)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_ReadWithBytewiseCrc)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_CrcFolded)->MinTime(0.2);
BENCHMARK(BM_CrcFoldedWide)->MinTime(0.2);
BENCHMARK(BM_CrcSliced)->MinTime(0.2);

// Keeps the CPU time per iteration of each repetition of each benchmark;
// CPU time (the kernel's share of the reads included) leaves out the time
// the process waited for a processor on a shared machine.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
      times[run.run_name.function_name].push_back(run.cpu_accumulated_time / double(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of each benchmark's repetitions.
  std::map<std::string, double> Medians() {
    std::map<std::string, double> medians;
    for (auto& [name, list] : times) {
      std::sort(list.begin(), list.end());
      medians[name] =
          list.size() % 2 ? list[list.size() / 2] : (list[list.size() / 2 - 1] + list[list.size() / 2]) / 2;
    }
    return medians;
  }
  std::map<std::string, std::vector<double>> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MakePackage();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::map<std::string, double> b = reporter.Medians();
  if (b.count("BM_PlainRead") && b.count("BM_VerifyPackage"))
    printf("VerifyPackage speed / 128 KiB read loop speed: %.2f (goal >= 0.70; medians of CPU time)\n",
           b["BM_PlainRead"] / b["BM_VerifyPackage"]);
  if (b.count("BM_PlainRead") && b.count("BM_Read2048"))
    printf("2048-byte stdio read speed / 128 KiB read loop speed: %.2f\n",
           b["BM_PlainRead"] / b["BM_Read2048"]);
  if (b.count("BM_PlainRead") && b.count("BM_ReadWithBytewiseCrc"))
    printf("byte-a-step CRC read speed / 128 KiB read loop speed: %.2f\n",
           b["BM_PlainRead"] / b["BM_ReadWithBytewiseCrc"]);
  for (const char* form : {"BM_CrcFolded", "BM_CrcFoldedWide"})
    if (b.count("BM_CrcSliced") && b.count(form))
      printf("%s speed / table form speed, 2048 bytes in the cache: %.2f\n", form + 3,
             b["BM_CrcSliced"] / b[form]);
  unlink(g_path.c_str());
  rmdir(g_dir.c_str());
  benchmark::Shutdown();
  return 0;
}
