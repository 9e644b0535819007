// The terminal front end's drawing: the window tree in character cells, and
// the way back from a cell to the screen point a click there stands for.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "platform/display/tty_screen.h"
#include "platform/os2def.h"
#include "platform/win/view.h"

namespace vorn::gpi {
struct Surface;
}

namespace vorn::tty {

// Pixels per cell: the wizard's 448 x 334 pixels become 75 x 24 cells.
constexpr int kCellWidth = 6;
constexpr int kCellHeight = 14;

// What was drawn where: each top-level window's cells, and per cell the
// window (control or top-level) that shows there.
struct Placement {
  HWND hwnd = 0;
  const wm::WindowView* win = nullptr;  // the window (nullptr for an icon)
  int col = 0, row = 0, cols = 0, rows = 0;
  int fullCols = 0;  // the columns at kCellWidth, before any narrowing
  LONG x = 0, y = 0, cx = 0, cy = 0;  // screen pixels, origin lower left
  // Pixels from the top to the title bar's lower edge, 0 without one: the
  // title bar takes one row, whatever its height.
  LONG title = 0;
  // Pixels per column: kCellWidth, or more for a window wider than the
  // terminal (a message box with a long line), so that it fits across.
  double cellWidth = kCellWidth;
  int ColOf(LONG px) const;
  // The row of a horizontal edge `px` pixels below the window's top, and the
  // pixel (from the top) at the middle of row r.
  int RowOf(LONG px) const;
  LONG MiddleOfRow(int r) const;
};

// A cell rectangle, exclusive at the right and bottom.
struct Cells {
  int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  int cols() const { return c1 - c0; }
  int rows() const { return r1 - r0; }
};

class Renderer {
 public:
  // Draws every shown top-level window into `grid` (sized to the terminal),
  // sampling `screen` for what the program painted itself (panels, bars).
  // Answers the cursor cell of the focused entry field in cursorCol/Row
  // (-1 when none).
  void Draw(Grid& grid, const gpi::Surface* screen, int& cursorCol, int& cursorRow);
  // The screen point a mouse press at a cell stands for; false outside every
  // window. `hwnd` is the window drawn at that cell.
  bool PointFor(int col, int row, LONG& x, LONG& y, HWND& hwnd) const;
  // The cells a top-level window needs to show all of it (at most 80
  // columns: a wider one is narrowed); false when it is not shown.
  bool SizeOf(HWND hwnd, int& cols, int& rows) const;
  // Whether something of a shown top-level window does not show: it is
  // taller than the terminal, or narrowed so far that a text is cut.
  bool Overflows(HWND hwnd) const;

 private:
  void PlaceWindows();
  int FollowFocus(const Placement& p, const wm::WindowView& win);
  // A window or control of the view, by its index there.
  const wm::ControlView& C(int i) const { return view_.controls[(size_t)i]; }
  // A text of a narrowed window cut short: the window does not fit.
  void Cut(const Placement& p) {
    if (p.cellWidth > kCellWidth && std::find(cut_.begin(), cut_.end(), p.hwnd) == cut_.end()) cut_.push_back(p.hwnd);
  }
  void DrawIcons(Grid& grid);
  void DrawTopLevel(Grid& grid, const Placement& p, const gpi::Surface* screen, bool active);
  void DrawChildren(Grid& grid, const Placement& p, int parent, int clipC0, int clipR0, int clipC1, int clipR1);
  void Mark(int col, int row, HWND hwnd);
  // The controls by class; DrawStatic answers false for a kind whose
  // sampled pixels show it (a filled rectangle).
  struct Control;
  void DrawTitle(Control& k);
  bool DrawStatic(Control& k);
  void DrawButton(Control& k);
  void DrawEntry(Control& k);
  void DrawList(Control& k);
  void DrawMenu(Control& k);
  void DrawCombo(Control& k);
  const gpi::Surface* screen_ = nullptr;
  wm::ScreenView view_;  // what the window system said at the last Draw
  std::vector<Placement> placed_;
  Cells frameCells_{0, 0, 0, 0};  // the top-level window being drawn, border included
  struct Drawn {
    Cells cells;
    const wm::ControlView* view;  // in view_
  };
  std::map<HWND, Drawn> cellsOf_;  // every control drawn, with its cells
  struct ListView {
    Cells items;  // the item rows
    LONG top = 0;
  };
  std::map<HWND, ListView> lists_;
  std::map<HWND, int> menus_;  // a menu's first item row
  std::map<HWND, int> scrolled_;  // rows of a tall window scrolled off the top
  std::vector<HWND> cut_;  // the narrowed windows with a text cut short
  std::vector<HWND> owners_;  // per cell
  int cols_ = 0, rows_ = 0;
  int cursorCol_ = -1, cursorRow_ = -1;
};

}  // namespace vorn::tty
