// Crafted streams, built field by field, for each corner of the format and
// of the decoder's own rules: what Inflate returns, what reaches
// FlushOutput and in which counts, and what is left of CompressedLeft.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "extract/inflate.h"
#include "inflate_harness.h"

namespace {

const int32_t ANY = INT32_MIN;  // CompressedLeft not checked

struct Built {
  Bytes stream;
  Bytes output;  // what FlushOutput must have received, in order
};

Bytes Text(const char* text) { return Bytes(text, text + strlen(text)); }

// ---- Stored blocks ----

Built StoredHello() {
  BitWriter w;
  PutStored(w, true, Text("hello"));
  return {w.Finish(), Text("hello")};
}

Built StoredBadComplement() {
  BitWriter w;
  PutStored(w, true, Text("hello"), 0x1234);
  return {w.Finish(), {}};
}

Built EmptyStoredBlocks() {
  BitWriter w;
  PutStored(w, false, {});
  PutStored(w, false, Text("ab"));
  PutStored(w, false, {});
  PutStored(w, true, Text("c"));
  return {w.Finish(), Text("abc")};
}

Built TypeThreeFirst() {
  BitWriter w;
  w.Bits(1, 1).Bits(3, 2);
  return {w.Finish(), {}};
}

Built TypeThreeLater() {
  BitWriter w;
  PutStored(w, false, Text("abc"));
  w.Bits(1, 1).Bits(3, 2);
  return {w.Finish(), {}};
}

// ---- Fixed-code blocks ----

void PutFixedMatch(BitWriter& w, int length, int distance) {
  PutFixedLength(w, length);
  PutFixedDistance(w, distance);
}

// One fixed block of `size` copies of 'a': a literal, then references at
// distance 1.
Built FixedRun(int size) {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  PutFixedSymbol(w, 'a');
  int left = size - 1;
  while (left > 0) {
    if (left < 3) {
      PutFixedSymbol(w, 'a');
      left--;
      continue;
    }
    int length = left > 258 ? 258 : left;
    if (left - length > 0 && left - length < 3) length -= 3;  // no tail shorter than a reference
    PutFixedMatch(w, length, 1);
    left -= length;
  }
  PutFixedSymbol(w, 256);
  return {w.Finish(), Bytes(size, 'a')};
}

Built Length258AtDistance1() {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  PutFixedSymbol(w, 'x');
  PutFixedMatch(w, 258, 1);
  PutFixedSymbol(w, 256);
  return {w.Finish(), Bytes(259, 'x')};
}

// 32768 stored bytes, then a fixed block that copies the first ten of them
// from distance 32768.
Built Distance32768() {
  Bytes data(32768);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + i / 251);
  BitWriter w;
  PutStored(w, false, data);
  w.Bits(1, 1).Bits(1, 2);
  PutFixedMatch(w, 10, 32768);
  PutFixedSymbol(w, 256);
  Bytes output = data;
  output.insert(output.end(), data.begin(), data.begin() + 10);
  return {w.Finish(), output};
}

// 100000 stored bytes in two blocks, flushed three times on the way, then a
// fixed block copying from 32768, 32767, 20000 and 1 back: the bytes in
// front of the window are the last window's, however the stored blocks
// filled it.
Built FarReferencesAfterLongStoredBlocks() {
  Bytes data(100000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 13 + i / 509);
  BitWriter w;
  PutStored(w, false, Bytes(data.begin(), data.begin() + 65535));
  PutStored(w, false, Bytes(data.begin() + 65535, data.end()));
  w.Bits(1, 1).Bits(1, 2);
  Bytes output = data;
  for (int distance : {32768, 32767, 20000, 1}) {
    PutFixedMatch(w, 258, distance);
    size_t from = output.size() - distance;
    for (size_t i = 0; i < 258; i++) output.push_back(output[from + i]);
  }
  PutFixedSymbol(w, 256);
  return {w.Finish(), output};
}

Built DistanceBeyondOutput() {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  PutFixedSymbol(w, 'a');
  PutFixedSymbol(w, 'b');
  PutFixedMatch(w, 5, 10);
  PutFixedSymbol(w, 'c');
  PutFixedSymbol(w, 256);
  Bytes output = Text("ab");
  output.insert(output.end(), 5, 0);
  output.push_back('c');
  return {w.Finish(), output};
}

// Three fixed blocks, the first two not final, each one literal.
Built SeveralFixedBlocks() {
  BitWriter w;
  for (int block = 0; block < 3; block++) {
    w.Bits(block == 2, 1).Bits(1, 2);
    PutFixedSymbol(w, 'p' + block);
    PutFixedSymbol(w, 256);
  }
  return {w.Finish(), Text("pqr")};
}

// A fixed block of literals 'z', cut off after `literals` of them: the
// missing bits read as 1s, nine of which are literal 255 in the fixed code.
Built FixedCutShort(int literals) {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  for (int i = 0; i < literals; i++) PutFixedSymbol(w, 'z');
  return {w.Finish(), {}};
}

// Literal 286 or 287 of the fixed code: length symbols with no length.
Built FixedSymbol(int symbol) {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  PutFixedSymbol(w, 'a');
  PutFixedSymbol(w, symbol);
  PutFixedSymbol(w, 256);
  return {w.Finish(), {}};
}

// ---- Dynamic blocks ----

struct Code {
  std::vector<int> lengths;
  std::vector<uint32_t> codes;
  explicit Code(std::vector<int> l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}
  void Put(BitWriter& w, int symbol) const { w.Code(codes[symbol], lengths[symbol]); }
};

std::vector<int> Lengths(size_t count, std::initializer_list<std::pair<int, int>> symbols) {
  std::vector<int> lengths(count, 0);
  for (auto [symbol, length] : symbols) lengths.at(symbol) = length;
  return lengths;
}

// HLIT 31: 288 literal/length lengths, 286 and 287 among the codes.
Built Hlit31(int last) {
  Code literals(Lengths(288, {{'A', 2}, {256, 2}, {257, 2}, {286, 3}, {287, 3}}));
  Code distances(Lengths(1, {{0, 1}}));
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);
  PutDynamicLengths(w, literals.lengths, distances.lengths);
  literals.Put(w, 'A');
  literals.Put(w, 257);  // length 3
  distances.Put(w, 0);   // distance 1
  literals.Put(w, last);
  if (last != 256) literals.Put(w, 256);
  return {w.Finish(), last == 256 ? Text("AAAA") : Bytes()};
}

// A code-length sequence that starts with a repeat (16): it repeats 0.
// Literal 255 and end-of-block have codes, nothing else.
Built LeadingRepeat() {
  std::vector<int> codeLengths = Lengths(19, {});
  for (int symbol = 1; symbol <= 16; symbol++) codeLengths[symbol] = 4;
  std::vector<LengthSymbol> sequence;
  for (int i = 0; i < 42; i++) sequence.push_back({16, 3});  // 42 x 6 zeros
  sequence.push_back({16, 0});                               // 3 more: 255 zeros
  sequence.push_back({1, 0});                                // 255
  sequence.push_back({1, 0});                                // 256
  sequence.push_back({1, 0});                                // distance 0
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);
  PutDynamicHeader(w, 0, 0, 15, codeLengths, sequence);
  Code literals(Lengths(257, {{255, 1}, {256, 1}}));
  literals.Put(w, 255);
  literals.Put(w, 256);
  return {w.Finish(), Bytes(1, 255)};
}

// 257 + 2 lengths: 255 zeros, then 255 and 256 of length 1, then either the
// two distance lengths or a repeat of three zeros, one past the end.
Built RepeatPastEnd(bool past) {
  std::vector<int> codeLengths = Lengths(19, {{1, 1}, {17, 2}, {18, 2}});
  std::vector<LengthSymbol> sequence = {{18, 127}, {18, 106}, {1, 0}, {1, 0}};
  if (past) {
    sequence.push_back({17, 0});
  } else {
    sequence.push_back({1, 0});
    sequence.push_back({1, 0});
  }
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);
  PutDynamicHeader(w, 0, 1, 15, codeLengths, sequence);
  Code literals(Lengths(257, {{255, 1}, {256, 1}}));
  literals.Put(w, 255);
  literals.Put(w, 256);
  return {w.Finish(), past ? Bytes() : Bytes(1, 255)};
}

// A distance code of three 2-bit codes: the fourth pattern is a filler.
Built IncompleteDistances(bool useFiller) {
  Code literals(Lengths(259, {{'d', 2}, {256, 2}, {257, 2}, {258, 2}}));
  Code distances(Lengths(3, {{0, 2}, {1, 2}, {2, 2}}));
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);
  PutDynamicLengths(w, literals.lengths, distances.lengths);
  literals.Put(w, 'd');
  literals.Put(w, 258);  // length 4
  distances.Put(w, 0);   // distance 1
  if (useFiller) {
    literals.Put(w, 257);
    w.Code(3, 2);  // the missing distance code
  }
  literals.Put(w, 256);
  return {w.Finish(), useFiller ? Bytes() : Text("ddddd")};
}

// A literal/length code whose only code is end-of-block, one bit long.
Built SingleEndOfBlockCode() {
  Code literals(Lengths(257, {{256, 1}}));
  Code distances(Lengths(1, {}));
  BitWriter w;
  w.Bits(0, 1).Bits(2, 2);
  PutDynamicLengths(w, literals.lengths, distances.lengths);
  literals.Put(w, 256);
  PutStored(w, true, Text("s"));
  return {w.Finish(), Text("s")};
}

// A code-length code whose only code is symbol 9, one bit long; the header
// ends on a byte boundary, so the first length's lookup fetches a byte past
// the stream and meets the other, invalid, one-bit pattern.
Built SingleCodeLengthCode() {
  std::vector<int> codeLengths = Lengths(19, {{9, 1}});
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);
  PutDynamicHeader(w, 0, 0, 9, codeLengths, {});
  EXPECT_EQ(w.pendingCount, 0);
  return {w.Finish(), {}};
}

// Codes with lengths that ask for more codes than there are.
Built OverSubscribed(int which) {
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);
  if (which == 0) {
    PutDynamicHeader(w, 0, 0, 15, Lengths(19, {{1, 1}, {2, 1}, {3, 1}}), {});
  } else {
    std::vector<int> literals = Lengths(257, {{'a', 1}, {'b', 1}, {256, 1}});
    std::vector<int> distances = Lengths(1, {{0, 1}});
    if (which == 2) {
      literals = Lengths(257, {{'a', 1}, {256, 1}});
      distances = Lengths(3, {{0, 1}, {1, 1}, {2, 1}});
    }
    PutDynamicLengths(w, literals, distances);
  }
  return {w.Finish(), {}};
}

// A literal/length code with three of the four 2-bit codes, with nothing
// behind it or with symbols of those codes and the end of the block: the
// code is refused before anything is decoded.
Built IncompleteLiterals(bool withSymbols) {
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);
  Code literals(Lengths(257, {{'a', 2}, {'b', 2}, {256, 2}}));
  PutDynamicLengths(w, literals.lengths, Lengths(1, {{0, 1}}));
  if (withSymbols) {
    for (int symbol : {(int)'a', (int)'b', (int)'b', (int)'a', 256}) literals.Put(w, symbol);
  }
  return {w.Finish(), {}};
}

// Codes without a single length.
Built NoLengths(int which) {
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);
  if (which == 0) {
    PutDynamicHeader(w, 0, 0, 0, Lengths(19, {}), {});
    return {w.Finish(), {}};
  }
  if (which == 1) {
    PutDynamicLengths(w, Lengths(257, {}), Lengths(1, {{0, 1}}));
    return {w.Finish(), {}};
  }
  Code literals(Lengths(258, {{'n', 1}, {256, 2}, {257, 2}}));
  PutDynamicLengths(w, literals.lengths, Lengths(1, {}));
  literals.Put(w, 'n');
  if (which == 3) literals.Put(w, 257);  // a length, with no distance code
  literals.Put(w, 256);
  return {w.Finish(), which == 3 ? Bytes() : Text("n")};
}

// ---- Input cut short ----

// A stored block that is not final, then nothing: the next header reads as
// 1s, a final block of type 3.
Built CutInHeader() {
  BitWriter w;
  PutStored(w, false, Text("abc"));
  return {w.Finish(), {}};
}

// A dynamic block header cut after HLIT.
Built CutInDynamicHeader() {
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2).Bits(3, 5);
  return {w.Finish(), {}};
}

struct StreamCase {
  const char* name;
  std::function<Built()> build;
  int32_t result;
  std::vector<uint32_t> flushes;
  int32_t left;  // CompressedLeft after Inflate, or ANY
};

void ExpectCase(const StreamCase& c, const RunOptions& options = RunOptions()) {
  Built built = c.build();
  for (bool careful : {false, true}) {
    InflateCarefulOnly = careful;
    RunResult run = RunInflate(built.stream, options);
    InflateCarefulOnly = false;
    std::string what = std::string(c.name) + (careful ? " (careful loop)" : "");
    EXPECT_EQ(run.result, c.result) << what;
    EXPECT_EQ(run.flushes, c.flushes) << what;
    EXPECT_FALSE(run.badFlush) << what;
    EXPECT_TRUE(run.output == built.output) << what << ": " << run.output.size() << " bytes";
    if (c.left != ANY) {
      EXPECT_EQ(run.compressedLeft, c.left) << what;
    }
  }
}

TEST(InflateStreams, StoredBlocksAndBlockTypes) {
  const StreamCase cases[] = {
      {"stored block", StoredHello, 0, {5}, 0},
      {"stored NLEN not the complement of LEN", StoredBadComplement, 1, {}, 5},
      {"empty stored blocks between others", EmptyStoredBlocks, 0, {3}, 0},
      {"block type 3 first", TypeThreeFirst, 2, {}, 0},
      {"block type 3 after a stored block", TypeThreeLater, 2, {}, 0},
  };
  for (const StreamCase& c : cases) ExpectCase(c);
}

TEST(InflateStreams, WindowFlushesAndReferences) {
  const StreamCase cases[] = {
      {"output of 32767 bytes", [] { return FixedRun(32767); }, 0, {32767}, 0},
      {"output of exactly 32768 bytes", [] { return FixedRun(32768); }, 0, {32768}, 0},
      {"output of 32769 bytes", [] { return FixedRun(32769); }, 0, {32768, 1}, 0},
      {"output of 100000 bytes", [] { return FixedRun(100000); }, 0, {32768, 32768, 32768, 1696}, 0},
      {"length 258 at distance 1", Length258AtDistance1, 0, {259}, 0},
      {"distance 32768", Distance32768, 0, {32768, 10}, 0},
      {"distance beyond the output so far copies zeros", DistanceBeyondOutput, 0, {8}, 0},
      {"far references after long stored blocks",
       FarReferencesAfterLongStoredBlocks,
       0,
       {32768, 32768, 32768, 100000 + 4 * 258 - 3 * 32768},
       0},
      {"fixed literal/length 286", [] { return FixedSymbol(286); }, 1, {}, ANY},
      {"fixed literal/length 287", [] { return FixedSymbol(287); }, 1, {}, ANY},
      {"several fixed blocks", SeveralFixedBlocks, 0, {3}, 0},
  };
  for (const StreamCase& c : cases) ExpectCase(c);
}

// References reaching behind the stream's first byte copy zeros, also when
// the window's memory held something else: the decoder writes those zeros
// itself. The window here comes from an allocator that fills it with 0xA5.

// What a reference appends to `output`, with zeros in front of its first byte.
void AppendReference(Bytes& output, int length, int distance) {
  for (int i = 0; i < length; i++) {
    long from = (long)output.size() - distance;
    output.push_back(from < 0 ? 0 : output[(size_t)from]);
  }
}

Built ReferenceFirst() {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  PutFixedMatch(w, 258, 32768);
  for (int i = 0; i < 60; i++) PutFixedSymbol(w, 'a' + i % 26);
  PutFixedMatch(w, 100, 32768);
  PutFixedSymbol(w, 256);
  Bytes output;
  AppendReference(output, 258, 32768);
  for (int i = 0; i < 60; i++) output.push_back((uint8_t)('a' + i % 26));
  AppendReference(output, 100, 32768);
  return {w.Finish(), output};
}

// Literals enough for the fast loop, then a reference half behind the first
// byte.
Built ReferenceBehindLiterals() {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  Bytes output;
  for (int i = 0; i < 200; i++) {
    PutFixedSymbol(w, 'A' + i % 26);
    output.push_back((uint8_t)('A' + i % 26));
  }
  PutFixedMatch(w, 258, 300);
  AppendReference(output, 258, 300);
  for (int i = 0; i < 40; i++) PutFixedSymbol(w, '0' + i % 10), output.push_back((uint8_t)('0' + i % 10));
  PutFixedSymbol(w, 256);
  return {w.Finish(), output};
}

// A stored block, then a reference behind it.
Built ReferenceBehindStoredBytes() {
  BitWriter w;
  PutStored(w, false, Text("stored"));
  w.Bits(1, 1).Bits(1, 2);
  PutFixedMatch(w, 20, 10);
  PutFixedSymbol(w, 256);
  Bytes output = Text("stored");
  AppendReference(output, 20, 10);
  return {w.Finish(), output};
}

void* AllocateFilled(size_t size) {
  void* block = malloc(size);
  if (block != nullptr) memset(block, 0xA5, size);
  return block;
}

TEST(InflateStreams, ZerosBehindTheFirstByte) {
  const StreamCase cases[] = {
      {"a reference as the first symbol", ReferenceFirst, 0, {418}, 0},
      {"a reference behind literals", ReferenceBehindLiterals, 0, {498}, 0},
      {"a reference behind a stored block", ReferenceBehindStoredBytes, 0, {26}, 0},
      {"distance beyond the output so far", DistanceBeyondOutput, 0, {8}, 0},
  };
  void* (*allocate)(size_t) = InflateAllocate;
  InflateAllocate = AllocateFilled;
  for (const StreamCase& c : cases) ExpectCase(c);
  InflateAllocate = allocate;
}

TEST(InflateStreams, DynamicBlockCodes) {
  const StreamCase cases[] = {
      {"HLIT 31, symbols 286/287 unused", [] { return Hlit31(256); }, 0, {4}, 0},
      {"HLIT 31, symbol 286 met", [] { return Hlit31(286); }, 1, {}, ANY},
      {"HLIT 31, symbol 287 met", [] { return Hlit31(287); }, 1, {}, ANY},
      {"leading repeat repeats 0", LeadingRepeat, 0, {1}, 0},
      {"lengths fill nl + nd exactly", [] { return RepeatPastEnd(false); }, 0, {1}, 0},
      {"repeat one past nl + nd", [] { return RepeatPastEnd(true); }, 1, {}, ANY},
      {"incomplete distance code, used codes", [] { return IncompleteDistances(false); }, 0, {5}, 0},
      {"incomplete distance code, filler met", [] { return IncompleteDistances(true); }, 1, {}, ANY},
      {"literal/length code of one 1-bit code", SingleEndOfBlockCode, 0, {1}, 0},
      {"code-length code of one 1-bit code", SingleCodeLengthCode, 1, {}, -1},
      {"over-subscribed code-length code", [] { return OverSubscribed(0); }, 2, {}, ANY},
      {"over-subscribed literal/length code", [] { return OverSubscribed(1); }, 2, {}, ANY},
      {"over-subscribed distance code", [] { return OverSubscribed(2); }, 2, {}, ANY},
      {"incomplete literal/length code", [] { return IncompleteLiterals(false); }, 1, {}, ANY},
      {"incomplete literal/length code, then its symbols",
       [] { return IncompleteLiterals(true); },
       1,
       {},
       ANY},
      {"code-length code without lengths", [] { return NoLengths(0); }, 1, {}, ANY},
      {"literal/length code without lengths", [] { return NoLengths(1); }, 1, {}, ANY},
      {"no distance code, literals only", [] { return NoLengths(2); }, 0, {1}, 0},
      {"no distance code, a length met", [] { return NoLengths(3); }, 1, {}, ANY},
  };
  for (const StreamCase& c : cases) ExpectCase(c);
}

TEST(InflateStreams, InputCutShort) {
  const StreamCase cases[] = {
      {"cut in front of a block header", CutInHeader, 2, {}, -1},
      {"cut inside a dynamic block header", CutInDynamicHeader, 1, {}, ANY},
      {"fixed block cut short", [] { return FixedCutShort(40); }, 1, {}, ANY},
      {"fixed block cut right after its header", [] { return FixedCutShort(0); }, 1, {}, ANY},
  };
  for (const StreamCase& c : cases) ExpectCase(c);
  // A stream cut short never runs far past its stored length.
  for (int literals : {0, 1, 5, 100, 3000}) {
    RunResult run = RunInflate(FixedCutShort(literals).stream);
    EXPECT_EQ(run.result, 1) << literals;
    EXPECT_LT(run.compressedLeft, 0) << literals;
    EXPECT_GE(run.compressedLeft, -(INFLATE_OVERRUN_LIMIT + 8)) << literals;
  }
}

// Bytes of the stored length behind the stream are never fetched, whether
// they reach the input buffer or not: CompressedLeft keeps them.
TEST(InflateStreams, StoredLengthLongerThanTheStream) {
  Built built = Length258AtDistance1();
  struct Case {
    size_t behind;   // bytes behind the stream, all of the stored length
    uint32_t chunk;  // most bytes per FillInput call
  } cases[] = {{0, 8192}, {5, 8192}, {9000, 8192}, {5, 3}, {1, 1}};
  for (const Case& c : cases) {
    Bytes source = built.stream;
    source.insert(source.end(), c.behind, 0xFF);
    RunOptions options;
    options.chunk = c.chunk;
    RunResult run = RunInflate(source, options);
    EXPECT_EQ(run.result, 0) << c.behind;
    EXPECT_TRUE(run.output == built.output) << c.behind;
    EXPECT_EQ(run.compressedLeft, (int32_t)c.behind) << c.behind;
  }
}

// The first FillInput call delivers nothing: that fetch reads as 0xFF (a
// final block of type 3) and the next fetch would ask again.
TEST(InflateStreams, EmptyFillReadsOnes) {
  RunOptions options;
  options.emptyFillFirst = true;
  RunResult run = RunInflate(StoredHello().stream, options);
  EXPECT_EQ(run.result, 2);
  EXPECT_EQ(run.fills, 1);
  EXPECT_EQ(run.compressedLeft, (int32_t)StoredHello().stream.size() - 1);
}

// A failing FlushOutput: its own result from a stored block or the final
// flush, 1 from a coded block; the output keeps the full windows written
// before, plus what the failing call wrote; the error code keeps its result.
TEST(InflateStreams, FailingFlush) {
  Bytes stored(40000);
  for (size_t i = 0; i < stored.size(); i++) stored[i] = (uint8_t)(i % 253);
  BitWriter storedWriter;
  PutStored(storedWriter, true, stored);
  Bytes storedStream = storedWriter.Finish();
  Bytes coded = FixedRun(70000).stream;
  struct Case {
    const char* name;
    const Bytes* stream;
    int failAt;
    uint32_t keeps;
    int32_t result;
    size_t output;
    std::vector<uint32_t> flushes;
  } cases[] = {
      {"stored block, first window", &storedStream, 0, 100, 50, 100, {32768}},
      {"stored block, final flush", &storedStream, 1, 7, 50, 32768 + 7, {32768, 7232}},
      {"fixed block, first window", &coded, 0, 0, 1, 0, {32768}},
      {"fixed block, second window", &coded, 1, 20, 1, 32768 + 20, {32768, 32768}},
      {"fixed block, final flush", &coded, 2, 0, 50, 65536, {32768, 32768, 4464}},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.failFlushAt = c.failAt;
    options.failWrites = c.keeps;
    RunResult run = RunInflateOpen(*c.stream, options);
    EXPECT_EQ(InflateState.errorCode, 50) << c.name;
    EndInflate();
    EXPECT_EQ(run.result, c.result) << c.name;
    EXPECT_EQ(run.output.size(), c.output) << c.name;
    EXPECT_EQ(run.flushes, c.flushes) << c.name;
  }
}

// ---- Errors in the middle of plenty of input ----

// A fixed block of `lead` literals, then `tail` (the failing symbol), then
// 32 bytes the decoder never reaches: the fast loop meets the failure.
Bytes FixedWithLead(int lead, const std::function<void(BitWriter&)>& tail) {
  BitWriter w;
  w.Bits(1, 1).Bits(1, 2);
  for (int i = 0; i < lead; i++) PutFixedSymbol(w, 'a' + i % 26);
  tail(w);
  Bytes stream = w.Finish();
  stream.insert(stream.end(), 32, 0);
  return stream;
}

// A dynamic block with literals 'd' in front of `tail`, then 32 bytes.
Bytes DynamicWithLead(const Code& literals, const Code& distances, int lead,
                      const std::function<void(BitWriter&)>& tail) {
  BitWriter w;
  w.Bits(1, 1).Bits(2, 2);
  PutDynamicLengths(w, literals.lengths, distances.lengths);
  for (int i = 0; i < lead; i++) literals.Put(w, 'd');
  tail(w);
  Bytes stream = w.Finish();
  stream.insert(stream.end(), 32, 0);
  return stream;
}

// Each invalid code, and a length without a distance code, met by the fast
// loop after hundreds of literals: it stops in front of the symbol, the
// careful loop gives 1, and both ways agree in everything.
TEST(InflateStreams, ErrorsMetByTheFastLoop) {
  Code incompleteLiterals(Lengths(259, {{'d', 2}, {256, 2}, {257, 2}, {258, 2}}));
  Code incompleteDistances(Lengths(3, {{0, 2}, {1, 2}, {2, 2}}));
  Code hlit31(Lengths(288, {{'d', 2}, {256, 2}, {257, 2}, {286, 3}, {287, 3}}));
  Code oneDistance(Lengths(1, {{0, 1}}));
  Code lengthsOnly(Lengths(258, {{'d', 1}, {256, 2}, {257, 2}}));
  Code noDistances(Lengths(1, {}));
  struct Case {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"fixed literal/length 286", FixedWithLead(300, [](BitWriter& w) { PutFixedSymbol(w, 286); })},
      {"fixed literal/length 287", FixedWithLead(300, [](BitWriter& w) { PutFixedSymbol(w, 287); })},
      {"fixed distance 30", FixedWithLead(300, [](BitWriter& w) { PutFixedLength(w, 3), w.Code(30, 5); })},
      {"fixed distance 31", FixedWithLead(300, [](BitWriter& w) { PutFixedLength(w, 10), w.Code(31, 5); })},
      {"distance filler",
       DynamicWithLead(incompleteLiterals, incompleteDistances, 900,
                       [&](BitWriter& w) { incompleteLiterals.Put(w, 257), w.Code(3, 2); })},
      {"dynamic literal/length 286",
       DynamicWithLead(hlit31, oneDistance, 900, [&](BitWriter& w) { hlit31.Put(w, 286); })},
      {"dynamic literal/length 287",
       DynamicWithLead(hlit31, oneDistance, 900, [&](BitWriter& w) { hlit31.Put(w, 287); })},
      {"a length without distance code",
       DynamicWithLead(lengthsOnly, noDistances, 2000, [&](BitWriter& w) { lengthsOnly.Put(w, 257); })},
  };
  for (const Case& c : cases) {
    uint32_t stops = InflateFastStops;
    RunResult run = RunInflate(c.stream);
    EXPECT_GT(InflateFastStops, stops) << c.name << ": the fast loop never met it";
    EXPECT_EQ(run.result, 1) << c.name;
    EXPECT_TRUE(run.flushes.empty()) << c.name;
    EXPECT_EQ(CheckBothWays(c.stream), "") << c.name;
  }
}

// Two dynamic blocks of one literal each, the second final.
Built TwoDynamicBlocks() {
  Code literals(Lengths(257, {{'e', 1}, {256, 1}}));
  Code distances(Lengths(1, {{0, 1}}));
  BitWriter w;
  for (int block = 0; block < 2; block++) {
    w.Bits(block == 1, 1).Bits(2, 2);
    PutDynamicLengths(w, literals.lengths, distances.lengths);
    literals.Put(w, 'e');
    literals.Put(w, 256);
  }
  return {w.Finish(), Text("ee")};
}

// The fixed code's tables are built once and kept: a fixed-code stream
// allocates only its window, however many fixed blocks it has. The first
// dynamic block of a stream allocates the tables that every later one
// reuses; EndInflate releases them with the window.
TEST(InflateStreams, TablesAllocatedOncePerStream) {
  struct Case {
    const char* name;
    std::function<Built()> build;
    int allocations;
  } cases[] = {
      {"one fixed block", [] { return FixedRun(10); }, 1},
      {"three fixed blocks", SeveralFixedBlocks, 1},
      {"stored blocks", EmptyStoredBlocks, 1},
      {"one dynamic block", [] { return IncompleteDistances(false); }, 2},
      {"two dynamic blocks", TwoDynamicBlocks, 2},
  };
  for (const Case& c : cases) {
    Built built = c.build();
    AllocationSpy::Arm();
    RunResult first = RunInflate(built.stream);
    int once = AllocationSpy::count;
    RunResult second = RunInflate(built.stream);
    int twice = AllocationSpy::count;
    int released = AllocationSpy::released;
    AllocationSpy::Disarm();
    EXPECT_EQ(first.result, 0) << c.name;
    EXPECT_TRUE(second.output == built.output) << c.name;
    EXPECT_EQ(once, c.allocations) << c.name;
    EXPECT_EQ(twice, 2 * c.allocations) << c.name;
    EXPECT_EQ(released, twice) << c.name;
  }
}

// A failed allocation of the window or of any table is result 3; without a
// window or an input buffer nothing is read.
TEST(InflateStreams, AllocationFailures) {
  const Bytes streams[] = {SeveralFixedBlocks().stream, IncompleteDistances(false).stream};
  for (const Bytes& stream : streams) {
    AllocationSpy::Arm();
    RunInflate(stream);
    int allocations = AllocationSpy::count;
    for (int failAt = 0; failAt < allocations; failAt++) {
      AllocationSpy::Arm(failAt);
      RunResult run = RunInflate(stream);
      EXPECT_EQ(run.result, 3) << failAt;
      EXPECT_TRUE(run.output.empty()) << failAt;
      if (failAt == 0) {
        EXPECT_EQ(run.fills, 0);
      }
    }
  }
  AllocationSpy::Disarm();

  RunInflate(StoredHello().stream);  // makes sure the harness set a buffer
  uint8_t* buffer = InflateInputBuffer;
  InflateInputBuffer = nullptr;
  BeginInflate();
  CompressedLeft = 10;
  EXPECT_EQ(Inflate(), 3);
  EndInflate();
  InflateInputBuffer = buffer;
}

}  // namespace
