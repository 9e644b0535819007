// The terminal front end's pieces that need no terminal: the input decoder
// (bytes as xterm and its kin send them) and the writer's sequences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display/tty_input.h"
#include "platform/display/tty_screen.h"
#include "platform/pmwin.h"

namespace vorn::tty {
namespace {

// Builds an expected key event. The kind is left at its default, whereas C and M set theirs.
TermInput K(uint16_t vkey, uint16_t ch = 0, uint16_t kc = 0) {
  TermInput t;
  t.vkey = vkey;
  t.ch = ch;
  t.kc = kc;
  return t;
}
TermInput C(uint16_t ch, uint16_t kc = 0) {
  TermInput t;
  t.kind = TermInput::Char;
  t.ch = ch;
  t.kc = kc;
  return t;
}
// Builds an expected mouse event with columns and rows counted from 0. Whole events are compared,
// so the default button 1 also has to match for motion and wheel events.
TermInput M(TermInput::MouseAction a, int col, int row, int button = 1, int wheel = 0) {
  TermInput t;
  t.kind = TermInput::Mouse;
  t.action = a;
  t.col = col;
  t.row = row;
  t.button = button;
  t.wheel = wheel;
  return t;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<TermInput> want;
  bool utf8 = true;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// Flush must follow Feed: a lone Escape byte could still be the start of a sequence, and only the
// end of input settles that it is the key. A cut UTF-8 character yields nothing even then.
TEST_P(Decode, GivesTheKeys) {
  const DecodeCase& c = GetParam();
  Decoder d(c.utf8);
  std::vector<TermInput> got;
  d.Feed(c.bytes.data(), c.bytes.size(), got);
  d.Flush(got);
  EXPECT_EQ(got, c.want);
}

// Mouse reports count from 1, so "10;5" becomes column 9, row 4; a final M is a press and m a
// release. Adding 32 to the button marks motion, while 64 and 65 are the wheel's two directions.
// In "1;3S" the modifier is one more than its bits, so 3 means Alt and 2 means Shift. The euro
// literal is split before "a" because a hex escape would otherwise swallow that letter as another
// digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        DecodeCase{"Letters", "ab", {C('a'), C('b')}},
        DecodeCase{"SpaceIsAKey", " ", {K(VK_SPACE, ' ')}},
        DecodeCase{"EnterTabBackspace", "\r\t\x7f\x08", {K(VK_NEWLINE, '\r'), K(VK_TAB, '\t'),
                                                         K(VK_BACKSPACE, 8), K(VK_BACKSPACE, 8)}},
        DecodeCase{"LoneEscape", "\x1b", {K(VK_ESC, 0x1B)}},
        DecodeCase{"EscapeThenLetterIsAlt", "\x1bn", {C('n', KC_ALT)}},
        DecodeCase{"EscapeThenEscape", "\x1b\x1b", {K(VK_ESC, 0x1B), K(VK_ESC, 0x1B)}},
        DecodeCase{"Arrows", "\x1b[A\x1b[B\x1bOC\x1bOD", {K(VK_UP), K(VK_DOWN), K(VK_RIGHT), K(VK_LEFT)}},
        DecodeCase{"HomeEndBothForms", "\x1b[H\x1b[F\x1b[1~\x1b[4~",
                   {K(VK_HOME), K(VK_END), K(VK_HOME), K(VK_END)}},
        DecodeCase{"PagesDeleteInsert", "\x1b[5~\x1b[6~\x1b[3~\x1b[2~",
                   {K(VK_PAGEUP), K(VK_PAGEDOWN), K(VK_DELETE), K(VK_INSERT)}},
        DecodeCase{"BackTab", "\x1b[Z", {K(VK_BACKTAB, 0, KC_SHIFT)}},
        DecodeCase{"AltF4", "\x1b[1;3S", {K(VK_F4, 0, KC_ALT)}},
        DecodeCase{"F1AndF10", "\x1bOP\x1b[21~", {K(VK_F1), K(VK_F10)}},
        DecodeCase{"ShiftArrow", "\x1b[1;2A", {K(VK_UP, 0, KC_SHIFT)}},
        DecodeCase{"Utf8ToCodePage850", "\xc3\xb6\xc3\x89", {C(0x94), C(0x90)}},
        DecodeCase{"NoCodePage850Form", "\xe2\x82\xac" "a", {C('a')}},
        DecodeCase{"Latin1WithoutUtf8", "\xf6", {C(0x94)}, false},
        DecodeCase{"CutUtf8", "\xc3", {}},
        DecodeCase{"MouseClick", "\x1b[<0;10;5M\x1b[<0;10;5m",
                   {M(TermInput::Press, 9, 4), M(TermInput::Release, 9, 4)}},
        DecodeCase{"MouseRightAndDrag", "\x1b[<2;1;1M\x1b[<32;3;1M",
                   {M(TermInput::Press, 0, 0, 2), M(TermInput::Motion, 2, 0)}},
        DecodeCase{"Wheel", "\x1b[<64;2;3M\x1b[<65;2;3M",
                   {M(TermInput::Wheel, 1, 2, 1, 1), M(TermInput::Wheel, 1, 2, 1, -1)}},
        DecodeCase{"UnknownSequenceDropped", "\x1b[99~x", {C('x')}},
        DecodeCase{"CtrlLetter", "\x01", {C('a', KC_CTRL)}}),
    [](const auto& info) { return std::string(info.param.name); });

// A sequence split over two reads is held until its end comes.
TEST(Decode, HoldsASplitSequence) {
  Decoder d(true);
  std::vector<TermInput> got;
  d.Feed("\x1b[", 2, got);
  EXPECT_TRUE(got.empty());
  EXPECT_TRUE(d.Holding());
  // Completes "\x1b[1;3S". No Flush comes between the reads, as that would end the wait for the
  // rest.
  d.Feed("1;3S", 4, got);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], K(VK_F4, 0, KC_ALT));
  EXPECT_FALSE(d.Holding());
}

// The first update clears the screen; later ones send just the differences from what was last
// sent.
TEST(Writer, SendsOnlyWhatChanged) {
  Grid g;
  g.Resize(4, 2);
  Writer w(ColourMode::Mono, true);
  std::string first = w.Update(g, -1, -1);
  EXPECT_NE(first.find("\033[2J"), std::string::npos);
  g.At(1, 0).ch = U'─';
  std::string next = w.Update(g, 2, 1);
  EXPECT_EQ(next.find("\033[2J"), std::string::npos);
  // Terminal positions are row then column, counted from 1, so cell (1, 0) is "1;2" and the cursor
  // at (2, 1) below is "2;3".
  EXPECT_NE(next.find("\033[1;2H"), std::string::npos);
  EXPECT_NE(next.find("\xe2\x94\x80"), std::string::npos);
  EXPECT_NE(next.find("\033[2;3H\033[?25h"), std::string::npos);  // the cursor, shown
  // The grid has not changed since the last update, so the line piece must not be sent again.
  EXPECT_EQ(w.Update(g, -1, -1).find("\xe2\x94\x80"), std::string::npos);
}

// Without UTF-8 the box pieces come from the DEC line-drawing set; in
// monochrome a filled cell is reverse video, colours are never sent.
TEST(Writer, LineDrawingSetAndMonochrome) {
  Grid g;
  g.Resize(3, 1);
  g.At(0, 0) = Cell{U'┌', 0x000000, 0xFFFFFF, 0};
  g.At(1, 0) = Cell{U'█', 0x00FF00, 0x00FF00, kSolid};
  Writer w(ColourMode::Mono, false);
  std::string out = w.Update(g, -1, -1);
  // ESC ( 0 switches to the line-drawing set, in which the letter l is the upper left corner.
  EXPECT_NE(out.find("\033(0l"), std::string::npos);
  EXPECT_NE(out.find(";7m"), std::string::npos);
  EXPECT_EQ(out.find("38;5"), std::string::npos);
  // Both characters begin with the byte E2 in UTF-8, so its absence shows that neither went out in
  // that form.
  EXPECT_EQ(out.find("\xe2"), std::string::npos);
}

TEST(Writer, ColoursFromThePalette) {
  // The colour cube starts at 16 and numbers its entries 16 + 36r + 6g + b with levels 0 to 5:
  // white is 16 + 215 = 231 and pure green 16 + 30 = 46.
  EXPECT_EQ(Nearest256(0x000000), 16);
  EXPECT_EQ(Nearest256(0xFFFFFF), 231);
  EXPECT_EQ(Nearest256(0x00FF00), 46);
  EXPECT_EQ(Nearest16(0x008000), 2);
  EXPECT_EQ(Nearest16(0xC0C0C0), 7);
  Grid g;
  g.Resize(2, 1);
  g.At(0, 0) = Cell{U'x', 0x000000, 0x00FF00, 0};
  EXPECT_NE(Writer(ColourMode::Palette256, true).Update(g, -1, -1).find("38;5;16;48;5;46m"), std::string::npos);
  // Bright green is colour 10 of the sixteen. Bright backgrounds start at 100 for colour 8, which
  // gives 102; black text is 30.
  EXPECT_NE(Writer(ColourMode::Sixteen, true).Update(g, -1, -1).find(";30;102m"), std::string::npos);
}

}  // namespace
}  // namespace vorn::tty
