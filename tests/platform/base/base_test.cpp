// The base layer: rectangle arithmetic at its edges and the handle table's
// one reuse rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/handles.h"
#include "platform/base/rect.h"

using vorn::base::HandleTable;

namespace {

struct PointCase {
  const char* name;
  LONG x, y;
  bool inside;
};
// Printed by the test framework for a failing case: its name, not its bytes.
void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

class RectContains : public ::testing::TestWithParam<PointCase> {};

// The left and bottom edges belong to the rectangle, the right and top ones do not.
TEST_P(RectContains, EdgesAreHalfOpen) {
  const RECTL r{10, 20, 30, 40};
  EXPECT_EQ(vorn::base::Contains(r, GetParam().x, GetParam().y), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(Points, RectContains,
                         ::testing::Values(PointCase{"LowerLeft", 10, 20, true}, PointCase{"Inside", 29, 39, true},
                                           PointCase{"RightEdge", 30, 25, false}, PointCase{"TopEdge", 15, 40, false},
                                           PointCase{"LeftOf", 9, 25, false}, PointCase{"Below", 15, 19, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rect, EmptyAndCollapsedRectanglesHoldNoPoint) {
  EXPECT_TRUE(vorn::base::IsEmpty(RECTL{5, 5, 5, 9}));
  EXPECT_TRUE(vorn::base::IsEmpty(RECTL{5, 5, 9, 4}));
  EXPECT_FALSE(vorn::base::Contains(RECTL{5, 5, 5, 9}, 5, 6));
  EXPECT_FALSE(vorn::base::IsEmpty(RECTL{5, 5, 6, 6}));
}

TEST(Rect, IntersectOfDisjointRectanglesIsCollapsedNotInverted) {
  RECTL r = vorn::base::Intersect(RECTL{0, 0, 10, 10}, RECTL{20, 30, 40, 50});
  EXPECT_TRUE(vorn::base::IsEmpty(r));
  EXPECT_EQ(r.xRight, r.xLeft);
  EXPECT_EQ(r.yTop, r.yBottom);
  RECTL c = vorn::base::Intersect(RECTL{0, 0, 10, 10}, RECTL{5, -5, 15, 5});
  EXPECT_EQ(c.xLeft, 5);
  EXPECT_EQ(c.yBottom, 0);
  EXPECT_EQ(c.xRight, 10);
  EXPECT_EQ(c.yTop, 5);
}

TEST(Rect, UnionIgnoresEmptyRectangles) {
  RECTL a{0, 0, 10, 10}, empty{100, 100, 100, 200};
  RECTL u = vorn::base::Union(a, empty);
  EXPECT_EQ(u.xRight, 10);
  EXPECT_EQ(u.yTop, 10);
  u = vorn::base::Union(empty, RECTL{-5, 2, 3, 20});
  EXPECT_EQ(u.xLeft, -5);
  u = vorn::base::Union(a, RECTL{-5, 2, 3, 20});
  EXPECT_EQ(u.xLeft, -5);
  EXPECT_EQ(u.yBottom, 0);
  EXPECT_EQ(u.xRight, 10);
  EXPECT_EQ(u.yTop, 20);
}

TEST(HandleTable, ReservedSlotsAndMadeUpHandlesAreRefused) {
  HandleTable<int> t(16);
  uint32_t h = t.Add(std::make_unique<int>(7));
  EXPECT_EQ(h & 0xFFFF, 16u);
  EXPECT_EQ(*t.Find(h), 7);
  EXPECT_EQ(t.Find(0), nullptr);
  EXPECT_EQ(t.Find(h & 0xFFFF), nullptr);       // generation 0 is never handed out
  EXPECT_EQ(t.Find((1u << 16) | 3), nullptr);   // below the first slot
  EXPECT_EQ(t.Find((1u << 16) | 999), nullptr);  // beyond the table
  EXPECT_FALSE(t.Remove((1u << 16) | 999));
}

// A destroyed handle stays refused; its slot comes back only after more than
// kQuietSlots others have been freed, oldest first, with a new generation.
TEST(HandleTable, FreedSlotsWaitAndComeBackOldestFirst) {
  HandleTable<int> t;
  std::vector<uint32_t> handles;
  for (size_t i = 0; i < HandleTable<int>::kQuietSlots + 2; i++) handles.push_back(t.Add(std::make_unique<int>((int)i)));
  for (uint32_t h : handles) ASSERT_TRUE(t.Remove(h));
  EXPECT_FALSE(t.Remove(handles[0]));
  EXPECT_EQ(t.Find(handles[0]), nullptr);
  uint32_t reused = t.Add(std::make_unique<int>(100));
  EXPECT_EQ(reused & 0xFFFF, handles[0] & 0xFFFF);
  EXPECT_EQ(reused >> 16, (handles[0] >> 16) + 1);
  EXPECT_EQ(t.Find(handles[0]), nullptr);
  EXPECT_EQ(*t.Find(reused), 100);
  uint32_t next = t.Add(std::make_unique<int>(101));
  EXPECT_EQ(next & 0xFFFF, handles[1] & 0xFFFF);
}

TEST(HandleTable, FullTableReusesAFreeSlotAndOtherwiseAnswersZero) {
  HandleTable<char> t;
  std::vector<uint32_t> handles;
  for (uint32_t i = 1; i <= HandleTable<char>::kLastSlot; i++) handles.push_back(t.Add(std::make_unique<char>('x')));
  ASSERT_NE(handles.back(), 0u);
  EXPECT_EQ(t.Add(std::make_unique<char>('y')), 0u);
  ASSERT_TRUE(t.Remove(handles[42]));
  uint32_t h = t.Add(std::make_unique<char>('z'));
  EXPECT_EQ(h & 0xFFFF, handles[42] & 0xFFFF);
  EXPECT_EQ(*t.Find(h), 'z');
}

// Generations run 1..0x7FFF and wrap to 1, so a handle stays below
// 0x80000000. A full table reuses its one free slot at once, which turns the
// generation quickly.
TEST(HandleTable, GenerationWrapsBelowTheTopBit) {
  HandleTable<char> t;
  uint32_t h = 0;
  for (uint32_t i = 1; i <= HandleTable<char>::kLastSlot; i++) h = t.Add(std::make_unique<char>('x'));
  const uint32_t slot = h & 0xFFFF;
  for (uint32_t generation = 2; generation <= 0x7FFF + 1; generation++) {
    ASSERT_TRUE(t.Remove(h));
    h = t.Add(std::make_unique<char>('x'));
    ASSERT_EQ(h & 0xFFFF, slot);
    ASSERT_EQ(h >> 16, generation > 0x7FFF ? 1u : generation);
  }
}

}  // namespace
