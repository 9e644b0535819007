// Decoding speed of the installer's DEFLATE decoder against zlib's streaming
// inflate and libdeflate's whole-buffer decompressor, on the same raw streams
// in the same run. Each benchmark's bytes per second counts decoded bytes.
//
// Corpora, made at start from files every Debian machine has, or generated:
//   text        licences, C headers and man pages (about 8 MB), one stream
//   binary      shared libraries and programs (up to 32 MB), one stream
//   small       C headers and man pages of 1 to 8 KB, each its own stream
//   compressed  gzip files as they are (about 8 MB): data that does not
//               compress, so mostly literals of long codes, one stream
//   runs        runs of one byte, 1 to 3000 long (8 MB): references at
//               distance 1, one stream
//   periods     stretches that repeat 2 to 31 bytes (8 MB), one stream
//   stored      the text corpus at level 0: stored blocks, one stream
//   tiny        10,000 pieces of the text corpus of 20 to 1000 bytes, each
//               its own stream
// All but `stored` are compressed by libdeflate at level 6. Our decoder
// reads through FillInput in 8192-byte chunks and writes 32768-byte flushes
// to memory; zlib gets the same chunking (its state reset between streams).
// libdeflate runs twice: from memory into memory in one call, and behind
// the same hooks (each stream decoded, then the same input chunks and
// output flushes as ours): the fair peer, since the format makes those
// copies for every decoder.
// At the end the ratios ours/zlib, ours/(libdeflate behind the hooks) and
// ours/libdeflate per corpus go to standard error (with --benchmark_repetitions, of the best runs, or of the
// medians when only aggregates are reported), with the ratio of the hooks
// alone to libdeflate: the copies the interface itself makes, a bound for
// ours/libdeflate. --pin=N runs on CPU N alone.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sched.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract/inflate.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Stream {
  Bytes compressed;
  size_t size;  // decoded
};

struct Corpus {
  std::vector<Stream> streams;
  size_t decoded = 0;
};

std::vector<std::string> ListFiles(const std::string& directory, bool (*wanted)(const std::string&)) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && wanted(name)) names.push_back(directory + "/" + name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool AnyName(const std::string&) { return true; }
bool HeaderName(const std::string& name) {
  return name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0;
}
bool GzipName(const std::string& name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}
bool LibraryName(const std::string& name) { return name.find(".so") != std::string::npos; }

// A regular file's bytes (gunzipped when `gunzip`), at most `limit`.
Bytes ReadFile(const std::string& path, bool gunzip, size_t limit) {
  Bytes bytes;
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return bytes;
  uint8_t buffer[65536];
  if (gunzip) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    int got;
    while (bytes.size() < limit && (got = gzread(file, buffer, sizeof buffer)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + got);
    gzclose(file);
  } else {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    size_t got;
    while (bytes.size() < limit && (got = fread(buffer, 1, sizeof buffer, file)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(file);
  }
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

Stream Compress(const Bytes& data, int level = 6) {
  static libdeflate_compressor* compressors[13] = {};
  if (compressors[level] == nullptr) compressors[level] = libdeflate_alloc_compressor(level);
  libdeflate_compressor* compressor = compressors[level];
  Stream stream;
  stream.compressed.resize(libdeflate_deflate_compress_bound(compressor, data.size()));
  size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), stream.compressed.data(),
                                            stream.compressed.size());
  stream.compressed.resize(size);
  stream.size = data.size();
  return stream;
}

void Append(Bytes* to, const Bytes& bytes) { to->insert(to->end(), bytes.begin(), bytes.end()); }

Bytes TextData() {
  const size_t target = 8u << 20;
  Bytes text;
  for (const std::string& file : ListFiles("/usr/share/common-licenses", AnyName))
    Append(&text, ReadFile(file, false, target));
  for (const std::string& file : ListFiles("/usr/include", HeaderName))
    if (text.size() < target / 2) Append(&text, ReadFile(file, false, target));
  for (const std::string& file : ListFiles("/usr/share/man/man1", GzipName))
    if (text.size() < target) Append(&text, ReadFile(file, true, target));
  if (text.size() > target) text.resize(target);
  return text;
}

Corpus OneStream(const Bytes& data, int level = 6) {
  Corpus corpus;
  corpus.streams.push_back(Compress(data, level));
  corpus.decoded = data.size();
  return corpus;
}

Corpus TextCorpus() { return OneStream(TextData()); }

Corpus CompressedCorpus() {
  const size_t target = 8u << 20;
  Bytes data;
  for (const char* directory : {"/usr/share/man/man1", "/usr/share/man/man3", "/usr/share/man/man8"})
    for (const std::string& file : ListFiles(directory, GzipName))
      if (data.size() < target) Append(&data, ReadFile(file, false, target));
  if (data.size() > target) data.resize(target);
  return OneStream(data);
}

// A small generator, so that the made-up corpora are the same in every run.
struct Noise {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return (uint32_t)state;
  }
};

Corpus RunsCorpus() {
  Noise noise;
  Bytes data;
  while (data.size() < (8u << 20)) data.insert(data.end(), 1 + noise.Next() % 3000, (uint8_t)noise.Next());
  return OneStream(data);
}

Corpus PeriodsCorpus() {
  Noise noise;
  Bytes data;
  while (data.size() < (8u << 20)) {
    uint32_t period = 2 + noise.Next() % 30, length = 16 + noise.Next() % 2000;
    uint8_t pattern[32];
    for (uint32_t i = 0; i < period; i++) pattern[i] = (uint8_t)noise.Next();
    for (uint32_t i = 0; i < length; i++) data.push_back(pattern[i % period]);
  }
  return OneStream(data);
}

Corpus StoredCorpus() { return OneStream(TextData(), 0); }

Corpus TinyCorpus() {
  Bytes text = TextData();
  Noise noise;
  Corpus corpus;
  for (size_t at = 0; corpus.streams.size() < 10000 && at + 1000 < text.size();
       at += 1000 + noise.Next() % 4000) {
    Bytes piece(text.begin() + at, text.begin() + at + 20 + noise.Next() % 981);
    corpus.streams.push_back(Compress(piece));
    corpus.decoded += piece.size();
  }
  return corpus;
}

Corpus BinaryCorpus() {
  const size_t target = 32u << 20;
  Bytes data;
  for (const std::string& file : ListFiles("/usr/lib/x86_64-linux-gnu", LibraryName))
    if (data.size() < target / 2) Append(&data, ReadFile(file, false, 4u << 20));
  for (const std::string& file : ListFiles("/usr/bin", AnyName))
    if (data.size() < target) Append(&data, ReadFile(file, false, 4u << 20));
  if (data.size() > target) data.resize(target);
  Corpus corpus;
  corpus.streams.push_back(Compress(data));
  corpus.decoded = data.size();
  return corpus;
}

Corpus SmallCorpus() {
  Corpus corpus;
  std::vector<std::string> files = ListFiles("/usr/include", HeaderName);
  for (const std::string& file : ListFiles("/usr/share/man/man3", GzipName)) files.push_back(file);
  for (const std::string& file : files) {
    if (corpus.streams.size() >= 2000) break;
    Bytes data = ReadFile(file, GzipName(file), 1u << 20);
    if (data.size() < 1024 || data.size() > 8192) continue;
    corpus.streams.push_back(Compress(data));
    corpus.decoded += data.size();
  }
  return corpus;
}

const char* const CorpusNames[] = {"text", "binary",  "small",  "compressed",
                                   "runs", "periods", "stored", "tiny"};

// Made when a benchmark first asks for it.
const Corpus& GetCorpus(const std::string& name) {
  static std::map<std::string, Corpus> made;
  auto found = made.find(name);
  if (found != made.end()) return found->second;
  Corpus (*make)() = name == "text"         ? TextCorpus
                     : name == "binary"     ? BinaryCorpus
                     : name == "small"      ? SmallCorpus
                     : name == "compressed" ? CompressedCorpus
                     : name == "runs"       ? RunsCorpus
                     : name == "periods"    ? PeriodsCorpus
                     : name == "stored"     ? StoredCorpus
                                            : TinyCorpus;
  return made.emplace(name, make()).first->second;
}

// ---- Our decoder, through its hooks ----

const Bytes* Source;
size_t SourceOffset;
uint8_t* Output;
size_t OutputSize;
uint8_t InputBuffer[INFLATE_INPUT_SIZE];

}  // namespace

int32_t FillInput(uint8_t* buffer, uint32_t capacity) {
  size_t left = Source->size() - SourceOffset;
  size_t take = left < capacity ? left : capacity;
  memcpy(buffer, Source->data() + SourceOffset, take);
  SourceOffset += take;
  return (int32_t)take;
}

int32_t FlushOutput(const uint8_t* bytes, uint32_t count) {
  memcpy(Output + OutputSize, bytes, count);
  OutputSize += count;
  return 0;
}

namespace {

void BM_Inflate(benchmark::State& state, const char* name) {
  const Corpus& corpus = GetCorpus(name);
  Bytes output(corpus.decoded + INFLATE_WINDOW_SIZE);
  InflateInputBuffer = InputBuffer;
  for (auto _ : state) {
    Output = output.data();
    OutputSize = 0;
    for (const Stream& stream : corpus.streams) {
      Source = &stream.compressed;
      SourceOffset = 0;
      BeginInflate();
      CompressedLeft = (int32_t)stream.compressed.size();
      int32_t result = Inflate();
      EndInflate();
      if (result != 0 || CompressedLeft != 0) {
        state.SkipWithError("our decoder failed");
        return;
      }
    }
    if (OutputSize != corpus.decoded) state.SkipWithError("our decoder's output has the wrong size");
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpus.decoded));
}

// The hooks alone: every compressed byte through FillInput in 8192-byte
// chunks and every decoded byte through FlushOutput in 32768-byte flushes,
// with no decoding. Whatever our decoder does costs at least this, so
// hooks/libdeflate bounds what ours/libdeflate can reach.
void BM_HooksAlone(benchmark::State& state, const char* name) {
  const Corpus& corpus = GetCorpus(name);
  Bytes output(corpus.decoded + INFLATE_WINDOW_SIZE);
  static uint8_t window[INFLATE_WINDOW_SIZE];
  for (auto _ : state) {
    Output = output.data();
    OutputSize = 0;
    for (const Stream& stream : corpus.streams) {
      Source = &stream.compressed;
      SourceOffset = 0;
      while (FillInput(InputBuffer, INFLATE_INPUT_SIZE) > 0) {
      }
      for (size_t left = stream.size; left > 0;) {
        uint32_t count = left < INFLATE_WINDOW_SIZE ? (uint32_t)left : INFLATE_WINDOW_SIZE;
        FlushOutput(window, count);
        left -= count;
      }
    }
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * corpus.decoded));
}

void BM_ZlibInflate(benchmark::State& state, const char* name) {
  const Corpus& corpus = GetCorpus(name);
  Bytes output(corpus.decoded + INFLATE_WINDOW_SIZE);
  uint8_t window[INFLATE_WINDOW_SIZE];
  z_stream z;
  memset(&z, 0, sizeof z);
  inflateInit2(&z, -15);
  for (auto _ : state) {
    size_t outputSize = 0;
    for (const Stream& stream : corpus.streams) {
      inflateReset(&z);
      size_t offset = 0;
      int status = Z_OK;
      while (status == Z_OK) {
        if (z.avail_in == 0) {
          size_t take = std::min<size_t>(INFLATE_INPUT_SIZE, stream.compressed.size() - offset);
          z.next_in = const_cast<Bytef*>(stream.compressed.data() + offset);
          z.avail_in = (uInt)take;
          offset += take;
        }
        z.next_out = window;
        z.avail_out = sizeof window;
        status = inflate(&z, Z_NO_FLUSH);
        size_t produced = sizeof window - z.avail_out;
        memcpy(output.data() + outputSize, window, produced);
        outputSize += produced;
      }
      if (status != Z_STREAM_END) {
        state.SkipWithError("zlib failed");
        return;
      }
      z.avail_in = 0;
    }
    if (outputSize != corpus.decoded) state.SkipWithError("zlib's output has the wrong size");
    benchmark::DoNotOptimize(output.data());
  }
  inflateEnd(&z);
  state.SetBytesProcessed((int64_t)(state.iterations() * corpus.decoded));
}

void BM_Libdeflate(benchmark::State& state, const char* name) {
  const Corpus& corpus = GetCorpus(name);
  Bytes output(corpus.decoded);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    size_t outputSize = 0;
    for (const Stream& stream : corpus.streams) {
      size_t got = 0;
      if (libdeflate_deflate_decompress(decompressor, stream.compressed.data(), stream.compressed.size(),
                                        output.data() + outputSize, stream.size,
                                        &got) != LIBDEFLATE_SUCCESS) {
        state.SkipWithError("libdeflate failed");
        return;
      }
      outputSize += got;
    }
    benchmark::DoNotOptimize(output.data());
  }
  libdeflate_free_decompressor(decompressor);
  state.SetBytesProcessed((int64_t)(state.iterations() * corpus.decoded));
}

// libdeflate behind the same hooks: libdeflate decodes each stream from
// memory into memory, then the stream goes through FillInput in 8192-byte
// chunks and its decoded bytes through FlushOutput in 32768-byte flushes, as
// the format's hooks make every decoder of ours do. The fair peer of ours.
void BM_LibdeflateHooks(benchmark::State& state, const char* name) {
  const Corpus& corpus = GetCorpus(name);
  Bytes output(corpus.decoded + INFLATE_WINDOW_SIZE);
  size_t largest = 0;
  for (const Stream& stream : corpus.streams) largest = std::max(largest, stream.size);
  Bytes decoded(largest);
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    Output = output.data();
    OutputSize = 0;
    for (const Stream& stream : corpus.streams) {
      size_t got = 0;
      if (libdeflate_deflate_decompress(decompressor, stream.compressed.data(), stream.compressed.size(),
                                        decoded.data(), stream.size, &got) != LIBDEFLATE_SUCCESS) {
        state.SkipWithError("libdeflate failed");
        return;
      }
      Source = &stream.compressed;
      SourceOffset = 0;
      while (FillInput(InputBuffer, INFLATE_INPUT_SIZE) > 0) {
      }
      for (size_t at = 0; at < got; at += INFLATE_WINDOW_SIZE) {
        size_t count = std::min<size_t>(INFLATE_WINDOW_SIZE, got - at);
        FlushOutput(decoded.data() + at, (uint32_t)count);
      }
    }
    if (OutputSize != corpus.decoded) state.SkipWithError("libdeflate's output has the wrong size");
    benchmark::DoNotOptimize(output.data());
  }
  libdeflate_free_decompressor(decompressor);
  state.SetBytesProcessed((int64_t)(state.iterations() * corpus.decoded));
}

// Passes every result on to the chosen reporter and, at the end, writes to
// standard error our decoder's speed as a ratio to zlib's and libdeflate's
// on each corpus measured in this run.
class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  explicit RatioReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner) : inner_(std::move(inner)) {}
  bool ReportContext(const Context& context) override {
    inner_->SetOutputStream(&GetOutputStream());
    inner_->SetErrorStream(&GetErrorStream());
    return inner_->ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto counter = run.counters.find("bytes_per_second");
      if (run.error_occurred || counter == run.counters.end()) continue;
      // The best single run; the median when only aggregates are reported.
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      double& best = speeds_[run.run_name.str()];
      best = std::max(best, double(counter->second));
    }
    inner_->ReportRuns(runs);
  }
  void Finalize() override {
    inner_->Finalize();
    for (const char* corpus : CorpusNames) {
      double ours = Speed("BM_Inflate/", corpus), zlib = Speed("BM_ZlibInflate/", corpus),
             libdeflate = Speed("BM_Libdeflate/", corpus), hooked = Speed("BM_LibdeflateHooks/", corpus),
             hooks = Speed("BM_HooksAlone/", corpus);
      if (ours == 0) continue;
      fprintf(stderr,
              "%-10s  ours %7.1f MB/s  ours/zlib %5.2f  ours/(libdeflate behind the hooks) %5.2f  "
              "ours/libdeflate %5.2f  hooks alone/libdeflate %5.2f\n",
              corpus, ours / 1e6, Ratio(ours, zlib), Ratio(ours, hooked), Ratio(ours, libdeflate),
              Ratio(hooks, libdeflate));
    }
  }

 private:
  static double Ratio(double a, double b) { return a > 0 && b > 0 ? a / b : NAN; }
  double Speed(const char* benchmark, const char* corpus) {
    auto found = speeds_.find(std::string(benchmark) + corpus);
    return found == speeds_.end() ? 0 : found->second;
  }
  std::unique_ptr<benchmark::BenchmarkReporter> inner_;
  std::map<std::string, double> speeds_;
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
  for (const char* name : CorpusNames) {
    benchmark::RegisterBenchmark((std::string("BM_Inflate/") + name).c_str(), BM_Inflate, name);
    benchmark::RegisterBenchmark((std::string("BM_ZlibInflate/") + name).c_str(), BM_ZlibInflate, name);
    benchmark::RegisterBenchmark((std::string("BM_Libdeflate/") + name).c_str(), BM_Libdeflate, name);
    benchmark::RegisterBenchmark((std::string("BM_LibdeflateHooks/") + name).c_str(), BM_LibdeflateHooks,
                                 name);
    benchmark::RegisterBenchmark((std::string("BM_HooksAlone/") + name).c_str(), BM_HooksAlone, name);
  }
  bool json = false;
  for (int i = 1; i < argc; i++) json = json || strcmp(argv[i], "--benchmark_format=json") == 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::unique_ptr<benchmark::BenchmarkReporter> inner;
  if (json)
    inner = std::make_unique<benchmark::JSONReporter>();
  else
    inner = std::make_unique<benchmark::ConsoleReporter>(isatty(1) ? benchmark::ConsoleReporter::OO_Defaults
                                                                   : benchmark::ConsoleReporter::OO_None);
  RatioReporter reporter(std::move(inner));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
