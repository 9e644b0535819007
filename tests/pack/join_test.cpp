// The block walk that finds where a raw DEFLATE stream's final block starts
// and ends, and the joining of complete streams into one: libdeflate's
// streams of every block kind, pieces ending at every bit of a byte, crafted
// streams that are not well formed.
#include <libdeflate.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pack/join.h"
#include "support.h"  // ZlibInflateAll

namespace {

using Bytes = std::vector<uint8_t>;

// Writes fields into a raw DEFLATE stream, each from its lowest bit.
struct BitWriter {
  Bytes bytes;
  unsigned used = 0;  // bits of the last byte taken
  void Put(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; i++) {
      if (used == 0) bytes.push_back(0);
      bytes.back() |= uint8_t(((value >> i) & 1) << used);
      used = (used + 1) & 7;
    }
  }
  // A Huffman code, written from its highest bit.
  void PutCode(uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Put((code >> i) & 1, 1);
  }
  void Align() { used = 0; }
};

Bytes Deflate(const std::string& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()) + vornpack::kContinueRoom);
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

std::string Content(char kind, size_t size, unsigned variant) {
  std::mt19937 random(variant);
  static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "install ", "wizard ", "file\n"};
  std::string out;
  while (out.size() < size) {
    if (kind == 't') out += words[random() % 7];
    if (kind == 'r') out += char(random());
    if (kind == 'z') out += std::string(1 + random() % 300, char('a' + random() % 3));
  }
  out.resize(size);
  return out;
}

unsigned BlockType(const Bytes& stream, uint64_t headerBit) {
  auto bit = [&](uint64_t at) { return (stream[at >> 3] >> (at & 7)) & 1; };
  return bit(headerBit + 1) | bit(headerBit + 2) << 1;
}

// libdeflate's streams, one per kind of final block: the walk ends in the
// stream's last byte, behind which only zero padding lies, at a final block
// of the kind the content makes.
TEST(JoinStreams, FindsTheEndOfEveryKindOfBlock) {
  struct Case {
    const char* what;
    std::string data;
    int level;
    unsigned finalType;  // 0 stored, 1 fixed, 2 dynamic
  } cases[] = {
      {"empty", "", 6, 0},
      {"one byte", "x", 12, 0},
      {"a short sentence", "The quick brown fox jumps over the lazy dog. The quick brown fox.", 12, 1},
      {"a short run", std::string(60, 'a'), 1, 1},
      {"stored at level 0", Content('t', 200000, 1), 0, 0},
      {"random", Content('r', 300000, 2), 12, 0},
      {"text", Content('t', 100000, 3), 6, 2},
      {"text, several blocks", Content('t', 2000000, 4), 12, 2},
      {"runs", Content('z', 500000, 5), 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stream = Deflate(c.data, c.level);
    vornpack::StreamEnd end;
    ASSERT_TRUE(vornpack::FindStreamEnd(stream.data(), stream.size(), end));
    EXPECT_EQ((end.endBit + 7) / 8, stream.size());
    if (end.endBit % 8 != 0) {
      EXPECT_EQ(stream.back() >> (end.endBit % 8), 0);
    }
    EXPECT_LT(end.finalBlockBit, end.endBit);
    EXPECT_EQ((stream[end.finalBlockBit >> 3] >> (end.finalBlockBit & 7)) & 1, 1) << "BFINAL";
    EXPECT_EQ(BlockType(stream, end.finalBlockBit), c.finalType);
  }
}

// Content cut into pieces of many sizes, each compressed alone, every piece
// but the last continued, joined byte by byte: zlib decodes the whole back.
// The pieces end at every bit position of a byte, which decides whether the
// empty stored block's header fits the last byte.
TEST(JoinStreams, JoinedPiecesDecodeToTheWhole) {
  std::mt19937 random(11);
  for (int level : {0, 1, 6, 12}) {
    SCOPED_TRACE(level);
    std::string data = Content('t', 400000, 7) + Content('r', 50000, 8) + Content('z', 200000, 9);
    Bytes joined;
    bool endsSeen[8] = {};
    for (size_t at = 0; at < data.size();) {
      size_t size = std::min<size_t>(data.size() - at, random() % 3 == 0 ? random() % 40 : random() % 20000);
      Bytes piece = Deflate(data.substr(at, size), level);
      at += size;
      if (at < data.size()) {
        vornpack::StreamEnd end;
        ASSERT_TRUE(vornpack::FindStreamEnd(piece.data(), piece.size(), end));
        endsSeen[end.endBit % 8] = true;
        size_t n = piece.size();
        piece.resize(n + vornpack::kContinueRoom);
        size_t continued = vornpack::ContinueStream(piece.data(), n);
        ASSERT_GT(continued, n);
        ASSERT_LE(continued, n + vornpack::kContinueRoom);
        piece.resize(continued);
        // The empty stored block closes the piece: LEN 0, NLEN 0xFFFF.
        EXPECT_EQ(Bytes(piece.end() - 4, piece.end()), (Bytes{0, 0, 0xFF, 0xFF}));
      }
      joined.insert(joined.end(), piece.begin(), piece.end());
    }
    for (int bit = 0; bit < 8 && level != 0; bit++)  // stored blocks always end on a byte boundary
      EXPECT_TRUE(endsSeen[bit]) << "no piece ended at bit " << bit;
    std::string decoded;
    EXPECT_TRUE(packtest::ZlibInflateAll(std::string(joined.begin(), joined.end()), decoded));
    EXPECT_TRUE(decoded == data);
    vornpack::StreamEnd end;
    ASSERT_TRUE(vornpack::FindStreamEnd(joined.data(), joined.size(), end));
    EXPECT_EQ((end.endBit + 7) / 8, joined.size());
  }
}

// Streams the walk must refuse, never reading past their bytes: crafted
// blocks that are not well formed, and every cut of a valid stream short of
// its end.
TEST(JoinStreams, RefusesStreamsThatAreNotWellFormed) {
  struct Case {
    const char* what;
    Bytes stream;
  } cases[] = {
      {"nothing", {}},
      {"block type 3", [] { BitWriter w; w.Put(1, 1), w.Put(3, 2); return w.bytes; }()},
      {"stored, NLEN not LEN's complement",
       [] { BitWriter w; w.Put(1, 1), w.Put(0, 2), w.Align(), w.Put(2, 16), w.Put(0xFFFC, 16), w.Put(0x4241, 16);
            return w.bytes; }()},
      {"stored, shorter than LEN",
       [] { BitWriter w; w.Put(1, 1), w.Put(0, 2), w.Align(), w.Put(5, 16), w.Put(0xFFFA, 16), w.Put(0x41, 8);
            return w.bytes; }()},
      {"no final block",
       [] { BitWriter w; w.Put(0, 1), w.Put(0, 2), w.Align(), w.Put(0, 16), w.Put(0xFFFF, 16); return w.bytes; }()},
      // Fixed code: 286 is 11000110, no symbol of the format.
      {"fixed, literal/length 286", [] { BitWriter w; w.Put(1, 1), w.Put(1, 2), w.PutCode(0xC6, 8); return w.bytes; }()},
      // Length 3 (257, 0000001) with distance code 30 (11110).
      {"fixed, distance 30",
       [] { BitWriter w; w.Put(1, 1), w.Put(1, 2), w.PutCode(1, 7), w.PutCode(30, 5), w.PutCode(0, 7);
            return w.bytes; }()},
      // Dynamic: 19 code-length code lengths of 1: over-subscribed.
      {"dynamic, over-subscribed code-length code",
       [] { BitWriter w; w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(15, 4);
            for (int i = 0; i < 19; i++) w.Put(1, 3);
            return w.bytes; }()},
      // Dynamic: symbol 16 (repeat) first, with no length before it. The
      // code-length code gives 16 and 0 one bit each.
      {"dynamic, repeat with nothing to repeat",
       [] { BitWriter w; w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(0, 4);
            w.Put(1, 3), w.Put(0, 3), w.Put(0, 3), w.Put(1, 3);
            w.PutCode(1, 1), w.Put(0, 2);  // 16: codes of one length go in symbol order, 0 then 16
            return w.bytes; }()},
      // Dynamic: all literal/length lengths 0 (symbol 17 and 18 runs): no
      // end-of-block code.
      {"dynamic, no end-of-block code",
       [] { BitWriter w; w.Put(1, 1), w.Put(2, 2), w.Put(0, 5), w.Put(0, 5), w.Put(0, 4);
            w.Put(0, 3), w.Put(1, 3), w.Put(1, 3), w.Put(0, 3);  // 17 and 18 one bit each
            w.PutCode(1, 1), w.Put(127, 7);                      // 18: 138 zeros
            w.PutCode(1, 1), w.Put(109, 7);                      // 18: 120 zeros (258 in all)
            return w.bytes; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vornpack::StreamEnd end;
    EXPECT_FALSE(vornpack::FindStreamEnd(c.stream.data(), c.stream.size(), end));
    Bytes copy = c.stream;
    copy.resize(copy.size() + vornpack::kContinueRoom);
    EXPECT_EQ(vornpack::ContinueStream(copy.data(), c.stream.size()), 0u);
  }
  for (int level : {1, 12}) {
    Bytes stream = Deflate(Content('t', 30000, 12) + Content('r', 3000, 13), level);
    // Every cut near the end, where the final block lies, and a sample before.
    for (size_t cut = 0; cut + 1 < stream.size(); cut += cut + 80 < stream.size() ? 7 : 1) {
      Bytes head(stream.begin(), stream.begin() + long(cut));  // its own block: ASan sees an over-read
      vornpack::StreamEnd end;
      ASSERT_FALSE(vornpack::FindStreamEnd(head.data(), head.size(), end)) << "cut at " << cut;
    }
  }
}

}  // namespace
