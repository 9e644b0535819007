// The decoder against zlib's inflate on streams made by zlib and libdeflate
// at many levels and strategies: identical output, the stream used exactly
// (CompressedLeft 0), every flush a full window but the last.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "extract/inflate.h"
#include "inflate_harness.h"

namespace {

// Reference decoding by zlib; false when zlib rejects the stream.
bool ZlibInflate(const Bytes& stream, Bytes* output) {
  z_stream z;
  // Zeroed allocator fields make zlib use its default malloc and free.
  memset(&z, 0, sizeof z);
  // Negative window bits select a raw stream without header or checksum. A window of 15 bits also
  // decodes streams made with a smaller one.
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = (uInt)stream.size();
  output->clear();
  uint8_t buffer[65536];
  int status;
  // Each round appends what one 64 KB buffer took. A truncated stream ends the loop too: once no
  // progress is possible, inflate returns Z_BUF_ERROR instead of Z_OK.
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    output->insert(output->end(), buffer, buffer + (sizeof buffer - z.avail_out));
  } while (status == Z_OK);
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

struct ZlibSetting {
  int level;
  int windowBits;
  int strategy;
  int flush;  // Z_NO_FLUSH, or the flush made every `flushEvery` input bytes
  size_t flushEvery;
};

// Makes one raw stream from the data in steps, with the chosen flush after each step but the last.
// The output buffer is sized beforehand, since deflate gets no more room later.
Bytes ZlibDeflate(const Bytes& data, const ZlibSetting& setting) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // zlib refuses a raw window of 2^8; 9 is the smallest.
  EXPECT_EQ(deflateInit2(&z, setting.level, Z_DEFLATED, -setting.windowBits, 8, setting.strategy), Z_OK);
  // deflateBound does not allow for flushes, and each one adds marker bytes. For 20000 bytes
  // flushed after every byte this counts 20001 flushes and adds 320016 bytes for them.
  size_t flushes = setting.flush == Z_NO_FLUSH ? 0 : data.size() / setting.flushEvery + 1;
  Bytes out(deflateBound(&z, data.size()) + flushes * 16 + 4096);
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  size_t offset = 0;
  size_t step = setting.flush == Z_NO_FLUSH ? data.size() : setting.flushEvery;
  // The body runs once even for empty data, where offset 0 already equals the size, so the stream
  // still gets its final block.
  do {
    size_t take = data.size() - offset < step ? data.size() - offset : step;
    z.next_in = const_cast<Bytef*>(data.data() + offset);
    z.avail_in = (uInt)take;
    offset += take;
    // offset already includes this piece, so 12000 bytes in steps of 5000 go out as 5000, 5000 and
    // 2000, only the last with Z_FINISH.
    int mode = offset == data.size() ? Z_FINISH : setting.flush;
    int status = deflate(&z, mode);
    EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR);
  } while (offset < data.size());
  while (deflate(&z, Z_FINISH) == Z_OK) {
  }
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes LibdeflateCompress(const Bytes& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
  size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
  libdeflate_free_compressor(compressor);
  out.resize(size);
  return out;
}

// Text: every licence text and some headers, up to about 1.5 MB.
Bytes TextCorpus() {
  Bytes text;
  const char* files[] = {"/usr/share/common-licenses/GPL-3",
                         "/usr/share/common-licenses/GPL-2",
                         "/usr/share/common-licenses/LGPL-2.1",
                         "/usr/share/common-licenses/Apache-2.0",
                         "/usr/include/stdio.h",
                         "/usr/include/stdlib.h",
                         "/usr/include/zlib.h",
                         "/usr/include/unistd.h",
                         "/usr/include/string.h"};
  for (const char* file : files) {
    Bytes part = ReadFileBytes(file);
    text.insert(text.end(), part.begin(), part.end());
  }
  // Stand-in text when the machine has none of those files.
  std::mt19937 random(7);
  const char* words[] = {"the ", "decoder ", "window ", "stream ", "block ", "of ", "and ", "code\n"};
  while (text.size() < 300000) {
    const char* word = words[random() % 8];
    text.insert(text.end(), word, word + strlen(word));
  }
  return text;
}

// Binary: random bytes, then structured records (little-endian counters and
// small tables) that give short distances and many lengths, then a program.
Bytes BinaryCorpus() {
  std::mt19937 random(11);
  Bytes data;
  for (int i = 0; i < 70000; i++) data.push_back((uint8_t)random());
  for (uint32_t i = 0; i < 60000; i++) {
    // Neighbouring records differ in few bytes, which gives matches at multiples of 16. Record 5
    // holds 5, 15, 0x01020301 and a random value from 0 to 6.
    uint32_t record[4] = {i, i * 3, 0x01020304u ^ (i & 0xFF), (uint32_t)(random() % 7)};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(record);
    data.insert(data.end(), bytes, bytes + sizeof record);
  }
  Bytes program = ReadFileBytes("/bin/ls");
  if (program.size() > 400000) program.resize(400000);
  data.insert(data.end(), program.begin(), program.end());
  return data;
}

// Repetitive: runs of one byte, short patterns, long copies at distance 32768.
Bytes RepetitiveCorpus() {
  Bytes data(100000, 'a');
  for (int i = 0; i < 100000; i++) data.push_back("ab"[i % 2]);
  for (int i = 0; i < 100000; i++) data.push_back("abcdefg"[i % 7]);
  Bytes block(32768);
  std::mt19937 random(5);
  for (uint8_t& byte : block) byte = (uint8_t)random();
  for (int copy = 0; copy < 4; copy++) data.insert(data.end(), block.begin(), block.end());
  data.insert(data.end(), 70000, 0);
  // Every short period, in stretches long enough for the period copies and
  // in short ones between them.
  for (uint32_t period = 2; period <= 40; period++) {
    uint8_t pattern[40];
    for (uint32_t i = 0; i < period; i++) pattern[i] = (uint8_t)random();
    for (uint32_t length : {600u, 70u, 20u, 300u})
      for (uint32_t i = 0; i < length; i++) data.push_back(pattern[i % period]);
  }
  return data;
}

struct Corpus {
  const char* name;
  Bytes data;
};

const std::vector<Corpus>& Corpora() {
  static const std::vector<Corpus> corpora = {{"text", TextCorpus()},
                                              {"binary", BinaryCorpus()},
                                              {"repetitive", RepetitiveCorpus()},
                                              {"empty", Bytes()},
                                              {"one byte", Bytes(1, 'x')}};
  return corpora;
}

// Has zlib decode the stream first, so that a faulty stream is not blamed on the decoder. A failed
// ASSERT leaves only this function; the caller goes on with its next stream.
void ExpectDecodesLikeZlib(const Bytes& stream, const Bytes& original, const std::string& what) {
  Bytes reference;
  ASSERT_TRUE(ZlibInflate(stream, &reference)) << what;
  ASSERT_EQ(reference, original) << what;
  RunResult run = RunInflate(stream);
  EXPECT_EQ(run.result, 0) << what;
  EXPECT_EQ(run.compressedLeft, 0) << what;
  EXPECT_FALSE(run.badFlush) << what;
  ASSERT_EQ(run.output.size(), original.size()) << what;
  EXPECT_TRUE(run.output == original) << what;
  // Comparing i + 1 keeps the unsigned size from wrapping when there were no flushes. An output of
  // 100000 bytes must come as three flushes of 32768 and a last one of 1696.
  for (size_t i = 0; i + 1 < run.flushes.size(); i++) ASSERT_EQ(run.flushes[i], 32768u) << what;
}

TEST(InflateDifferential, ZlibLevelsAndStrategies) {
  const ZlibSetting settings[] = {
      {1, 15, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0},       {6, 15, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0},
      {9, 15, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0},       {6, 15, Z_FIXED, Z_NO_FLUSH, 0},
      {6, 15, Z_HUFFMAN_ONLY, Z_NO_FLUSH, 0},           {6, 15, Z_RLE, Z_NO_FLUSH, 0},
      {0, 15, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0},       {9, 9, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0},
      {6, 10, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0},       {6, 12, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0},
      {6, 14, Z_DEFAULT_STRATEGY, Z_NO_FLUSH, 0},       {6, 15, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH, 5000},
      {6, 15, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH, 20000}, {1, 15, Z_FIXED, Z_SYNC_FLUSH, 777},
      {9, 15, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH, 1},
  };
  for (const Corpus& corpus : Corpora()) {
    for (const ZlibSetting& setting : settings) {
      Bytes data = corpus.data;
      if (setting.flushEvery == 1 && data.size() > 20000) data.resize(20000);
      Bytes stream = ZlibDeflate(data, setting);
      ExpectDecodesLikeZlib(stream, data,
                            std::string(corpus.name) + " zlib level " + std::to_string(setting.level) +
                                " window " + std::to_string(setting.windowBits) + " strategy " +
                                std::to_string(setting.strategy) + " flush " + std::to_string(setting.flush));
    }
  }
}

TEST(InflateDifferential, LibdeflateLevels) {
  for (const Corpus& corpus : Corpora()) {
    for (int level = 0; level <= 12; level++) {
      Bytes stream = LibdeflateCompress(corpus.data, level);
      ExpectDecodesLikeZlib(stream, corpus.data,
                            std::string(corpus.name) + " libdeflate level " + std::to_string(level));
    }
  }
}

// Small input chunks and trailing bytes behind the stream change neither the
// output nor what is left of the stored length.
TEST(InflateDifferential, ChunkingAndTrailingBytes) {
  const Corpus& text = Corpora()[0];
  Bytes data(text.data.begin(), text.data.begin() + 200000);
  Bytes stream = LibdeflateCompress(data, 9);
  struct Case {
    uint32_t chunk;
    size_t trailing;
  } cases[] = {{1, 0}, {3, 0}, {7, 5}, {100, 9}, {8192, 8192}, {4096, 1}};
  for (const Case& c : cases) {
    Bytes source = stream;
    source.insert(source.end(), c.trailing, 0x5A);
    RunOptions options;
    options.chunk = c.chunk;
    // The length of the stream alone. The default would be the size of source, trailing bytes
    // included, and CompressedLeft would then start too high to end at 0.
    options.storedLength = (int32_t)stream.size();
    RunResult run = RunInflate(source, options);
    EXPECT_EQ(run.result, 0) << c.chunk;
    EXPECT_EQ(run.compressedLeft, 0) << c.chunk;
    EXPECT_TRUE(run.output == data) << c.chunk;
  }
}

}  // namespace

// Stored blocks that carry the output across the end of the window's area
// (eight rounds of 32 KiB, after which the last round moves to the area's
// front), then references into the bytes on both sides of that point: the
// output is zlib's whether the stored bytes end just past it, or a whole
// window or more of a block is still to come there.
TEST(InflateDifferential, StoredBlocksAcrossTheWindowAreasEnd) {
  const size_t areaEnd = 8 * 32768;
  struct Case {
    const char* name;
    size_t stored;       // stored bytes in front of the references
    uint32_t blockSize;  // bytes per stored block
  } cases[] = {
      {"ending at the area's end", areaEnd, 65535},
      {"ending one byte past it", areaEnd + 1, 65535},
      {"ending 300 bytes past it", areaEnd + 300, 65535},
      {"ending a byte short of a window past it", areaEnd + 32767, 65535},
      {"ending a window past it", areaEnd + 32768, 65535},
      {"ending well past it, blocks of 40000", areaEnd + 50000, 40000},
      {"a block ending right behind it", areaEnd + 3, areaEnd / 8 + 1},
  };
  std::mt19937 random(26);
  for (const Case& c : cases) {
    Bytes data(c.stored);
    for (uint8_t& byte : data) byte = (uint8_t)random();
    BitWriter w;
    for (size_t at = 0; at < data.size(); at += c.blockSize) {
      size_t end = std::min(data.size(), at + c.blockSize);
      PutStored(w, false, Bytes(data.begin() + (long)at, data.begin() + (long)end));
    }
    w.Bits(1, 1).Bits(1, 2);
    for (int distance : {32768, 32767, 20000, 300, 1}) {
      PutFixedLength(w, 258);
      PutFixedDistance(w, distance);
      PutFixedSymbol(w, 'z');
    }
    PutFixedSymbol(w, 256);
    Bytes stream = w.Finish();
    Bytes reference;
    ASSERT_TRUE(ZlibInflate(stream, &reference)) << c.name;
    RunResult run = RunInflate(stream);
    EXPECT_EQ(run.result, 0) << c.name;
    EXPECT_EQ(run.compressedLeft, 0) << c.name;
    EXPECT_TRUE(run.output == reference) << c.name << ": " << run.output.size() << " bytes";
    EXPECT_EQ(CheckBothWays(stream), "") << c.name;
  }
}
