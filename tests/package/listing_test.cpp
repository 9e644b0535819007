// The listing that the installer's --check, --info and --list and
// vorn-pack's verify and list print: the check's words for each way a
// trailer can be wrong, the texts' lines, and a file table whose columns line
// up by characters, not bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/listing.h"
#include "package/records.h"

namespace {

// What `print` writes to a stream, as text.
template <typename Print>
std::string Printed(Print print) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  print(out);
  fclose(out);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

// A trailer: `signature` in front, the stored CRC `crc` and the stored
// covered length `length`.
std::string Trailer(const char* signature, uint16_t crc, uint32_t length) {
  std::string t(TRAILER_SIZE, '\0');
  memcpy(t.data(), signature, strlen(signature));
  t[TRAILER_CRC_OFFSET] = char(crc & 0xFF);
  t[TRAILER_CRC_OFFSET + 1] = char(crc >> 8);
  for (int i = 0; i < 4; i++) t[TRAILER_LENGTH_OFFSET + i] = char(length >> (8 * i));
  return t;
}

TEST(Listing, DamageInWords) {
  const uint64_t size = 1050;  // 1000 bytes covered
  struct Case {
    const char* what;
    uint64_t fileSize;
    bool haveTrailer;
    std::string trailer;
    uint16_t computed;
    const char* want;
  } cases[] = {
      {"too short", 49, false, "", 0, "damaged: 49 bytes, too short for the 50-byte trailer"},
      {"unreadable", size, false, "", 0, "damaged: 1050 bytes, too short for the 50-byte trailer"},
      {"no signature", size, true, Trailer("Not the archive signature", 0x1234, 1000), 0x1234,
       "damaged: no trailer signature in the last 50 bytes"},
      {"length", size, true, Trailer(TRAILER_SIGNATURE, 0x1234, 999), 0x1234,
       "damaged: stored length 999 differs from the 1000 bytes in front of the trailer"},
      {"crc", size, true, Trailer(TRAILER_SIGNATURE, 0x1234, 1000), 0xBEEF,
       "damaged: CRC differs: stored 0x1234, computed 0xBEEF"},
      {"both", size, true, Trailer(TRAILER_SIGNATURE, 0x1234, 7), 0xBEEF,
       "damaged: stored length 7 differs from the 1000 bytes in front of the trailer; CRC differs: stored "
       "0x1234, computed 0xBEEF"},
      {"changed while read", size, true, Trailer(TRAILER_SIGNATURE, 0x1234, 1000), 0x1234,
       "damaged: the file changed while it was read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char text[256];
    memset(text, 'x', sizeof text);
    const uint8_t* trailer = c.haveTrailer ? reinterpret_cast<const uint8_t*>(c.trailer.data()) : nullptr;
    DescribeDamage(text, sizeof text, c.fileSize, trailer, c.computed);
    EXPECT_STREQ(text, c.want);
    // A buffer too small for the words gets a cut, zero-ended text.
    char small[24];
    memset(small, 'x', sizeof small);
    DescribeDamage(small, sizeof small, c.fileSize, trailer, c.computed);
    EXPECT_EQ(std::string(small), std::string(c.want).substr(0, sizeof small - 1));
  }
  char text[64];
  DescribeIntact(text, sizeof text, 0x1ACE, 999588);
  EXPECT_STREQ(text, "intact (CRC 0x1ACE over 999588 bytes)");
}

// CP850 as a terminal is shown it: accented letters as UTF-8 (one column),
// control characters and DEL as \xHH (four).
TEST(Listing, ShownText) {
  struct Case {
    std::string cp850, shown;
    size_t columns;
  } cases[] = {
      {"HELLO", "HELLO", 5},
      {"R\x90SUM\x90", "R\xC3\x89SUM\xC3\x89", 6},
      {std::string("a\0b", 3), "a\\x00b", 6},
      {"\x1B[2J\x7F", "\\x1B[2J\\x7F", 11},
      {"\xB0\xDB", "\xE2\x96\x91\xE2\x96\x88", 2},
  };
  for (const Case& c : cases) {
    std::string out(4 * c.cp850.size() + 1, '*');
    EXPECT_EQ(ShowCp850(c.cp850.data(), c.cp850.size(), out.data()), c.columns) << c.shown;
    EXPECT_EQ(std::string(out.c_str()), c.shown);
    EXPECT_EQ(Printed([&](FILE* f) { PutCp850(f, c.cp850.data(), c.cp850.size()); }), c.shown);
  }
}

TEST(Listing, TextsAndTheirAbsence) {
  EXPECT_EQ(Printed([](FILE* f) { PrintPackageTexts(f, "Caf\x82", "Intro\x01", 6, 1, "\\APPS"); }),
            "title: Caf\xC3\xA9\nintro: Intro\\x01\nlicence: 1 byte\ndefault dir: \\APPS\n");
  EXPECT_EQ(Printed([](FILE* f) { PrintPackageTexts(f, nullptr, nullptr, 0, -1, nullptr); }),
            "title: (none)\nintro: (none)\nlicence: (none)\ndefault dir: (none)\n");
  EXPECT_EQ(Printed([](FILE* f) { PrintPackageTexts(f, "", "", 0, 0, ""); }),
            "title: \nintro: \nlicence: 0 bytes\ndefault dir: \n");
}

// Names with two-byte characters and a control character: the columns
// behind them start where those of an ASCII row do; the sizes are aligned
// right, and no line ends in blanks.
TEST(Listing, FileTableColumnsByCharacters) {
  ListingRow rows[] = {
      {{"R\x90SUM\x90.TXT", "T", "R\x82sum\x82", "2024-05-01T12:00:00Z", "292", "526"}},
      {{"A\x01", "-", "", "2024-05-01T12:00:00Z", "7", "damaged"}},
      {{"HELLO", "P", "Hello World", "-", "-", "-"}},
  };
  std::string want =
      "3 files:\n"
      "  name        kind  title        time stamp            stored  decoded\n"
      "  R\xC3\x89SUM\xC3\x89.TXT  T     R\xC3\xA9sum\xC3\xA9       2024-05-01T12:00:00Z     292      526\n"
      "  A\\x01       -                  2024-05-01T12:00:00Z       7  damaged\n"
      "  HELLO       P     Hello World  -                          -        -\n";
  EXPECT_EQ(Printed([&](FILE* f) { PrintFileTable(f, rows, 3); }), want);
  EXPECT_EQ(Printed([&](FILE* f) { PrintFileTable(f, rows + 2, 1); }),
            "1 file:\n"
            "  name   kind  title        time stamp  stored  decoded\n"
            "  HELLO  P     Hello World  -                -        -\n");
  EXPECT_EQ(Printed([&](FILE* f) { PrintFileTable(f, rows, 0); }),
            "0 files:\n  name  kind  title  time stamp  stored  decoded\n");
}

}  // namespace
