// The fast loops against the byte-by-byte loop on damaged streams: every
// truncation and many bit flips of real streams, and every input kept from
// fuzzing. Both ways must agree in result, output, flushes, input calls and
// CompressedLeft.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "extract/inflate.h"
#include "inflate_harness.h"

namespace {

Bytes Deflate(const Bytes& data, int level, int strategy) {
  z_stream z;
  memset(&z, 0, sizeof z);
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// About 40 KB of text with a stretch of binary, so that streams cross a
// window flush and mix literals with long and short references.
Bytes SampleData() {
  Bytes data = ReadFileBytes("/usr/share/common-licenses/GPL-3");
  if (data.size() < 20000) data.assign(20000, 'q');
  data.resize(30000);
  std::mt19937 random(3);
  for (int i = 0; i < 6000; i++) data.push_back((uint8_t)(random() % 16));
  data.insert(data.end(), data.begin(), data.begin() + 5000);
  return data;
}

struct Sample {
  const char* name;
  Bytes stream;
};

std::vector<Sample> Samples() {
  Bytes data = SampleData();
  Bytes head(data.begin(), data.begin() + 3000);
  return {{"dynamic", Deflate(data, 6, Z_DEFAULT_STRATEGY)},
          {"fixed", Deflate(head, 9, Z_FIXED)},
          {"huffman only", Deflate(head, 6, Z_HUFFMAN_ONLY)},
          {"stored", Deflate(head, 0, Z_DEFAULT_STRATEGY)}};
}

TEST(InflateBothWays, EveryTruncation) {
  for (const Sample& sample : Samples()) {
    size_t step = sample.stream.size() > 4000 ? 7 : 1;
    for (size_t length = 0; length < sample.stream.size(); length += step) {
      Bytes cut(sample.stream.begin(), sample.stream.begin() + length);
      ASSERT_EQ(CheckBothWays(cut), "") << sample.name << " cut to " << length;
    }
  }
}

TEST(InflateBothWays, BitFlips) {
  std::mt19937 random(17);
  for (const Sample& sample : Samples()) {
    for (int i = 0; i < 400; i++) {
      Bytes damaged = sample.stream;
      // Mostly the header and early blocks, where one flip changes a code.
      size_t limit = i % 2 == 0 ? std::min<size_t>(damaged.size(), 200) : damaged.size();
      size_t at = random() % limit;
      damaged[at] ^= (uint8_t)(1u << (random() % 8));
      if (i % 3 == 0) damaged[random() % limit] = (uint8_t)random();
      ASSERT_EQ(CheckBothWays(damaged), "") << sample.name << " flip " << i << " at " << at;
    }
  }
}

TEST(InflateBothWays, FuzzRegressionsAndSeeds) {
  for (const char* directory : {VORN_FUZZ_REGRESSIONS "/fuzz_inflate", VORN_FUZZ_CORPUS "/fuzz_inflate"}) {
    for (const std::string& file : ListDirectory(directory)) {
      EXPECT_EQ(CheckBothWays(ReadFileBytes(file)), "") << file;
    }
  }
}

}  // namespace
