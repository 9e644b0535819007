// VerifyPackage over packages of 50 MB, 300 MB and 1 GB in the page cache
// against a plain loop of 128 KiB read calls over the same file (what
// `dd bs=128k of=/dev/null` does), in the same run. Prints the speed ratio
// per size from the medians of the repetitions (goal: at least 0.7; at 1.0
// the check costs nothing over the read). Give `--pin=N` to run on
// processor N alone. A read of the file through a
// 2048-byte stdio buffer, the byte-a-step CRC, and each form of the CRC over
// one buffer in the cache (against the table form) are measured too.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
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

// Package sizes in MB; the first is also the file of the other benchmarks.
const int kSizesMb[] = {50, 300, 1024};
const size_t kFileSize = size_t(kSizesMb[0]) << 20;
std::string g_dir, g_path;

std::string PackagePath(int sizeMb) { return g_dir + "/package-" + std::to_string(sizeMb); }

// A file of `size` bytes: pseudo-random contents and a correct trailer.
void MakePackage(const std::string& path, size_t size) {
  PackageChecker* checker = CreatePackageChecker();
  BuildCrcTable(checker);
  FILE* file = fopen(path.c_str(), "wb");
  std::mt19937_64 random(1);
  std::vector<uint64_t> block(1 << 13);
  size_t front = size - TRAILER_SIZE;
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

void MakePackages() {
  char pattern[] = "/tmp/vorn-bench-verify-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  g_dir = pattern;
  for (int sizeMb : kSizesMb) MakePackage(PackagePath(sizeMb), size_t(sizeMb) << 20);
  g_path = PackagePath(kSizesMb[0]);
}

// The argument is the package's size in MB.
void BM_VerifyPackage(benchmark::State& state) {
  std::string path = PackagePath(int(state.range(0)));
  PackageChecker* checker = CreatePackageChecker();
  for (auto _ : state) {
    int32_t outcome = VerifyPackage(checker, path.c_str());
    if (outcome != VERIFY_VALID) state.SkipWithError("package not valid");
  }
  ReleasePackageChecker(checker);
  state.SetBytesProcessed(int64_t(state.iterations()) * (state.range(0) << 20));
}

// The file read front to back by read(2), 128 KiB a call, as dd bs=128k
// reads it: the peer.
void BM_PlainRead(benchmark::State& state) {
  std::string path = PackagePath(int(state.range(0)));
  std::vector<uint8_t> buffer(128 * 1024);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    ssize_t got;
    uint64_t sum = 0;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0) sum += buffer[0];
    close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * (state.range(0) << 20));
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
void BM_CrcFolded256(benchmark::State& state) {
  if (!CanFoldCrc256()) state.SkipWithError("no 256-bit carry-less multiplication on this processor");
  CrcInMemory(state, UpdateCrcFolded256);
}
void BM_CrcSliced(benchmark::State& state) { CrcInMemory(state, UpdateCrcSliced); }

void BM_Read2048(benchmark::State& state) { ReadThrough(state, 0); }
void BM_ReadWithBytewiseCrc(benchmark::State& state) { ReadThrough(state, 1); }

// The peers of each size; --benchmark_enable_random_interleaving=true mixes
// their repetitions, so that both meet the same load on a shared machine.
void RegisterPeers() {
  for (int sizeMb : kSizesMb) {
    benchmark::RegisterBenchmark("BM_PlainRead", BM_PlainRead)
        ->Arg(sizeMb)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(7);
    benchmark::RegisterBenchmark("BM_VerifyPackage", BM_VerifyPackage)
        ->Arg(sizeMb)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.5)
        ->Repetitions(7);
  }
}
BENCHMARK(BM_Read2048)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_ReadWithBytewiseCrc)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_CrcFolded)->MinTime(0.2);
BENCHMARK(BM_CrcFolded256)->MinTime(0.2);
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
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      times[name].push_back(run.cpu_accumulated_time / double(run.iterations));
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

// Takes --pin=N off the arguments and runs the process on CPU N alone.
void PinToCpu(int* argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < *argc; i++) {
    if (strncmp(argv[i], "--pin=", 6) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(atoi(argv[i] + 6), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) perror("sched_setaffinity");
  }
  *argc = kept;
}

int main(int argc, char** argv) {
  PinToCpu(&argc, argv);
  RegisterPeers();
  benchmark::Initialize(&argc, argv);
  MakePackages();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::map<std::string, double> b = reporter.Medians();
  for (int sizeMb : kSizesMb) {
    std::string size = "/" + std::to_string(sizeMb);
    if (b.count("BM_PlainRead" + size) && b.count("BM_VerifyPackage" + size))
      printf(
          "%4d MB: VerifyPackage speed / 128 KiB read loop speed: %.2f (goal >= 0.70; medians of CPU time)\n",
          sizeMb, b["BM_PlainRead" + size] / b["BM_VerifyPackage" + size]);
  }
  std::string first = "BM_PlainRead/" + std::to_string(kSizesMb[0]);
  if (b.count(first) && b.count("BM_Read2048"))
    printf("2048-byte stdio read speed / 128 KiB read loop speed: %.2f\n", b[first] / b["BM_Read2048"]);
  if (b.count(first) && b.count("BM_ReadWithBytewiseCrc"))
    printf("byte-a-step CRC read speed / 128 KiB read loop speed: %.2f\n",
           b[first] / b["BM_ReadWithBytewiseCrc"]);
  for (const char* form : {"BM_CrcFolded", "BM_CrcFolded256", "BM_CrcFoldedWide"})
    if (b.count("BM_CrcSliced") && b.count(form))
      printf("%s speed / table form speed, 2048 bytes in the cache: %.2f\n", form + 3,
             b["BM_CrcSliced"] / b[form]);
  for (int sizeMb : kSizesMb) unlink(PackagePath(sizeMb).c_str());
  rmdir(g_dir.c_str());
  benchmark::Shutdown();
  return 0;
}
