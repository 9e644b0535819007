// BuildDecodeTable: result codes, root widths, and tables that decode every
// code to its symbol, mark the unused code space invalid, and never make the
// end-of-block code look past its own last bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "extract/inflate_tables.h"
#include "inflate_harness.h"

namespace {

const uint16_t Bases[32] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                            35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0,  0};
const uint8_t Extra[32] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2,  2,
                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99, 99};

// The same without invalid symbols, so that only unused code space is invalid.
const uint8_t AllValidExtra[32] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2,  2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 13, 13, 13};

struct Built {
  DecodeTableResult result;
  int32_t width;
  DecodeTable table;
  std::vector<uint32_t> storage;
};

Built Build(const std::vector<int>& lengths, uint32_t bound, int32_t requested, const uint8_t* extra = Extra,
            uint32_t lookupBits = DECODE_LITERAL_BITS, uint32_t capacity = 4096) {
  std::vector<uint8_t> bytes(lengths.begin(), lengths.end());
  Built built;
  built.storage.assign(capacity, 0xDEADBEEF);
  built.table = {.entries = built.storage.data(),
                 .capacity = capacity,
                 .lookupBits = lookupBits,
                 .rootWidth = requested,
                 .excess = 0,
                 .present = false};
  built.result = BuildDecodeTable(bytes.data(), (uint32_t)bytes.size(), bound, Bases, extra, &built.table);
  built.width = built.table.rootWidth;
  return built;
}

std::vector<int> Lengths(size_t count, std::initializer_list<std::pair<int, int>> symbols) {
  std::vector<int> lengths(count, 0);
  for (auto [symbol, length] : symbols) lengths.at(symbol) = length;
  return lengths;
}

std::vector<int> FixedLiterals() {
  std::vector<int> lengths(288);
  for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
  return lengths;
}

// Where a code's bits lead: the entry, the bits consumed up to and with it
// (its extra bits left out), and how far the byte-by-byte rule fetches for it.
struct Walk {
  uint32_t entry;
  int consumed;
  int reach;
};

Walk WalkCode(const DecodeTable& table, uint32_t bits) {
  uint32_t entry = table.entries[bits & ((1u << table.lookupBits) - 1)];
  int depth = 0;
  bool link = (entry & (DECODE_EXCEPTIONAL | DECODE_END | DECODE_INVALID)) == DECODE_EXCEPTIONAL;
  if (link) {
    uint32_t start = (entry >> 12) & 0xFFFF, width = (entry >> 8) & 0xF;
    EXPECT_EQ(entry & 0xFF, table.lookupBits);
    depth = (int)table.lookupBits;
    entry = table.entries[start + ((bits >> depth) & ((1u << width) - 1))];
  }
  return {entry, depth + (int)((entry >> 8) & 0xF), (int)((entry >> 12) & 0xF)};
}

bool IsInvalid(uint32_t entry) {
  return (entry & (DECODE_EXCEPTIONAL | DECODE_INVALID)) == (DECODE_EXCEPTIONAL | DECODE_INVALID);
}

uint32_t Reverse(uint32_t code, int length) {
  uint32_t reversed = 0;
  for (int i = 0; i < length; i++) reversed |= ((code >> i) & 1) << (length - 1 - i);
  return reversed;
}

TEST(InflateTables, ResultsAndRootWidths) {
  struct Case {
    const char* name;
    std::vector<int> lengths;
    uint32_t bound;
    int32_t requested;
    DecodeTableResult result;
    int32_t width;
  } cases[] = {
      {"no lengths at all", Lengths(19, {}), 19, 7, TABLE_COMPLETE, 0},
      {"one code of one bit", Lengths(19, {{4, 1}}), 19, 7, TABLE_COMPLETE, 1},
      {"two codes of one bit", Lengths(19, {{4, 1}, {9, 1}}), 19, 7, TABLE_COMPLETE, 1},
      {"incomplete, longest 2", Lengths(19, {{4, 1}, {9, 2}}), 19, 7, TABLE_INCOMPLETE, 2},
      {"three codes of two bits", Lengths(30, {{0, 2}, {1, 2}, {2, 2}}), 0, 6, TABLE_INCOMPLETE, 2},
      {"over-subscribed", Lengths(19, {{1, 1}, {2, 1}, {3, 1}}), 19, 7, TABLE_OVER_SUBSCRIBED, 7},
      {"over-subscribed deep down", std::vector<int>(300 / 2, 7), 257, 9, TABLE_OVER_SUBSCRIBED, 9},
      {"root clamped down to the longest", std::vector<int>(8, 3), 19, 9, TABLE_COMPLETE, 3},
      {"root clamped up to the shortest", std::vector<int>(32, 5), 0, 3, TABLE_COMPLETE, 5},
      {"fixed literal/length code", FixedLiterals(), 257, 7, TABLE_COMPLETE, 7},
      {"fixed distance code", std::vector<int>(30, 5), 0, 5, TABLE_INCOMPLETE, 5},
      {"root cut at the end-of-block length", Lengths(257, {{'a', 1}, {'b', 3}, {'c', 3}, {256, 2}}), 257, 9,
       TABLE_COMPLETE, 2},
      {"end-of-block longer than the root", Lengths(257, {{'a', 1}, {'b', 2}, {256, 3}, {'c', 3}}), 257, 9,
       TABLE_COMPLETE, 3},
  };
  for (const Case& c : cases) {
    Built built = Build(c.lengths, c.bound, c.requested);
    EXPECT_EQ(built.result, c.result) << c.name;
    if (c.result != TABLE_OVER_SUBSCRIBED) {
      EXPECT_EQ(built.width, c.width) << c.name;
    }
    EXPECT_EQ(built.table.present, !(c.result == TABLE_OVER_SUBSCRIBED || c.width == 0)) << c.name;
  }
}

// A random prefix code of `count` leaves (complete unless `drop` leaves are
// removed again), at most 15 bits deep, its lengths dealt out to random
// symbols of `symbols`.
std::vector<int> RandomCode(std::mt19937& random, size_t symbols, int count, int drop) {
  std::vector<int> leaves = {0};
  while ((int)leaves.size() < count) {
    size_t pick = random() % leaves.size();
    if (leaves[pick] == 15) continue;
    int depth = ++leaves[pick];
    leaves.push_back(depth);
  }
  std::shuffle(leaves.begin(), leaves.end(), random);
  leaves.resize(leaves.size() - drop);
  std::vector<int> order(symbols);
  for (size_t i = 0; i < symbols; i++) order[i] = (int)i;
  std::shuffle(order.begin(), order.end(), random);
  std::vector<int> lengths(symbols, 0);
  for (size_t i = 0; i < leaves.size(); i++) lengths[order[i]] = leaves[i];
  return lengths;
}

// How far the byte-by-byte rule fetches for each symbol's code: the end of
// the table its walk ends in, when the code is laid out in a root of
// `rootWidth` bits and sub-tables that start at the width their first code
// needs and grow (below the root width and the longest length less their
// depth) while the codes of the next lengths cannot fill them, cut at the
// end-of-block code's length. The unused code space counts as codes of the
// longest length.
std::vector<int> RuleReach(const std::vector<int>& lengths, int rootWidth, bool hasEnd) {
  int count[16] = {0}, longest = 0;
  for (int length : lengths)
    if (length > 0) count[length]++, longest = std::max(longest, length);
  int left = 1;
  for (int length = 1; length <= longest; length++) left = 2 * left - count[length];
  count[longest] += left;
  int endLength = hasEnd && lengths.size() > 256 ? lengths[256] : 0;
  std::vector<int> order;  // symbols by length, then fillers (-1)
  for (int length = 1; length <= longest; length++)
    for (size_t symbol = 0; symbol < lengths.size(); symbol++)
      if (lengths[symbol] == length) order.push_back((int)symbol);
  for (int i = 0; i < left; i++) order.push_back(-1);
  struct Table {
    int depth, width;
    uint32_t prefix;
  };
  std::vector<Table> tables = {{0, rootWidth, 0}};
  std::vector<int> reach(lengths.size(), 0);
  uint32_t code = 0;
  int placed[16] = {0};
  for (size_t i = 0; i < order.size(); i++) {
    int length = order[i] < 0 ? longest : lengths[order[i]];
    if (i > 0) {
      int previous = order[i - 1] < 0 ? longest : lengths[order[i - 1]];
      code = (code + 1) << (length - previous);
    }
    placed[length]++;
    if (length <= rootWidth) {
      if (order[i] >= 0) reach[order[i]] = rootWidth;
      continue;
    }
    uint32_t reversed = Reverse(code, length);
    while (tables.size() > 1 && (reversed & ((1u << tables.back().depth) - 1)) != tables.back().prefix)
      tables.pop_back();
    while (length > tables.back().depth + tables.back().width) {
      int depth = tables.back().depth + tables.back().width;
      int width = length - depth;
      int remaining = count[length] - placed[length] + 1;
      if ((1 << width) > remaining) {
        int empty = (1 << width) - remaining, next = length;
        while (++width < std::min(rootWidth, longest - depth)) {
          empty <<= 1;
          ++next;
          if (empty <= count[next]) break;
          empty -= count[next];
        }
      }
      if (endLength != 0 && depth < endLength && depth + width > endLength) width = endLength - depth;
      tables.push_back({depth, width, reversed & ((1u << depth) - 1)});
    }
    if (order[i] >= 0) reach[order[i]] = tables.back().depth + tables.back().width;
  }
  return reach;
}

TEST(InflateTables, FetchReachFollowsTheRule) {
  std::mt19937 random(37);
  std::vector<std::pair<std::vector<int>, uint32_t>> codes = {
      {FixedLiterals(), 257},
      {std::vector<int>(30, 5), 0},
      {Lengths(257, {{'a', 1}, {'b', 3}, {'c', 3}, {256, 2}}), 257},
      {Lengths(257, {{'a', 1}, {'b', 2}, {256, 3}, {'c', 3}}), 257},
  };
  for (int round = 0; round < 200; round++) {
    int shape = round % 4;
    size_t symbols = shape == 3 ? 32 : 288;
    codes.push_back({RandomCode(random, symbols,
                                shape == 0   ? 288
                                : shape == 1 ? 60
                                : shape == 2 ? 12
                                             : 30,
                                shape == 3 ? 2 : 0),
                     shape == 3 ? 0u : 257u});
  }
  for (size_t c = 0; c < codes.size(); c++) {
    const std::vector<int>& lengths = codes[c].first;
    uint32_t bound = codes[c].second;
    for (int32_t requested : {2, 6, 9}) {
      Built built = Build(lengths, bound, requested, AllValidExtra);
      ASSERT_TRUE(built.table.present);
      std::vector<int> reach = RuleReach(lengths, built.width, bound > 256);
      std::vector<uint32_t> canonical = CanonicalCodes(lengths);
      uint32_t excess = 0;
      for (size_t symbol = 0; symbol < lengths.size(); symbol++) {
        if (lengths[symbol] == 0) continue;
        Walk walk = WalkCode(built.table, Reverse(canonical[symbol], lengths[symbol]));
        ASSERT_EQ(walk.reach, reach[symbol])
            << "code " << c << " width " << requested << " symbol " << symbol;
        excess = std::max(excess, (uint32_t)(reach[symbol] - lengths[symbol]));
      }
      EXPECT_EQ(built.table.excess, excess) << "code " << c;
    }
  }
}

TEST(InflateTables, EveryCodeDecodesToItsSymbol) {
  std::mt19937 random(29);
  struct Shape {
    size_t symbols;
    uint32_t bound;
    int32_t requested;
    int codes;
    int drop;
  } shapes[] = {{288, 257, 9, 288, 0}, {288, 257, 9, 40, 0}, {286, 257, 9, 200, 3}, {32, 0, 6, 32, 0},
                {30, 0, 6, 12, 2},     {19, 19, 7, 19, 0},   {19, 19, 7, 5, 1}};
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 60; round++) {
      std::vector<int> lengths = RandomCode(random, shape.symbols, shape.codes, shape.drop);
      if (shape.symbols == 19) {  // code-length codes are at most 7 bits long
        bool tooLong = std::any_of(lengths.begin(), lengths.end(), [](int l) { return l > 7; });
        if (tooLong) continue;
      }
      for (uint32_t lookupBits : {(uint32_t)DECODE_LITERAL_BITS, (uint32_t)DECODE_DISTANCE_BITS, 4u}) {
        Built built = Build(lengths, shape.bound, shape.requested, AllValidExtra, lookupBits);
        ASSERT_TRUE(built.table.present);
        int longest = *std::max_element(lengths.begin(), lengths.end());
        EXPECT_EQ(built.result, shape.drop > 0 && longest > 1 ? TABLE_INCOMPLETE : TABLE_COMPLETE);
        std::vector<uint32_t> codes = CanonicalCodes(lengths);
        for (size_t symbol = 0; symbol < lengths.size(); symbol++) {
          if (lengths[symbol] == 0) continue;
          Walk walk = WalkCode(built.table, Reverse(codes[symbol], lengths[symbol]));
          ASSERT_EQ(walk.consumed, lengths[symbol]) << symbol;
          EXPECT_GE(walk.reach, lengths[symbol]) << symbol;
          EXPECT_GE(walk.reach, built.width) << symbol;
          uint32_t entry = walk.entry;
          if (symbol < shape.bound) {
            if (symbol == 256) {
              EXPECT_EQ(entry & (DECODE_EXCEPTIONAL | DECODE_END), DECODE_EXCEPTIONAL | DECODE_END) << symbol;
            } else {
              EXPECT_TRUE(entry & DECODE_LITERAL) << symbol;
              EXPECT_EQ((entry >> 16) & 0x3FFF, symbol) << symbol;
            }
          } else {
            EXPECT_FALSE(entry & (DECODE_EXCEPTIONAL | DECODE_LITERAL)) << symbol;
            EXPECT_EQ((entry & 0xFF) - ((entry >> 8) & 0xF), AllValidExtra[symbol - shape.bound]) << symbol;
            EXPECT_EQ(entry >> 16, Bases[symbol - shape.bound]) << symbol;
          }
          if (symbol == 256) {
            EXPECT_EQ(walk.reach, lengths[256]) << "end-of-block looks past itself";
          }
        }
        // Every bit pattern of the longest length leads to a code or to an
        // invalid entry; the invalid ones are exactly the unused code space,
        // each known as invalid no later than at the longest length.
        int invalid = 0, unused = 1 << longest;
        for (int length : lengths)
          if (length != 0) unused -= 1 << (longest - length);
        for (uint32_t bits = 0; bits < (1u << longest); bits++) {
          Walk walk = WalkCode(built.table, bits);
          ASSERT_NE(walk.entry, 0xDEADBEEF) << bits;
          ASSERT_LE(walk.consumed, longest) << bits;
          if (IsInvalid(walk.entry)) invalid++;
        }
        EXPECT_EQ(invalid, unused);
      }
    }
  }
}

// Storage too small for the first level gives 3; the largest tables the
// decoder's storage has to hold fit it.
TEST(InflateTables, Storage) {
  std::mt19937 random(31);
  std::vector<int> lengths = RandomCode(random, 288, 288, 0);
  Built built = Build(lengths, 257, 9, Extra, DECODE_LITERAL_BITS, 1000);
  EXPECT_EQ(built.result, TABLE_TOO_SMALL);
  EXPECT_FALSE(built.table.present);
  // Many long codes: 256 of 9 bits less one, the rest of 15 bits deep down.
  std::vector<int> deep(288, 0);
  for (int i = 0; i < 255; i++) deep[i] = 9;
  for (int i = 255; i < 288; i++) deep[i] = 15;
  built = Build(deep, 257, 9, Extra, DECODE_LITERAL_BITS, DECODE_LITERAL_ENTRIES);
  EXPECT_NE(built.result, TABLE_TOO_SMALL);
  // Incomplete distance codes with sub-tables under many prefixes.
  for (int round = 0; round < 200; round++) {
    std::vector<int> distances = RandomCode(random, 32, 32, 1 + (int)(random() % 8));
    built = Build(distances, 0, 6, AllValidExtra, DECODE_DISTANCE_BITS, DECODE_DISTANCE_ENTRIES);
    ASSERT_EQ(built.result, TABLE_INCOMPLETE) << round;
  }
}

}  // namespace
