// The terminal front end's picture: a grid of character cells, and the writer
// that brings a terminal from the last picture it was sent to a new one with
// xterm-compatible sequences (no terminfo database needed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::tty {

// How the terminal shows colour: a 256-colour palette, the 16 standard
// colours, or none (attributes only: reverse video, bold, underline).
enum class ColourMode { Mono, Sixteen, Palette256 };

// A colour as 0xRRGGBB; kDefault is the terminal's own.
constexpr uint32_t kDefault = 0xFF000000u;

enum Attr : uint8_t {
  kBold = 1,
  kUnderline = 2,
  kReverse = 4,
  kDim = 8,
  // A cell that is only colour (a filled bar): reverse video where there are
  // no colours, so that it still shows.
  kSolid = 16,
};

struct Cell {
  char32_t ch = U' ';
  uint32_t fg = kDefault, bg = kDefault;
  uint8_t attr = 0;
  bool operator==(const Cell&) const = default;
};

class Grid {
 public:
  void Resize(int cols, int rows);
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  bool Inside(int col, int row) const { return col >= 0 && row >= 0 && col < cols_ && row < rows_; }
  Cell& At(int col, int row) { return cells_[(size_t)row * cols_ + col]; }
  const Cell& At(int col, int row) const { return cells_[(size_t)row * cols_ + col]; }
  void Clear();

 private:
  int cols_ = 0, rows_ = 0;
  std::vector<Cell> cells_;
};

// Line-drawing pieces: Unicode box characters, which the writer turns into the
// terminal's line-drawing set when the terminal takes no UTF-8.
namespace box {
constexpr char32_t kH = U'─', kV = U'│', kTL = U'┌', kTR = U'┐', kBL = U'└', kBR = U'┘';
constexpr char32_t kDH = U'═', kDV = U'║', kDTL = U'╔', kDTR = U'╗', kDBL = U'╚', kDBR = U'╝';
}  // namespace box

// The 256-colour index nearest to an RGB colour (the 6x6x6 cube or the grey
// ramp), and the nearest of the 16 standard colours (0-15).
int Nearest256(uint32_t rgb);
int Nearest16(uint32_t rgb);

class Writer {
 public:
  Writer(ColourMode mode, bool utf8) : mode_(mode), utf8_(utf8) {}
  // The sequences that bring the terminal from the last picture to `next`
  // (all of it after Invalidate), ending with the cursor at (cursorCol,
  // cursorRow) and shown, or hidden when cursorCol is negative.
  std::string Update(const Grid& next, int cursorCol, int cursorRow);
  // Forgets what the terminal shows: the next Update clears and sends all.
  void Invalidate() { sent_.Resize(0, 0); }
  ColourMode mode() const { return mode_; }

 private:
  void Style(std::string& out, const Cell& c);
  void Glyph(std::string& out, char32_t ch);
  ColourMode mode_;
  bool utf8_;
  bool lineSet_ = false;  // the line-drawing set is selected (no UTF-8)
  Grid sent_;
  Cell style_;  // the attributes in effect on the terminal
  bool styleKnown_ = false;
};

}  // namespace vorn::tty
