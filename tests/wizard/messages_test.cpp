// The message list: one item per line, the character dropped before each
// line feed, the last line kept whole, buffers never overrun, and the list
// scrolled to its end after every append.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/wizard/wizard_fixture.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

namespace {

using Items = std::vector<std::string>;

// One append to the list: `items` holds only what that append must add, not the whole list, and
// `label` names the case in a failure message.
struct TextCase {
  const char* label;
  std::string text;
  Items items;
};

// Every test here begins with an open wizard whose list is empty, so a test that appends to it can
// compare `ListItems()` as a whole or count from zero.
class MessageListTest : public WizardTest {
 protected:
  void SetUp() override {
    WizardTest::SetUp();
    OpenWizard(e2e::ChainBuilder());  // an empty chain: the list starts empty
    ASSERT_TRUE(ListItems().empty());
  }
};

TEST_F(MessageListTest, AddMessageTextSplitsLinesAsTheSystemDoes) {
  // Each item ends one character before its line feed, whatever that character is: "ab\ncd" gives
  // "a" and "cd", and "cd" stays whole because no line feed follows it. A line feed with nothing
  // before it on its line still makes an item, but nothing after a final one does.
  const std::vector<TextCase> cases = {
      {"three letters, no line feed", "abc", {"abc"}},
      {"blank before each line feed is dropped",
       "You have to accept the licence agreement before \nbeing able to continue installation.",
       {"You have to accept the licence agreement before", "being able to continue installation."}},
      {"CR LF with an empty line, final line feed adds nothing",
       "first\r\n\r\nsecond\r\n",
       {"first", "", "second"}},
      {"bare line feeds lose the last character of every line but the last", "ab\ncd", {"a", "cd"}},
      {"line feed at the very start appends an empty item", "\nxy", {"", "xy"}},
      {"empty text appends nothing", "", {}},
      {"a lone line feed appends one empty item", "\n", {""}},
      {"two line feeds in a row", "a \n\nb", {"a", "", "b"}},
      {"licence ending in a carriage return keeps it", "one\r\ntwo\r", {"one", "two\r"}},
      {"the dropped character is whatever stands there", "abc\ndef\n", {"ab", "de"}},
  };
  for (const TextCase& c : cases) {
    // The list is not emptied between cases, so the count taken before the append marks where this
    // case's items start.
    size_t before = ListItems().size();
    AddMessageText(c.text.c_str());
    Items all = ListItems();
    Items added(all.begin() + (long)before, all.end());
    EXPECT_EQ(added, c.items) << c.label;
  }
}

TEST_F(MessageListTest, AddMessageLineRemovesLineFeedsOnly) {
  // Unlike AddMessageText, one call makes exactly one item, even for an empty string, and no
  // character other than the line feed is lost.
  const std::vector<TextCase> cases = {
      {"two words joined", "two\nwords", {"twowords"}},
      {"carriage returns stay", "a\r\nb", {"a\rb"}},
      {"empty line", "", {""}},
  };
  for (const TextCase& c : cases) {
    size_t before = ListItems().size();
    AddMessageLine(c.text.c_str());
    Items all = ListItems();
    EXPECT_EQ(Items(all.begin() + (long)before, all.end()), c.items) << c.label;
  }
}

TEST_F(MessageListTest, LongLinesAreCutAtTheBufferSizes) {
  AddMessageLine(std::string(254, 'a').c_str());
  AddMessageLine((std::string(150, 'b') + "\n" + std::string(150, 'c')).c_str());
  // The 40,001 characters before the line feed exceed what is kept of a line. 32,764 are stored
  // and the last of them is dropped, leaving 32,763; the walk must still find the real line feed,
  // or "tail" would not be an item of its own.
  AddMessageText((std::string(40000, 'd') + "!\n" + "tail").c_str());
  Items items = ListItems();
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0], std::string(254, 'a'));
  // The limit is 255 characters, counted after the line feed is removed: 150 of 'b' leave room for
  // 105 of the 150 'c'.
  EXPECT_EQ(items[1], std::string(150, 'b') + std::string(105, 'c'));
  // The cut line loses the character before its line feed too: the last one stored.
  EXPECT_EQ(items[2], std::string(32763, 'd'));
  EXPECT_EQ(items[3], "tail");
}

TEST_F(MessageListTest, TextsBeyondSixteenBitPositionsAreWalkedWhole) {
  std::string text;
  // The blank is the character sacrificed before each line feed. The 9,000 lines come to 88,890
  // bytes, so a position held in 16 bits would wrap before the end.
  for (int i = 0; i < 9000; ++i) text += "line" + std::to_string(i) + " \n";
  ASSERT_GT(text.size(), 65534u);
  AddMessageText(text.c_str());
  Items items = ListItems();
  ASSERT_EQ(items.size(), 9000u);
  EXPECT_EQ(items.front(), "line0");
  EXPECT_EQ(items.back(), "line8999");
}

// A text stops 1,000 items short of the list's 32,767, with one line saying
// that the rest is left out; the installation's own lines still fit after it.
TEST_F(MessageListTest, ATextLongerThanTheListHoldsIsCutWithALineSayingSo) {
  // 31,767 items of text; the notice, when needed, comes on top of these, which is why both cut
  // cases expect 31,768.
  const size_t kTextItems = 32767 - 1000;
  const struct {
    const char* label;
    size_t lines;
    bool finalFeed;
    size_t items;  // in the list afterwards
  } cases[] = {
      {"just fits", kTextItems, false, kTextItems},
      {"just fits, with a final line feed", kTextItems, true, kTextItems},
      {"one line more", kTextItems + 1, false, kTextItems + 1},
      {"a megabyte of line feeds", 1 << 20, true, kTextItems + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixture's own SetUp has already opened a wizard, so it is closed first. The last one
    // opened here is left to the regular TearDown, which keeps the calls paired.
    WizardTest::TearDown();  // a wizard with an empty list for each case
    WizardTest::SetUp();
    OpenWizard(e2e::ChainBuilder());
    std::string text;
    // Only the last line can lack its line feed. Either way it shows as "x", since the blank is
    // added together with the line feed.
    for (size_t i = 0; i < c.lines; ++i) text += i + 1 < c.lines || c.finalFeed ? "x \n" : "x";
    AddMessageText(text.c_str());
    Items items = ListItems();
    ASSERT_EQ(items.size(), c.items);
    bool cut = c.lines > kTextItems;
    EXPECT_EQ(items.back(), cut ? "The rest of this text is not shown: the message list is full." : "x");
    AddMessageLine("Copy of 5 bytes for C:\\APPS\\A.TXT done.");
    EXPECT_EQ(ListItems().size(), c.items + 1);
  }
}

TEST_F(MessageListTest, WithoutTheWorkBufferLinesAreStillShown) {
  setenv("VORN_FAULTS", "work-buffer", 1);
  vorn::faults::Reload();
  AddMessageText(("short \n" + std::string(400, 'x')).c_str());
  // The fault is lifted and reloaded before the check, so it does not carry over into later tests.
  unsetenv("VORN_FAULTS");
  vorn::faults::Reload();
  // Without the work buffer a line is cut at 255 characters, far below the 32,764 stored
  // otherwise, but splitting and the dropped blank work as usual.
  EXPECT_EQ(ListItems(), (Items{"short", std::string(255, 'x')}));
}

TEST_F(MessageListTest, EveryAppendScrollsToTheEnd) {
  for (int i = 0; i < 40; ++i) AddMessageLine(("item " + std::to_string(i)).c_str());
  ASSERT_GT(LastTopIndex(), 0) << "the list must be longer than its view for this test";
  // Moving the view back to the top means that only a scroll made by the next append can bring it
  // to the end. This is repeated below because AddMessageText has to scroll as well.
  WinSendDlgItemMsg(wizard, IDC_MESSAGES, LM_SETTOPINDEX, MPFROMSHORT(0), MPVOID);
  AddMessageLine("one more");
  EXPECT_EQ(TopIndex(), LastTopIndex());
  WinSendDlgItemMsg(wizard, IDC_MESSAGES, LM_SETTOPINDEX, MPFROMSHORT(0), MPVOID);
  AddMessageText("a \nb \nc");
  EXPECT_EQ(TopIndex(), LastTopIndex());
}

}  // namespace
