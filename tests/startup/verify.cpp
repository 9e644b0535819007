// The package CRC and VerifyPackage's outcomes on crafted files.
#include "startup/verify.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "package/records.h"
#include "tests/support/tempdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The CRC straight from its definition, one bit at a time: the oracle.
uint16_t CrcByDefinition(const uint8_t* data, size_t length, uint16_t crc = 0) {
  for (size_t i = 0; i < length; i++) {
    for (int bit = 7; bit >= 0; bit--) {
      bool dataBit = (data[i] >> bit) & 1;
      bool top = (crc >> 15) & 1;
      crc = uint16_t(crc << 1);
      if (top != dataBit) crc ^= 0xA097;
    }
  }
  return crc;
}

struct CheckerDeleter {
  void operator()(PackageChecker* c) const { ReleasePackageChecker(c); }
};
using CheckerPtr = std::unique_ptr<PackageChecker, CheckerDeleter>;

CheckerPtr NewChecker() {
  CheckerPtr checker(CreatePackageChecker());
  EXPECT_NE(checker, nullptr);
  BuildCrcTable(checker.get());
  return checker;
}

TEST(PackageCrc, TableEntryIsCrcOfOneByte) {
  CheckerPtr checker = NewChecker();
  for (int n = 0; n < 256; n++) {
    uint8_t byte = uint8_t(n);
    ASSERT_EQ(checker->crcTable[0][n], CrcByDefinition(&byte, 1)) << n;
  }
  checker->crc = 0x1234;
  BuildCrcTable(checker.get());
  EXPECT_EQ(checker->crc, 0);
}

// Every fast form of the update against the byte-a-step reference. A form the
// processor cannot run is skipped.
struct CrcForm {
  const char* name;
  bool (*available)(void);
  void (*update)(PackageChecker*, const uint8_t*, uint32_t);
};
void PrintTo(const CrcForm& form, std::ostream* out) { *out << form.name; }
bool Always(void) { return true; }
const CrcForm kForms[] = {
    {"Sliced", Always, UpdateCrcSliced},
    {"Folded", CanFoldCrc, UpdateCrcFolded},
    {"Folded256", CanFoldCrc256, UpdateCrcFolded256},
    {"FoldedWide", CanFoldCrcWide, UpdateCrcFoldedWide},
    {"Chosen", Always, UpdateCrc},
};

class CrcForms : public ::testing::TestWithParam<CrcForm> {
 protected:
  void SetUp() override {
    if (!GetParam().available())
      GTEST_SKIP() << GetParam().name << " needs instructions this processor lacks";
    checker_ = NewChecker();
    reference_ = NewChecker();
  }
  // The form's CRC over `length` bytes from `start`, checked against the
  // reference; returns it.
  uint16_t Run(const uint8_t* bytes, uint32_t length, uint16_t start) {
    checker_->crc = reference_->crc = start;
    GetParam().update(checker_.get(), bytes, length);
    UpdateCrcBytewise(reference_.get(), bytes, length);
    EXPECT_EQ(checker_->crc, reference_->crc) << GetParam().name << ", " << length << " bytes from " << start;
    return checker_->crc;
  }
  CheckerPtr checker_, reference_;
};

Bytes RandomBytes(size_t size, uint32_t start) {
  std::mt19937 random(start);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(random());
  return bytes;
}

TEST_P(CrcForms, CheckValues) {
  struct Case {
    const char* text;
    uint16_t crc;
  } cases[] = {{"123456789", 0x0FB3}, {"abc", 0x8089}, {"", 0x0000}};
  for (const Case& c : cases)
    EXPECT_EQ(Run(reinterpret_cast<const uint8_t*>(c.text), uint32_t(strlen(c.text)), 0), c.crc) << c.text;
}

// Every length from 0 to 640 (past two steps of the widest form and every
// tail after them) at every alignment, each in a heap block of exactly its
// size so that a read past its end is caught under the address sanitizer,
// from a random running CRC; the oracle confirms the reference.
TEST_P(CrcForms, EveryShortLengthAtEveryAlignment) {
  std::mt19937 random(20240501);
  Bytes source = RandomBytes(640, 3);
  for (uint32_t length = 0; length <= 640; length++) {
    uint16_t start = uint16_t(random());
    uint16_t expected = CrcByDefinition(source.data(), length, start);
    for (uint32_t shift = 0; shift < 16; shift++) {
      std::unique_ptr<uint8_t[]> block(new uint8_t[shift + length]);
      memcpy(block.get() + shift, source.data(), length);
      ASSERT_EQ(Run(block.get() + shift, length, start), expected) << length << " bytes, shift " << shift;
    }
  }
}

// Long inputs: lengths around the read size and the forms' step sizes, and
// 1 MB; random bytes and bytes with every bit set.
TEST_P(CrcForms, LongInputs) {
  Bytes random = RandomBytes(1 << 20, 5), ones(1 << 20, 0xFF);
  const uint32_t lengths[] = {511,  512,  513,  1023, 1024, 1025, 2040, 2046, 2047,  2048,    2049,
                              2050, 2056, 2063, 2064, 2303, 4095, 4096, 4097, 65537, 1u << 20};
  for (const Bytes* data : {&random, &ones}) {
    for (uint32_t length : lengths) {
      Bytes exact(data->begin(), data->begin() + length);  // nothing readable behind it
      Run(exact.data(), length, 0);
      Run(exact.data() + 1, length - 1, 0xFFFF);
    }
  }
  EXPECT_EQ(Run(random.data(), 1 << 20, 0), CrcByDefinition(random.data(), 1 << 20));
}

// Block after block gives what all at once gives, for splits of every size
// class, each block carrying on from the running CRC of the last.
TEST_P(CrcForms, BlockSplits) {
  Bytes data = RandomBytes(200000, 11);
  uint16_t whole = CrcByDefinition(data.data(), data.size());
  struct Case {
    const char* what;
    std::function<uint32_t(uint32_t)> next;  // the size of block k
  } cases[] = {
      {"2048 at a time", [](uint32_t) { return 2048u; }},
      {"2047 at a time", [](uint32_t) { return 2047u; }},
      {"sizes up to 2049", [](uint32_t k) { return k * 769 % 2049 + 1; }},
      {"sizes up to 300", [](uint32_t k) { return k * 37 % 301; }},
      {"one byte, then 4095", [](uint32_t k) { return k % 2 ? 4095u : 1u; }},
  };
  for (const Case& c : cases) {
    checker_->crc = 0;
    uint32_t at = 0;
    for (uint32_t k = 0; at < data.size(); k++) {
      uint32_t size = std::min<uint32_t>(c.next(k), uint32_t(data.size()) - at);
      GetParam().update(checker_.get(), data.data() + at, size);
      at += size;
    }
    EXPECT_EQ(checker_->crc, whole) << GetParam().name << ", " << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(PackageCrc, CrcForms, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<CrcForm>& info) {
                           return std::string(info.param.name);
                         });

// A temporary directory and files in it; gone after the test.
class VerifyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
  }
  vorntest::TempDir temp_{"verify"};

  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  int32_t Verify(const std::string& path) {
    CheckerPtr checker(CreatePackageChecker());
    return VerifyPackage(checker.get(), path.c_str());
  }
  std::string dir_;
};

// `front` bytes of program image and chain, then a correct trailer.
Bytes Package(size_t front, uint32_t start = 7) {
  std::mt19937 random(start);
  Bytes bytes(front);
  for (uint8_t& b : bytes) b = uint8_t(random());
  uint16_t crc = CrcByDefinition(bytes.data(), bytes.size());
  Bytes trailer(TRAILER_SIZE, ' ');
  memcpy(trailer.data(), TRAILER_SIGNATURE, TRAILER_SIGNATURE_SIZE);
  trailer[25] = uint8_t(crc);
  trailer[26] = uint8_t(crc >> 8);
  for (int i = 0; i < 4; i++) trailer[27 + i] = uint8_t(front >> (8 * i));
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  return bytes;
}

TEST_F(VerifyFiles, OutcomesOfChangedFiles) {
  const size_t front = 5000;
  const size_t t = front;  // the trailer's first byte
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    int32_t outcome;
  } cases[] = {
      {"intact", [](Bytes&) {}, VERIFY_VALID},
      {"program image byte flipped", [](Bytes& b) { b[0] ^= 0x01; }, VERIFY_CORRUPT},
      {"chain byte flipped", [](Bytes& b) { b[3000] ^= 0x80; }, VERIFY_CORRUPT},
      {"last covered byte flipped", [&](Bytes& b) { b[t - 1] ^= 0x10; }, VERIFY_CORRUPT},
      {"CRC low byte flipped", [&](Bytes& b) { b[t + 25] ^= 0x01; }, VERIFY_CORRUPT},
      {"CRC high byte flipped", [&](Bytes& b) { b[t + 26] ^= 0x40; }, VERIFY_CORRUPT},
      {"free text changed",
       [&](Bytes& b) {
         for (size_t i = 31; i < 50; i++) b[t + i] = uint8_t(i * 7);
       },
       VERIFY_VALID},
      {"signature's blank changed", [&](Bytes& b) { b[t + 24] = 'X'; }, VERIFY_VALID},
      {"signature's first byte changed", [&](Bytes& b) { b[t] = 'z'; }, VERIFY_CORRUPT},
      {"signature's 24th byte changed", [&](Bytes& b) { b[t + 23] = 'E'; }, VERIFY_CORRUPT},
      {"stored length one more", [&](Bytes& b) { b[t + 27] += 1; }, VERIFY_CORRUPT},
      {"stored length one less", [&](Bytes& b) { b[t + 27] -= 1; }, VERIFY_CORRUPT},
      {"stored length's top byte set", [&](Bytes& b) { b[t + 30] = 1; }, VERIFY_CORRUPT},
      {"one byte appended", [](Bytes& b) { b.push_back(0); }, VERIFY_CORRUPT},
      {"last byte cut off", [](Bytes& b) { b.pop_back(); }, VERIFY_CORRUPT},
      {"no trailer at all", [](Bytes& b) { b.erase(b.end() - TRAILER_SIZE, b.end()); }, VERIFY_CORRUPT},
  };
  for (const Case& c : cases) {
    Bytes bytes = Package(front);
    c.change(bytes);
    EXPECT_EQ(Verify(Write("case", bytes)), c.outcome) << c.what;
  }
}

// Covered lengths around the 2048-byte reads.
TEST_F(VerifyFiles, IntactAtEveryChunkBoundary) {
  for (size_t front : {1u, 7u, 2047u, 2048u, 2049u, 4096u, 4099u, 100000u}) {
    EXPECT_EQ(Verify(Write("p", Package(front, uint32_t(front)))), VERIFY_VALID) << front;
    Bytes bad = Package(front, uint32_t(front));
    bad[front / 2] ^= 0xFF;
    EXPECT_EQ(Verify(Write("p", bad)), VERIFY_CORRUPT) << front;
  }
}

TEST_F(VerifyFiles, ShortFiles) {
  const char* text = TRAILER_SIGNATURE;
  Bytes signature(text, text + TRAILER_SIGNATURE_SIZE);
  for (size_t size = 1; size < TRAILER_SIZE; size++) {
    Bytes bytes(size, 'x');
    memcpy(bytes.data(), signature.data(), std::min(size, signature.size()));
    EXPECT_EQ(Verify(Write("short", bytes)), VERIFY_CORRUPT) << size << " bytes";
  }
  // Exactly a trailer: nothing in front of it to check.
  Bytes only = Package(0);
  ASSERT_EQ(only.size(), TRAILER_SIZE);
  EXPECT_EQ(Verify(Write("fifty", only)), VERIFY_SKIPPED);
  EXPECT_EQ(Verify(Write("empty", {})), VERIFY_SKIPPED);
  // Fifty bytes without the signature are checked as a whole, and fail.
  EXPECT_EQ(Verify(Write("fifty-plain", Bytes(TRAILER_SIZE, 'x'))), VERIFY_CORRUPT);
}

TEST_F(VerifyFiles, NamesAndExeRetry) {
  Write("PROG.EXE", Package(300));
  Write("TOOL.BIN.EXE", Package(300));
  Write("x.ab.EXE", Package(300));
  struct Case {
    std::string name;
    int32_t outcome;
  } cases[] = {
      {dir_ + "/PROG.EXE", VERIFY_VALID},   {dir_ + "/PROG", VERIFY_VALID},  // retried with ".EXE"
      {dir_ + "/TOOL.BIN", VERIFY_SKIPPED},                                  // has an extension: no retry
      {dir_ + "/x.ab", VERIFY_VALID},  // the dot is third from the end: retried
      {dir_ + "/MISSING", VERIFY_SKIPPED},  {dir_ + "/MISSING.EXE", VERIFY_SKIPPED}, {"", VERIFY_SKIPPED},
  };
  for (const Case& c : cases) EXPECT_EQ(Verify(c.name), c.outcome) << c.name;
}

TEST_F(VerifyFiles, NoNameAndNoBuffer) {
  std::string path = Write("p", Package(100));
  CheckerPtr checker(CreatePackageChecker());
  EXPECT_EQ(VerifyPackage(checker.get(), nullptr), VERIFY_NO_NAME);
  free(checker->readBuffer);
  checker->readBuffer = nullptr;
  EXPECT_EQ(VerifyPackage(checker.get(), path.c_str()), VERIFY_NO_BUFFER);
  EXPECT_EQ(VerifyPackage(checker.get(), nullptr), VERIFY_NO_BUFFER);
  // The same checker verifies again once it has a buffer, and closes its file.
  checker->readBuffer = static_cast<uint8_t*>(malloc(CHECKER_BUFFER_SIZE));
  EXPECT_EQ(VerifyPackage(checker.get(), path.c_str()), VERIFY_VALID);
  EXPECT_EQ(checker->file, nullptr);
  EXPECT_EQ(checker->crc, CrcByDefinition(Package(100).data(), 100));
}

}  // namespace
