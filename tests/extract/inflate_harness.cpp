#include "inflate_harness.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "extract/inflate.h"

// Gathers bits in pending from bit 0 upwards and moves them to bytes at every eighth. Bits of
// value above count are ignored, and a count of 0 writes nothing, which the callers with no extra
// bits rely on. count must not exceed 32.
BitWriter& BitWriter::Bits(uint32_t value, int count) {
  for (int i = 0; i < count; i++) {
    pending |= (uint64_t)((value >> i) & 1) << pendingCount;
    if (++pendingCount == 8) {
      bytes.push_back((uint8_t)pending);
      pending = 0;
      pendingCount = 0;
    }
  }
  return *this;
}

// Sends the top bit first: code 6 of length 3 goes out as 1, 1, 0. A symbol of length 0 writes
// nothing and raises no error.
BitWriter& BitWriter::Code(uint32_t code, int length) {
  for (int i = length - 1; i >= 0; i--) Bits((code >> i) & 1, 1);
  return *this;
}

BitWriter& BitWriter::Align() {
  while (pendingCount != 0) Bits(0, 1);
  return *this;
}

BitWriter& BitWriter::Byte(uint8_t value) { return Bits(value, 8); }

Bytes BitWriter::Finish() {
  Align();
  return bytes;
}

// Gives each length a first code, then numbers the symbols of that length in order. Lengths 2, 1,
// 3, 3 give first codes 0, 2 and 6, so the symbols get 2, 0, 6 and 7. Each length must be from 0
// to 15; whether the set is complete is not checked.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[16] = {0};
  for (int length : lengths) count[length]++;
  // Symbols without a code must not count, or they would shift the first code of length 1 and all
  // after it.
  count[0] = 0;
  uint32_t next[16] = {0};
  uint32_t code = 0;
  for (int bits = 1; bits < 16; bits++) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size(), 0);
  for (size_t symbol = 0; symbol < lengths.size(); symbol++)
    if (lengths[symbol] != 0) codes[symbol] = next[lengths[symbol]]++;
  return codes;
}

// Entry i belongs to symbol 257 + i and holds the shortest length it codes; LengthBits holds its
// number of extra bits.
static const int LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const int LengthBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const int DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const int DistanceBits[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// All 288 symbols are needed, though 286 and 287 never stand for data: their 8-bit codes take up
// room, so that the 9-bit codes start at 400 and not at 396.
static std::vector<int> FixedLiteralLengths() {
  std::vector<int> lengths(288);
  for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return lengths;
}

void PutFixedSymbol(BitWriter& writer, int symbol) {
  static const std::vector<int> lengths = FixedLiteralLengths();
  static const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  writer.Code(codes[symbol], lengths[symbol]);
}

// Takes the last symbol whose base is not above the length. Length 20 gives index 12 with base 19,
// so symbol 269 and extra value 1 in two bits. A length below 3 would run the index below 0.
void PutLength(BitWriter& writer, const std::vector<uint32_t>& codes, const std::vector<int>& lengths, int length) {
  int index = 28;
  while (LengthBase[index] > length) index--;
  if (length == 258) index = 28;
  writer.Code(codes[257 + index], lengths[257 + index]);
  writer.Bits(length - LengthBase[index], LengthBits[index]);
}

// Works as PutLength does, with the index itself as symbol: distance 100 gives symbol 13 with base
// 97 and extra value 3 in five bits.
void PutDistance(BitWriter& writer, const std::vector<uint32_t>& codes, const std::vector<int>& lengths,
                 int distance) {
  int index = 29;
  while (DistanceBase[index] > distance) index--;
  writer.Code(codes[index], lengths[index]);
  writer.Bits(distance - DistanceBase[index], DistanceBits[index]);
}

void PutFixedLength(BitWriter& writer, int length) {
  static const std::vector<int> lengths = FixedLiteralLengths();
  static const std::vector<uint32_t> codes = CanonicalCodes(lengths);
  PutLength(writer, codes, lengths, length);
}

void PutFixedDistance(BitWriter& writer, int distance) {
  int index = 29;
  while (DistanceBase[index] > distance) index--;
  // The fixed distance codes are all five bits long, so the canonical code of a symbol is its own
  // number.
  writer.Code(index, 5);
  writer.Bits(distance - DistanceBase[index], DistanceBits[index]);
}

static const int CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Writes the counts as given and does not compare them with the sequence, so a header that
// contradicts itself can be built. hclen may be at most 15, the last that stays within
// CodeLengthOrder.
void PutDynamicHeader(BitWriter& writer, int hlit, int hdist, int hclen, const std::vector<int>& codeLengthLengths,
                      const std::vector<LengthSymbol>& sequence) {
  writer.Bits(hlit, 5).Bits(hdist, 5).Bits(hclen, 4);
  for (int i = 0; i < hclen + 4; i++) writer.Bits(codeLengthLengths[CodeLengthOrder[i]], 3);
  // Uses all 19 lengths, even those not sent. A nonzero length beyond the first hclen + 4 would
  // give codes that a reader of the header cannot derive.
  std::vector<uint32_t> codes = CanonicalCodes(codeLengthLengths);
  static const int extraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
  for (const LengthSymbol& element : sequence) {
    writer.Code(codes[element.symbol], codeLengthLengths[element.symbol]);
    writer.Bits(element.extra, extraBits[element.symbol]);
  }
}

void PutDynamicLengths(BitWriter& writer, const std::vector<int>& literalLengths,
                       const std::vector<int>& distanceLengths) {
  std::vector<int> codeLengthLengths(19, 0);
  // Sixteen codes of four bits fill the code space exactly, and the code for each length is the
  // length itself.
  for (int i = 0; i < 16; i++) codeLengthLengths[i] = 4;
  std::vector<LengthSymbol> sequence;
  for (int length : literalLengths) sequence.push_back({length, 0});
  for (int length : distanceLengths) sequence.push_back({length, 0});
  PutDynamicHeader(writer, (int)literalLengths.size() - 257, (int)distanceLengths.size() - 1, 15, codeLengthLengths,
                   sequence);
}

void PutStored(BitWriter& w, bool final, const Bytes& data, uint32_t complement) {
  w.Bits(final, 1).Bits(0, 2).Align();
  w.Bits((uint32_t)data.size(), 16).Bits(complement, 16);
  for (uint8_t byte : data) w.Byte(byte);
}

void PutStored(BitWriter& w, bool final, const Bytes& data) {
  PutStored(w, final, data, ~(uint32_t)data.size() & 0xFFFF);
}

// ---- The hooks ----

static const Bytes* Source;
static size_t SourceOffset;
static const RunOptions* Options;
// Points at the result inside RunInflateOpen, so the hooks may run only during that call.
static RunResult* Current;

int32_t FillInput(uint8_t* buffer, uint32_t capacity) {
  Current->fills++;
  if (buffer != InflateInputBuffer || capacity != INFLATE_INPUT_SIZE) Current->badFlush = true;
  // SourceOffset stays where it is, so the next call still delivers the first bytes.
  if (Options->emptyFillFirst && Current->fills == 1) return 0;
  size_t left = Source->size() - SourceOffset;
  size_t take = left < capacity ? left : capacity;
  if (take > Options->chunk) take = Options->chunk;
  memcpy(buffer, Source->data() + SourceOffset, take);
  SourceOffset += take;
  Current->consumed = SourceOffset;
  return (int32_t)take;
}

// Records the full count even for the failing call, while output receives only the bytes that call
// keeps. The index is taken before the push, so the first call is 0 and a failFlushAt of -1
// matches none.
int32_t FlushOutput(const uint8_t* bytes, uint32_t count) {
  int index = (int)Current->flushes.size();
  Current->flushes.push_back(count);
  if (bytes != InflateState.window || count == 0 || count > INFLATE_WINDOW_SIZE) Current->badFlush = true;
  if (index == Options->failFlushAt) {
    uint32_t keep = Options->failWrites < count ? Options->failWrites : count;
    Current->output.insert(Current->output.end(), bytes, bytes + keep);
    return Options->failResult;
  }
  Current->output.insert(Current->output.end(), bytes, bytes + count);
  return 0;
}

static uint8_t InputBufferStorage[INFLATE_INPUT_SIZE];

RunResult RunInflateOpen(const Bytes& source, const RunOptions& options) {
  RunResult run;
  Source = &source;
  SourceOffset = 0;
  Options = &options;
  Current = &run;
  if (InflateInputBuffer == nullptr) InflateInputBuffer = InputBufferStorage;
  BeginInflate();
  // Only a negative storedLength selects the source size; 0 is passed on as a real length.
  CompressedLeft = options.storedLength >= 0 ? options.storedLength : (int32_t)source.size();
  run.result = Inflate();
  run.compressedLeft = CompressedLeft;
  return run;
}

RunResult RunInflate(const Bytes& source, const RunOptions& options) {
  RunResult run = RunInflateOpen(source, options);
  EndInflate();
  return run;
}

int AllocationSpy::count = 0;
int AllocationSpy::released = 0;
int AllocationSpy::failAt = -1;

// Counts attempts, the failed one included. Only the allocation with index failAt fails; later
// ones succeed again.
static void* SpyAllocate(size_t size) {
  int index = AllocationSpy::count++;
  if (index == AllocationSpy::failAt) return nullptr;
  return malloc(size);
}

static void SpyRelease(void* block) {
  AllocationSpy::released++;
  free(block);
}

void AllocationSpy::Arm(int failAtIndex) {
  count = 0;
  released = 0;
  failAt = failAtIndex;
  InflateAllocate = SpyAllocate;
  InflateRelease = SpyRelease;
}

// Installs plain malloc and free, not the hooks found by Arm, and leaves both counters readable.
void AllocationSpy::Disarm() {
  failAt = -1;
  InflateAllocate = [](size_t size) { return malloc(size); };
  InflateRelease = [](void* block) { free(block); };
}

Bytes ReadFileBytes(const std::string& path) {
  Bytes bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  fclose(file);
  return bytes;
}

// Returns the first difference found. The number of FillInput calls depends on the chunk size, so
// it is compared only when sameChunks is set.
static std::string Compare(const RunResult& a, const RunResult& b, const char* what, bool sameChunks) {
  std::string prefix = std::string(what) + ": ";
  if (a.result != b.result) return prefix + "result " + std::to_string(a.result) + " vs " + std::to_string(b.result);
  if (a.compressedLeft != b.compressedLeft)
    return prefix + "CompressedLeft " + std::to_string(a.compressedLeft) + " vs " + std::to_string(b.compressedLeft);
  if (a.flushes != b.flushes) return prefix + "flush counts differ";
  if (a.output != b.output) return prefix + "output differs";
  if (sameChunks && a.fills != b.fills)
    return prefix + "FillInput calls " + std::to_string(a.fills) + " vs " + std::to_string(b.fills);
  return "";
}

// The output bound follows from 258 bytes per two bits, which is 1032 per stream byte. For an
// empty stream it allows 16 * 1032 + 65535 = 82047 bytes.
static std::string CheckRules(const RunResult& run, size_t streamSize) {
  if (run.badFlush) return "a hook was called with the wrong buffer or count";
  if (run.result < 0 || run.result > 2) return "result " + std::to_string(run.result);
  // At most 258 bytes per two bits, and a stored block's 65535 bytes.
  if (run.output.size() > (streamSize + 16) * 1032 + 65535) return "output without bound";
  if (run.compressedLeft < -(INFLATE_OVERRUN_LIMIT + 8)) return "CompressedLeft " + std::to_string(run.compressedLeft);
  return "";
}

std::string CheckBothWays(const Bytes& stream) {
  RunOptions whole;
  RunOptions small;
  small.chunk = 7;
  // The caller's setting is put back after the four runs, before any comparison.
  bool careful = InflateCarefulOnly;
  InflateCarefulOnly = false;
  RunResult fast = RunInflate(stream, whole);
  RunResult fastSmall = RunInflate(stream, small);
  InflateCarefulOnly = true;
  RunResult slow = RunInflate(stream, whole);
  RunResult slowSmall = RunInflate(stream, small);
  InflateCarefulOnly = careful;
  std::string problem = Compare(fast, slow, "fast vs careful", true);
  if (problem.empty()) problem = Compare(fastSmall, slowSmall, "fast vs careful, 7-byte chunks", true);
  if (problem.empty()) problem = Compare(fast, fastSmall, "8192- vs 7-byte chunks", false);
  if (problem.empty()) problem = CheckRules(fast, stream.size());
  return problem;
}

std::vector<std::string> ListDirectory(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name[0] != '.') names.push_back(directory + "/" + name);
  }
  closedir(dir);
  // readdir gives no fixed order; sorting makes runs repeatable.
  std::sort(names.begin(), names.end());
  return names;
}
