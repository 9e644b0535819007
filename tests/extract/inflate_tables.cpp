// BuildDecodeTable: result codes, root widths, and tables that decode every
// code to its symbol, mark the unused code space invalid, and never make the
// end-of-block code look past its own last bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "extract/inflate.h"
#include "inflate_harness.h"

namespace {

const uint16_t Bases[32] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                            35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0, 0};
const uint8_t Extra[32] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99, 99};

// The same without invalid symbols, so that only unused code space is invalid.
const uint8_t AllValidExtra[32] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                   3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 13, 13, 13};

struct Built {
  int32_t result;
  int32_t width;
  DecodeEntry* table;
};

Built Build(const std::vector<int>& lengths, uint32_t bound, int32_t requested, const uint8_t* extra = Extra) {
  std::vector<uint8_t> bytes(lengths.begin(), lengths.end());
  Built built = {0, requested, nullptr};
  built.result = BuildDecodeTable(bytes.data(), (uint32_t)bytes.size(), bound, Bases, extra, &built.table, &built.width);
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

// Where a code's bits lead: the entry, the bits consumed up to and with it,
// and how far the lookups looked (the deepest table's end).
struct Walk {
  const DecodeEntry* entry;
  int consumed;
  int reach;
};

Walk WalkCode(const DecodeEntry* root, int rootWidth, uint32_t bits) {
  const DecodeEntry* table = root;
  int width = rootWidth, depth = 0;
  for (;;) {
    const DecodeEntry* entry = &table[(bits >> depth) & ((1u << width) - 1)];
    if (entry->op > 16 && entry->op != DECODE_INVALID) {
      depth += entry->bits;
      width = entry->op - 16;
      table = entry->table;
      continue;
    }
    return {entry, depth + entry->bits, depth + width};
  }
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
    int32_t result;
    int32_t width;
  } cases[] = {
      {"no lengths at all", Lengths(19, {}), 19, 7, 0, 0},
      {"one code of one bit", Lengths(19, {{4, 1}}), 19, 7, 0, 1},
      {"two codes of one bit", Lengths(19, {{4, 1}, {9, 1}}), 19, 7, 0, 1},
      {"incomplete, longest 2", Lengths(19, {{4, 1}, {9, 2}}), 19, 7, 1, 2},
      {"three codes of two bits", Lengths(30, {{0, 2}, {1, 2}, {2, 2}}), 0, 6, 1, 2},
      {"over-subscribed", Lengths(19, {{1, 1}, {2, 1}, {3, 1}}), 19, 7, 2, 7},
      {"over-subscribed deep down", std::vector<int>(300 / 2, 7), 257, 9, 2, 9},
      {"root clamped down to the longest", std::vector<int>(8, 3), 19, 9, 0, 3},
      {"root clamped up to the shortest", std::vector<int>(32, 5), 0, 3, 0, 5},
      {"fixed literal/length code", FixedLiterals(), 257, 7, 0, 7},
      {"fixed distance code", std::vector<int>(30, 5), 0, 5, 1, 5},
      {"root cut at the end-of-block length", Lengths(257, {{'a', 1}, {'b', 3}, {'c', 3}, {256, 2}}), 257, 9, 0, 2},
      {"end-of-block longer than the root", Lengths(257, {{'a', 1}, {'b', 2}, {256, 3}, {'c', 3}}), 257, 9, 0, 3},
  };
  for (const Case& c : cases) {
    AllocationSpy::Arm();
    Built built = Build(c.lengths, c.bound, c.requested);
    int allocations = AllocationSpy::count;
    ReleaseDecodeTable(built.table);
    EXPECT_EQ(AllocationSpy::released, allocations) << c.name;
    AllocationSpy::Disarm();
    EXPECT_EQ(built.result, c.result) << c.name;
    if (c.result != 2) {
      EXPECT_EQ(built.width, c.width) << c.name;
    }
    EXPECT_EQ(built.table == nullptr, c.result == 2 || c.width == 0) << c.name;
    if (c.result == 2) {
      EXPECT_EQ(allocations, 0) << c.name;
    }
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

TEST(InflateTables, EveryCodeDecodesToItsSymbol) {
  std::mt19937 random(29);
  struct Shape {
    size_t symbols;
    uint32_t bound;
    int32_t requested;
    int codes;
    int drop;
  } shapes[] = {{288, 257, 9, 288, 0}, {288, 257, 9, 40, 0}, {286, 257, 9, 200, 3},
                {32, 0, 6, 32, 0},     {30, 0, 6, 12, 2},    {19, 19, 7, 19, 0}, {19, 19, 7, 5, 1}};
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 60; round++) {
      std::vector<int> lengths = RandomCode(random, shape.symbols, shape.codes, shape.drop);
      if (shape.symbols == 19) {  // code-length codes are at most 7 bits long
        bool tooLong = std::any_of(lengths.begin(), lengths.end(), [](int l) { return l > 7; });
        if (tooLong) continue;
      }
      Built built = Build(lengths, shape.bound, shape.requested, AllValidExtra);
      ASSERT_NE(built.table, nullptr);
      int longest = *std::max_element(lengths.begin(), lengths.end());
      EXPECT_EQ(built.result, shape.drop > 0 && longest > 1 ? 1 : 0);
      std::vector<uint32_t> codes = CanonicalCodes(lengths);
      for (size_t symbol = 0; symbol < lengths.size(); symbol++) {
        if (lengths[symbol] == 0) continue;
        Walk walk = WalkCode(built.table, built.width, Reverse(codes[symbol], lengths[symbol]));
        ASSERT_EQ(walk.consumed, lengths[symbol]) << symbol;
        if (symbol < shape.bound) {
          EXPECT_EQ(walk.entry->op, symbol == 256 ? 15 : 16) << symbol;
          EXPECT_EQ(walk.entry->value, symbol) << symbol;
        } else {
          EXPECT_EQ(walk.entry->op, AllValidExtra[symbol - shape.bound]) << symbol;
          EXPECT_EQ(walk.entry->value, Bases[symbol - shape.bound]) << symbol;
        }
        if (symbol == 256) {
          EXPECT_EQ(walk.reach, lengths[256]) << "end-of-block looks past itself";
        }
      }
      // Every bit pattern of the longest length leads to a code or to an
      // invalid entry; the invalid ones are exactly the unused code space.
      int invalid = 0, unused = 1 << longest;
      for (int length : lengths)
        if (length != 0) unused -= 1 << (longest - length);
      for (uint32_t bits = 0; bits < (1u << longest); bits++) {
        Walk walk = WalkCode(built.table, built.width, bits);
        uint8_t op = walk.entry->op;
        ASSERT_TRUE(op <= 16 || op == DECODE_INVALID) << (int)op;
        if (op == DECODE_INVALID) invalid++;
      }
      EXPECT_EQ(invalid, unused);
      ReleaseDecodeTable(built.table);
    }
  }
}

// An allocation that fails while sub-tables are built gives 3 and leaves
// nothing allocated.
TEST(InflateTables, AllocationFailureReleasesEverything) {
  std::mt19937 random(31);
  std::vector<int> lengths = RandomCode(random, 288, 288, 0);
  AllocationSpy::Arm();
  Built built = Build(lengths, 257, 9);
  int allocations = AllocationSpy::count;
  ReleaseDecodeTable(built.table);
  ASSERT_GT(allocations, 2);
  for (int failAt = 0; failAt < allocations; failAt++) {
    AllocationSpy::Arm(failAt);
    built = Build(lengths, 257, 9);
    EXPECT_EQ(built.result, 3) << failAt;
    EXPECT_EQ(built.table, nullptr) << failAt;
    EXPECT_EQ(AllocationSpy::released, failAt) << failAt;
  }
  AllocationSpy::Disarm();
}

}  // namespace
