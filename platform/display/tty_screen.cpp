// The cell grid and the writer of terminal sequences.
#include "platform/display/tty_screen.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace vorn::tty {

// Zero or negative sizes collapse to an empty grid. The old contents are dropped, not reflowed,
// and the cast makes the product a size_t multiplication.
void Grid::Resize(int cols, int rows) {
  cols_ = cols > 0 ? cols : 0;
  rows_ = rows > 0 ? rows : 0;
  cells_.assign((size_t)cols_ * rows_, Cell{});
}

void Grid::Clear() { cells_.assign(cells_.size(), Cell{}); }

namespace {

int R(uint32_t c) { return (c >> 16) & 0xFF; }
int G(uint32_t c) { return (c >> 8) & 0xFF; }
int B(uint32_t c) { return c & 0xFF; }
// A weighted squared distance, with green counting most and blue least. It only serves for
// comparisons, so no root is taken; the largest value, 9 * 255 * 255, fits an int.
int Distance(uint32_t a, int r, int g, int b) {
  int dr = R(a) - r, dg = G(a) - g, db = B(a) - b;
  return dr * dr * 3 + dg * dg * 4 + db * db * 2;
}

const uint32_t kStandard16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                  0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                  0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
const int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

// The strict comparison gives a tie to the lower level: 115 is 20 away from both 95 and 135 and
// yields index 1.
int CubeIndex(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  return best;
}

// The DEC line-drawing character for a box piece (ESC ( 0 selects the set).
char DecLine(char32_t ch) {
  // Single and double lines share a letter, since the set has only one weight. 0 tells Glyph that
  // there is no line-drawing form.
  switch (ch) {
    case box::kH: case box::kDH: return 'q';
    case box::kV: case box::kDV: return 'x';
    case box::kTL: case box::kDTL: return 'l';
    case box::kTR: case box::kDTR: return 'k';
    case box::kBL: case box::kDBL: return 'm';
    case box::kBR: case box::kDBR: return 'j';
    case U'░': case U'▒': case U'█': return 'a';
    default: return 0;
  }
}

// A stand-in from ASCII for a character a non-UTF-8 terminal cannot show.
char AsciiFor(char32_t ch) {
  switch (ch) {
    case U'▲': return '^';
    case U'▼': return 'v';
    case U'»': return '>';
    case U'«': return '<';
    case U'■': return '#';
    case U'◄': return '<';
    case U'►': return '>';
    default: return '?';
  }
}

// The lead byte carries the top bits and each further byte six more: U+2588 becomes E2 96 88.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += (char)c;
  } else if (c < 0x800) {
    out += (char)(0xC0 | (c >> 6));
    out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += (char)(0xE0 | (c >> 12));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  } else {
    out += (char)(0xF0 | (c >> 18));
    out += (char)(0x80 | ((c >> 12) & 0x3F));
    out += (char)(0x80 | ((c >> 6) & 0x3F));
    out += (char)(0x80 | (c & 0x3F));
  }
}

}  // namespace

int Nearest16(uint32_t rgb) {
  int best = 0, bestD = INT_MAX;
  for (int i = 0; i < 16; ++i) {
    int d = Distance(rgb, R(kStandard16[i]), G(kStandard16[i]), B(kStandard16[i]));
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

// Picks the better of the nearest 6x6x6 cube entry (16 to 231) and the nearest step of the grey
// ramp (232 to 255). For 0x808080 the cube offers 102 (level 135), but grey step 12 is exactly
// 128, so the answer is 244. A tie goes to the cube.
int Nearest256(uint32_t rgb) {
  int ri = CubeIndex(R(rgb)), gi = CubeIndex(G(rgb)), bi = CubeIndex(B(rgb));
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int cubeD = Distance(rgb, kCubeLevels[ri], kCubeLevels[gi], kCubeLevels[bi]);
  int avg = (R(rgb) + G(rgb) + B(rgb)) / 3;
  // The upper bound keeps the index within the 24 greys: an average of 248 would otherwise give
  // 24.
  int gi2 = avg < 8 ? 0 : avg > 238 ? 23 : (avg - 8) / 10;
  int grey = 8 + 10 * gi2;
  int greyD = Distance(rgb, grey, grey, grey);
  return greyD < cubeD ? 232 + gi2 : cube;
}

void Writer::Style(std::string& out, const Cell& c) {
  // The style is normalised before it is compared, so cells that differ only in their character,
  // or in something this mode doesn't show, cause no new sequence.
  Cell want = c;
  if (mode_ == ColourMode::Mono) {
    want.fg = want.bg = kDefault;
    if (want.attr & kSolid) want.attr |= kReverse;
  } else {
    want.attr &= (uint8_t)~kReverse;  // colours show focus and selection
  }
  want.ch = U' ';
  if (styleKnown_ && want == style_) return;
  // Starting from a reset means attributes of the previous cell need no switching off, and a
  // kDefault colour needs no code at all.
  std::string s = "\033[0";
  if (want.attr & kBold) s += ";1";
  if (want.attr & kDim) s += ";2";
  if (want.attr & kUnderline) s += ";4";
  if (want.attr & kReverse) s += ";7";
  char buf[48];
  if (mode_ == ColourMode::Palette256) {
    if (want.fg != kDefault) snprintf(buf, sizeof buf, ";38;5;%d", Nearest256(want.fg)), s += buf;
    if (want.bg != kDefault) snprintf(buf, sizeof buf, ";48;5;%d", Nearest256(want.bg)), s += buf;
  } else if (mode_ == ColourMode::Sixteen) {
    if (want.fg != kDefault) {
      int i = Nearest16(want.fg);
      // Indexes 0 to 7 use codes 30 to 37 and the bright ones 90 to 97, so 9 gives 91. Backgrounds
      // are ten higher.
      snprintf(buf, sizeof buf, ";%d", i < 8 ? 30 + i : 90 + i - 8), s += buf;
    }
    if (want.bg != kDefault) {
      int i = Nearest16(want.bg);
      snprintf(buf, sizeof buf, ";%d", i < 8 ? 40 + i : 100 + i - 8), s += buf;
    }
  }
  s += 'm';
  out += s;
  style_ = want;
  styleKnown_ = true;
}

void Writer::Glyph(std::string& out, char32_t ch) {
  if (utf8_) {
    // No control character goes out as itself, C1 ones included (some
    // terminals act on them in their UTF-8 form).
    AppendUtf8(out, ch < 0x20 ? U' ' : (ch >= 0x7F && ch < 0xA0) ? U'?' : ch);
    return;
  }
  char line = DecLine(ch);
  if (line) {
    if (!lineSet_) out += "\033(0";
    lineSet_ = true;
    out += line;
    return;
  }
  if (lineSet_) out += "\033(B";
  lineSet_ = false;
  out += ch >= 0x20 && ch < 0x7F ? (char)ch : AsciiFor(ch);
}

// Returns the sequences that turn the last picture into `next`, and records `next` in sent_ as it
// goes. The caller must therefore deliver every returned string, in order, or later differences
// are taken against a picture the terminal never had.
std::string Writer::Update(const Grid& next, int cursorCol, int cursorRow) {
  std::string out;
  bool full = sent_.cols() != next.cols() || sent_.rows() != next.rows();
  if (full) {
    styleKnown_ = false;
    out += "\033[0m\033[H\033[2J";
    style_ = Cell{};
    styleKnown_ = true;
    sent_.Resize(next.cols(), next.rows());
    sent_.Clear();
    // Every cell is sent below: mark the whole grid unlike the picture.
    for (int r = 0; r < sent_.rows(); ++r)
      for (int c = 0; c < sent_.cols(); ++c) sent_.At(c, r).ch = 0;
  }
  // Hidden while cells are written, so that the cursor isn't seen jumping about.
  out += "\033[?25l";
  char buf[48];
  for (int r = 0; r < next.rows(); ++r) {
    int at = -1;  // the column the terminal's cursor is in, when known on this row
    for (int c = 0; c < next.cols(); ++c) {
      const Cell& want = next.At(c, r);
      Cell& have = sent_.At(c, r);
      if (want == have) continue;
      // The bottom right cell would scroll some terminals: never written.
      if (r == next.rows() - 1 && c == next.cols() - 1) {
        // Recorded as sent all the same, so it doesn't count as changed on each later update.
        have = want;
        continue;
      }
      // Writing a cell leaves the cursor one column on, so adjacent changed cells share one move.
      // Terminal positions count from 1.
      if (at != c) {
        snprintf(buf, sizeof buf, "\033[%d;%dH", r + 1, c + 1);
        out += buf;
      }
      Style(out, want);
      Glyph(out, want.ch);
      have = want;
      at = c + 1;
    }
  }
  // Each update ends in the ASCII set with plain attributes. The reset bypasses style_, so the
  // style is marked unknown and the next cell written sends its own in full.
  if (lineSet_) out += "\033(B";
  lineSet_ = false;
  out += "\033[0m";
  styleKnown_ = false;
  // With cursorCol at -1, or a cell outside the grid, the cursor stays hidden.
  if (cursorCol >= 0 && next.Inside(cursorCol, cursorRow)) {
    snprintf(buf, sizeof buf, "\033[%d;%dH\033[?25h", cursorRow + 1, cursorCol + 1);
    out += buf;
  }
  return out;
}

}  // namespace vorn::tty
