// The safe backward reader of the record chain on crafted and damaged chains.
#include "package/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A file in memory. Every read is checked against its bounds; one outside
// them is recorded as a fault of the reader (and refused).
struct MemoryFile {
  Bytes bytes;
  int outsideReads = 0;
  int failAfter = -1;  // reads that succeed before every later one fails; -1: none fail
  ChainSource source{};

  static int32_t ReadAt(void* handle, uint64_t offset, void* buffer, uint32_t count) {
    MemoryFile* f = static_cast<MemoryFile*>(handle);
    if (offset > f->bytes.size() || f->bytes.size() - offset < count) {
      f->outsideReads++;
      return 1;
    }
    if (f->failAfter == 0) return 1;
    if (f->failAfter > 0) f->failAfter--;
    memcpy(buffer, f->bytes.data() + offset, count);
    return 0;
  }
  const ChainSource* Source() {
    source = ChainSource{this, bytes.size(), ReadAt};
    return &source;
  }
};

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

void PutRecord(Bytes& b, uint32_t tag, const std::string& payload) {
  Put32(b, tag);
  b.insert(b.end(), payload.begin(), payload.end());
  Put32(b, uint32_t(payload.size() + 8));
}

void PutTrailer(Bytes& b) { b.insert(b.end(), TRAILER_SIZE, 'T'); }

struct Walked {
  std::vector<ChainRecord> records;
  int32_t result;
  ChainWalk walk;
};

Walked WalkAll(MemoryFile& file) {
  Walked w{};
  ChainRecord record;
  int32_t result = BeginChainWalk(&w.walk, file.Source());
  while (result == 0 && (result = NextChainRecord(&w.walk, &record)) == CHAIN_RECORD)
    w.records.push_back(record);
  w.result = result;
  return w;
}

// A program image, the chain start word, the records, the trailer.
MemoryFile Package(const std::vector<std::pair<uint32_t, std::string>>& records, size_t image = 10) {
  MemoryFile f;
  f.bytes.assign(image, 'I');
  Put32(f.bytes, TAG_CHAIN_END);
  for (const auto& [tag, payload] : records) PutRecord(f.bytes, tag, payload);
  PutTrailer(f.bytes);
  return f;
}

TEST(ChainReader, ReadsRecordsLastFirst) {
  MemoryFile f = Package({{TAG_TITLE, std::string("Hello\0", 6)},
                          {TAG_FILE_INFO, std::string("\1\0\0\0A!Pa\0", 9)},
                          {TAG_FILE_DATA, ""}});
  Walked w = WalkAll(f);
  EXPECT_EQ(w.result, CHAIN_END);
  ASSERT_EQ(w.records.size(), 3u);
  struct Expect {
    uint32_t tag;
    uint64_t start;
    uint32_t length;
  } expect[] = {
      {TAG_FILE_DATA, 10 + 4 + 14 + 17, 0},
      {TAG_FILE_INFO, 10 + 4 + 14, 9},
      {TAG_TITLE, 10 + 4, 6},
  };
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(w.records[i].tag, expect[i].tag) << i;
    EXPECT_EQ(w.records[i].start, expect[i].start) << i;
    EXPECT_EQ(w.records[i].payloadOffset, expect[i].start + 4) << i;
    EXPECT_EQ(w.records[i].payloadLength, expect[i].length) << i;
  }
  EXPECT_EQ(w.walk.linkPosition, 10u);  // the chain start word
  EXPECT_EQ(f.outsideReads, 0);
}

TEST(ChainReader, EmptyChainAndChainEndRecord) {
  MemoryFile empty = Package({}, 0);  // the start word right at the front
  Walked w = WalkAll(empty);
  EXPECT_EQ(w.result, CHAIN_END);
  EXPECT_TRUE(w.records.empty());

  // A record tagged like the start word ends the walk as well.
  MemoryFile f = Package({{TAG_CHAIN_END, "xx"}, {TAG_INTRO, "hi\x1A\r\n"}});
  w = WalkAll(f);
  EXPECT_EQ(w.result, CHAIN_END);
  ASSERT_EQ(w.records.size(), 1u);
  EXPECT_EQ(w.records[0].tag, TAG_INTRO);
}

// One damaged link word a case: the last record's link, which lies at
// size - 54, set to a value; the walk must stop with the result and the
// position of the link that broke it.
TEST(ChainReader, StopsAtBadLinks) {
  MemoryFile good = Package({{TAG_TITLE, std::string("Title\0", 6)}, {TAG_INTRO, "intro\x1A\r\n"}});
  const uint64_t lastLink = good.bytes.size() - 54;
  const uint64_t behindLink = lastLink + 4;
  struct Case {
    const char* what;
    uint32_t link;
    int32_t result;
    size_t recordsBefore;
  } cases[] = {
      {"link 0", 0, CHAIN_LINK_SMALL, 0},
      {"link 7", 7, CHAIN_LINK_SMALL, 0},
      {"link 8: an empty record, then payload bytes read as a link", 8, CHAIN_LINK_OUTSIDE, 1},
      {"link to offset 0, no room for the start word", uint32_t(behindLink), CHAIN_LINK_OUTSIDE, 0},
      {"link one past the file's start", uint32_t(behindLink + 1), CHAIN_LINK_OUTSIDE, 0},
      {"link 0xFFFFFFFF", 0xFFFFFFFFu, CHAIN_LINK_OUTSIDE, 0},
      {"link to the start word, read as a tag", uint32_t(behindLink - 10), CHAIN_END, 0},
      {"link to offset 4: one record, then a link at offset 0", uint32_t(behindLink - 4), CHAIN_LINK_OUTSIDE,
       1},
  };
  for (const Case& c : cases) {
    MemoryFile f = good;
    for (int i = 0; i < 4; i++) f.bytes[lastLink + i] = uint8_t(c.link >> (8 * i));
    Walked w = WalkAll(f);
    EXPECT_EQ(w.result, c.result) << c.what;
    EXPECT_EQ(w.records.size(), c.recordsBefore) << c.what;
    EXPECT_EQ(f.outsideReads, 0) << c.what;
    if (c.result != CHAIN_END && c.recordsBefore == 0) {
      EXPECT_EQ(w.walk.linkPosition, lastLink) << c.what;
      EXPECT_EQ(w.walk.link, c.link) << c.what;
    }
    // Once stopped, the walk stays stopped.
    ChainRecord record;
    EXPECT_EQ(NextChainRecord(&w.walk, &record), w.result) << c.what;
  }
}

TEST(ChainReader, ShortFilesAndFailingReads) {
  for (size_t size = 0; size < TRAILER_SIZE + 4; size++) {
    MemoryFile f;
    f.bytes.assign(size, 0x32);
    Walked w = WalkAll(f);
    EXPECT_EQ(w.result, CHAIN_TOO_SHORT) << size;
    EXPECT_EQ(f.outsideReads, 0);
  }
  MemoryFile just = Package({}, 0);
  ASSERT_EQ(just.bytes.size(), TRAILER_SIZE + 4);
  EXPECT_EQ(WalkAll(just).result, CHAIN_END);

  for (int failAfter : {0, 1, 2}) {
    MemoryFile f = Package({{TAG_TITLE, std::string("T\0", 2)}, {TAG_INTRO, "i\x1A\r\n"}});
    f.failAfter = failAfter;
    Walked w = WalkAll(f);
    EXPECT_EQ(w.result, CHAIN_READ_FAILED) << failAfter;
    EXPECT_EQ(w.records.size(), size_t(failAfter / 2)) << failAfter;
  }
}

// Random files, and intact chains with random bytes changed: the walk always
// ends, never reads outside the file, and every record it gives lies inside.
TEST(ChainReader, NeverReadsOutsideOnRandomInput) {
  std::mt19937 random(99);
  for (int round = 0; round < 2000; round++) {
    MemoryFile f;
    if (round % 2 == 0) {
      f.bytes.resize(random() % 300);
      for (uint8_t& b : f.bytes) b = uint8_t(random() % 4 == 0 ? random() % 16 : random());
    } else {
      f = Package({{TAG_TITLE, std::string("Title\0", 6)},
                   {TAG_INTRO, "x\x1A\r\n"},
                   {TAG_FILE_INFO, std::string(20, 'f')},
                   {TAG_FILE_DATA, std::string(30, 'd')}});
      for (int k = 0; k < 3; k++) f.bytes[random() % f.bytes.size()] = uint8_t(random() % 64);
    }
    Walked w = WalkAll(f);
    ASSERT_EQ(f.outsideReads, 0) << round;
    ASSERT_NE(w.result, CHAIN_RECORD);
    for (const ChainRecord& r : w.records) {
      ASSERT_GE(r.start, 4u);
      ASSERT_LE(r.payloadOffset + r.payloadLength + 4, f.bytes.size() - TRAILER_SIZE);
    }
  }
}

}  // namespace
