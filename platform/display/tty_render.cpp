// The window tree in character cells. Every shown top-level window is drawn
// back to front: first its cells sampled from the screen's pixels (so that
// what the program paints itself, a panel or a progress bar, shows in its
// colours), then its frame, then each control by its class. Geometry maps
// pixels to cells at kCellWidth x kCellHeight, rounding every edge, so that
// controls that touch in pixels touch in cells and never overlap.
#include "platform/display/tty_render.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/dos/paths.h"
#include "platform/gpi/gfx.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"
#include "platform/win/view.h"
#include "platform/win/wm.h"

namespace vorn::tty {
namespace {

using wm::ControlView;
using wm::ViewKind;

int CellsX(LONG px) { return (int)std::lround(px / (double)kCellWidth); }
int CellsY(LONG px) { return (int)std::lround(px / (double)kCellHeight); }

uint32_t Sys(LONG colour) { return gpi::Rgb(colour) & 0xFFFFFF; }

// A colour that stands out from the greys of a dialog (the bar's green).
bool Saturated(uint32_t rgb) {
  int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return std::max({r, g, b}) - std::min({r, g, b}) > 96;
}

// A control byte in a package's text never reaches the terminal as itself
// (an ESC would start a sequence of the package's choosing): it is drawn as
// the picture the code page's text mode shows for it, a tab as a blank.
char32_t Unicode(unsigned char cp850) {
  static const char32_t kPictures[32] = {
      U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U' ', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
      U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼'};
  if (cp850 < 0x20) return kPictures[cp850];
  if (cp850 == 0x7F) return U'⌂';
  if (cp850 < 0x80) return cp850;
  std::string u = paths::Cp850ToUtf8(std::string(1, (char)cp850));
  const unsigned char* s = (const unsigned char*)u.data();
  if (u.size() == 2) return ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
  if (u.size() == 3) return ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
  return U'?';
}

// Text without its mnemonic marks ("~Next>>" is "Next>>" with N marked);
// `mark` is the index of the marked character, or -1.
std::string StripMnemonic(const std::string& text, int& mark) {
  std::string out;
  mark = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '~' && i + 1 < text.size()) {
      if (text[i + 1] == '~') {
        out += '~';
        ++i;
        continue;
      }
      if (mark < 0) mark = (int)out.size();
      continue;
    }
    out += text[i];
  }
  return out;
}

// Lines of a static text: broken at '\n', and at spaces to fit `width` when
// wordBreak is set (a word longer than the width is cut).
std::vector<std::string> Lines(const std::string& text, int width, bool wordBreak) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    if (!wordBreak || width <= 0) {
      lines.push_back(para);
    } else {
      size_t p = 0;
      do {
        while (p < para.size() && para[p] == ' ' && p > 0) ++p;
        size_t end = p + (size_t)width;
        if (end >= para.size()) {
          lines.push_back(para.substr(p));
          break;
        }
        size_t cut = para.rfind(' ', end);
        if (cut == std::string::npos || cut <= p) cut = end;
        lines.push_back(para.substr(p, cut - p));
        p = cut;
        while (p < para.size() && para[p] == ' ') ++p;
      } while (p < para.size());
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

LONG QueryLong(HWND hwnd, ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) {
  return (LONG)LONGFROMMR(WinSendMsg(hwnd, msg, mp1, mp2));
}

std::string ItemText(HWND list, LONG index) {
  LONG len = QueryLong(list, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(index));
  if (len <= 0) return std::string();
  std::string s((size_t)len + 1, '\0');
  LONG got = QueryLong(list, LM_QUERYITEMTEXT, MPFROM2SHORT(index, len + 1), MPFROMP(s.data()));
  s.resize((size_t)std::max<LONG>(0, std::min(got, len)));
  return s;
}

LONG Selection(HWND list) { return (SHORT)SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0)); }

LONG Width(const RECTL& r) { return r.xRight - r.xLeft; }
LONG Height(const RECTL& r) { return r.yTop - r.yBottom; }

class Painter {
 public:
  Painter(Grid& g, int c0, int r0, int c1, int r1) : g_(g), clip_{c0, r0, c1, r1} {}
  bool In(int c, int r) const {
    return c >= clip_.c0 && c < clip_.c1 && r >= clip_.r0 && r < clip_.r1 && g_.Inside(c, r);
  }
  void Put(int c, int r, char32_t ch, uint32_t fg, uint32_t bg, uint8_t attr = 0) {
    if (!In(c, r)) return;
    g_.At(c, r) = Cell{ch, fg, bg, attr};
  }
  void Fill(const Cells& cells, uint32_t fg, uint32_t bg, uint8_t attr = 0) {
    for (int r = cells.r0; r < cells.r1; ++r)
      for (int c = cells.c0; c < cells.c1; ++c) Put(c, r, U' ', fg, bg, attr);
  }
  // CP850 text from (c, r) to at most `maxCols` cells; the character at
  // `mark` underlined.
  void Text(int c, int r, const std::string& text, int maxCols, uint32_t fg, uint32_t bg, uint8_t attr,
            int mark = -1) {
    for (int i = 0; i < (int)text.size() && i < maxCols; ++i)
      Put(c + i, r, Unicode((unsigned char)text[i]), fg, bg, (uint8_t)(attr | (i == mark ? kUnderline : 0)));
  }
  void Box(const Cells& b, bool dbl, uint32_t fg, uint32_t bg, uint8_t attr = 0) {
    if (b.cols() < 2 || b.rows() < 2) return;
    char32_t h = dbl ? box::kDH : box::kH, v = dbl ? box::kDV : box::kV;
    for (int c = b.c0 + 1; c < b.c1 - 1; ++c) {
      Put(c, b.r0, h, fg, bg, attr);
      Put(c, b.r1 - 1, h, fg, bg, attr);
    }
    for (int r = b.r0 + 1; r < b.r1 - 1; ++r) {
      Put(b.c0, r, v, fg, bg, attr);
      Put(b.c1 - 1, r, v, fg, bg, attr);
    }
    Put(b.c0, b.r0, dbl ? box::kDTL : box::kTL, fg, bg, attr);
    Put(b.c1 - 1, b.r0, dbl ? box::kDTR : box::kTR, fg, bg, attr);
    Put(b.c0, b.r1 - 1, dbl ? box::kDBL : box::kBL, fg, bg, attr);
    Put(b.c1 - 1, b.r1 - 1, dbl ? box::kDBR : box::kBR, fg, bg, attr);
  }

 private:
  Grid& g_;
  Cells clip_;
};

// The colour a window's background shows at a screen pixel (its lower left
// corner, where no text is drawn).
uint32_t SampleAt(const gpi::Surface* screen, LONG x, LONG y, uint32_t fallback) {
  if (!screen || x < 0 || y < 0 || x >= screen->cx || y >= screen->cy) return fallback;
  return screen->At(x, y) & 0xFFFFFF;
}

const char* IconSymbol(ULONG style, const std::string& text) {
  if ((style & 0x1F) == SS_SYSICON) {
    int id = text.size() > 1 && text[0] == '#' ? atoi(text.c_str() + 1) : 0;
    switch (id) {
      case SPTR_ICONINFORMATION: return "(i)";
      case SPTR_ICONQUESTION: return "(?)";
      case SPTR_ICONERROR: return "(X)";
      case SPTR_ICONWARNING: return "(!)";
      default: return "[#]";
    }
  }
  return "[#]";
}

}  // namespace

int Placement::ColOf(LONG px) const { return (int)std::lround(px / cellWidth); }

int Placement::RowOf(LONG px) const {
  if (title <= 0) return CellsY(px);
  if (px < title) return 0;
  return 1 + CellsY(px - title);
}

LONG Placement::MiddleOfRow(int r) const {
  if (title <= 0) return r * kCellHeight + kCellHeight / 2;
  if (r == 0) return title / 2;
  return title + (r - 1) * kCellHeight + kCellHeight / 2;
}

// A window taller than the terminal shows a part of itself as high as the
// terminal less the notice's row, and that part follows the focus: the rows
// scrolled off the top stay as they were until the focus leaves what shows,
// then move just enough to show the focused control whole (its top row first
// when it is taller than the part). Answers the rows scrolled off the top.
int Renderer::FollowFocus(const Placement& p, const wm::WindowView& win) {
  int shown = std::max(1, rows_ - 1);
  int most = std::max(0, p.rows - shown);
  int& top = scrolled_[p.hwnd];
  // The window's controls follow it in the view, up to the next window.
  size_t end = (&win == &view_.windows.back()) ? view_.controls.size() : (size_t)(&win + 1)->self;
  const ControlView* f = nullptr;
  for (size_t i = (size_t)win.self + 1; i < end && view_.focus; ++i)
    if (view_.controls[i].hwnd == view_.focus) f = &view_.controls[i];
  if (f) {
    int r0 = p.RowOf(p.cy - f->rect.yTop), r1 = std::max(r0 + 1, p.RowOf(p.cy - f->rect.yBottom));
    if (r1 > top + shown) top = r1 - shown;
    if (r0 < top) top = r0;
  }
  top = std::clamp(top, 0, most);
  return top;
}

bool Renderer::Overflows(HWND hwnd) const {
  for (const Placement& p : placed_)
    if (p.hwnd == hwnd) return p.rows > rows_ || std::find(cut_.begin(), cut_.end(), hwnd) != cut_.end();
  return false;
}

bool Renderer::SizeOf(HWND hwnd, int& cols, int& rows) const {
  for (const Placement& p : placed_)
    if (p.hwnd == hwnd) {
      // A window wider than 80 columns is narrowed to fit a terminal of the
      // usual width, and counts as needing 80.
      cols = std::min(p.fullCols ? p.fullCols : p.cols, 80);
      rows = p.rows;
      return true;
    }
  return false;
}

void Renderer::Mark(int col, int row, HWND hwnd) {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return;
  owners_[(size_t)row * cols_ + col] = hwnd;
}

// Places every shown top-level window: centred as on the screen, then kept
// inside the terminal; a window owned by another keeps its place next to its
// owner's (a combo box's list under its field).
void Renderer::PlaceWindows() {
  int sw = view_.cx, sh = view_.cy;
  std::vector<std::pair<HWND, std::pair<int, int>>> shifts;
  for (const wm::WindowView& win : view_.windows) {
    const RECTL& sr = C(win.self).screen;
    if (win.minimized || Width(sr) <= 0 || Height(sr) <= 0) continue;
    Placement p;
    p.hwnd = C(win.self).hwnd;
    p.win = &win;
    p.x = sr.xLeft;
    p.y = sr.yBottom;
    p.cx = Width(sr);
    p.cy = Height(sr);
    if (win.frame)
      for (int i = C(win.self).firstChild; i >= 0; i = C(i).next)
        if (C(i).id == FID_TITLEBAR) p.title = std::max<LONG>(1, p.cy - C(i).rect.yBottom);
    p.fullCols = std::max(1, CellsX(p.cx));
    if (p.fullCols > cols_ && cols_ > 0) p.cellWidth = (double)p.cx / cols_;
    p.cols = std::max(1, p.ColOf(p.cx));
    p.rows = std::max(1, p.RowOf(p.cy));
    int col = CellsX(p.x - sw / 2) + cols_ / 2;
    int row = CellsY(sh / 2 - (p.y + p.cy)) + rows_ / 2;
    int dc = 0, dr = 0;
    HWND ownerTop = win.owner;
    for (auto& s : shifts)
      if (s.first == ownerTop) {
        dc = s.second.first;
        dr = s.second.second;
      }
    int want = col + dc, wantRow = row + dr;
    int c = std::max(0, std::min(want, cols_ - p.cols));
    int r = std::max(0, std::min(wantRow, rows_ - p.rows));
    if (p.rows > rows_) r = -FollowFocus(p, win);
    p.col = c;
    p.row = r;
    shifts.push_back({p.hwnd, {dc + (c - want), dr + (r - wantRow)}});
    placed_.push_back(p);
  }
}

// Minimised windows: their icon and title along the bottom row, where a
// click or a double click reaches the icon as on the screen.
void Renderer::DrawIcons(Grid& grid) {
  HWND active = view_.active;
  int iconCol = 0;
  for (const wm::WindowView& win : view_.windows) {
    if (!win.minimized || rows_ <= 0) continue;
    HWND h = C(win.self).hwnd;
    const RECTL& r = win.icon;
    std::string label = " [#] " + win.title + " ";
    Placement p;
    p.hwnd = h;
    p.x = r.xLeft;
    p.y = r.yBottom;
    p.cx = std::max<LONG>(1, r.xRight - r.xLeft);
    p.cy = std::max<LONG>(1, r.yTop - r.yBottom);
    p.cols = std::min<int>((int)label.size(), std::max(1, cols_ - iconCol));
    p.rows = 1;
    p.col = iconCol;
    p.row = rows_ - 1;
    p.cellWidth = (double)p.cx / p.cols;
    if (p.cols <= 0 || iconCol >= cols_) break;
    Painter paint(grid, p.col, p.row, p.col + p.cols, p.row + 1);
    paint.Text(p.col, p.row, label, p.cols, Sys(SYSCLR_ICONTEXT), Sys(SYSCLR_BACKGROUND),
               (uint8_t)(kReverse | (h == active ? kBold : 0)));
    for (int c = p.col; c < p.col + p.cols; ++c) Mark(c, p.row, h);
    placed_.push_back(p);
    iconCol += p.cols + 1;
  }
}

void Renderer::Draw(Grid& grid, const gpi::Surface* screen, int& cursorCol, int& cursorRow) {
  cols_ = grid.cols();
  rows_ = grid.rows();
  grid.Clear();
  owners_.assign((size_t)cols_ * rows_, 0);
  placed_.clear();
  cellsOf_.clear();
  lists_.clear();
  menus_.clear();
  cut_.clear();
  screen_ = screen;
  cursorCol_ = cursorRow_ = -1;
  view_ = wm::QueryScreenView();
  for (auto it = scrolled_.begin(); it != scrolled_.end();) {
    bool shown = false;
    for (const wm::WindowView& w : view_.windows) shown = shown || C(w.self).hwnd == it->first;
    it = shown ? std::next(it) : scrolled_.erase(it);
  }
  HWND active = view_.active;
  PlaceWindows();
  for (const Placement& p : placed_) DrawTopLevel(grid, p, screen, p.hwnd == active);
  DrawIcons(grid);
  cursorCol = cursorCol_;
  cursorRow = cursorRow_;
}

void Renderer::DrawTopLevel(Grid& grid, const Placement& p, const gpi::Surface* screen, bool active) {
  if (!p.win) return;
  const wm::WindowView& win = *p.win;
  Painter paint(grid, p.col, p.row, p.col + p.cols, p.row + p.rows);
  uint32_t dialogBg = Sys(SYSCLR_DIALOGBACKGROUND), text = Sys(SYSCLR_WINDOWTEXT);
  // The program's own pixels, one sample at each cell's centre.
  for (int r = 0; r < p.rows; ++r)
    for (int c = 0; c < p.cols; ++c) {
      LONG x = p.x + (LONG)((c + 0.5) * p.cellWidth);
      LONG y = p.y + p.cy - 1 - p.MiddleOfRow(r);
      uint32_t bg = SampleAt(screen, x, y, dialogBg);
      bool solid = Saturated(bg);
      paint.Put(p.col + c, p.row + r, solid ? U'█' : U' ', bg, bg, solid ? kSolid : 0);
      Mark(p.col + c, p.row + r, p.hwnd);
    }
  Cells all{p.col, p.row, p.col + p.cols, p.row + p.rows};
  frameCells_ = all;
  if (win.frame) {
    bool titled = false;
    for (int i = C(win.self).firstChild; i >= 0; i = C(i).next)
      if (C(i).id == FID_TITLEBAR) titled = true;
    paint.Box(all, !titled, text, dialogBg, active ? kBold : 0);
    // The border's cells are the frame's own: a control that reaches into
    // the border's pixels (an icon or a button at the dialog's edge) is cut
    // at it, so the box stays whole. A title bar takes the top row, and the
    // frame's own controls may use the border's cells.
    Cells inside{all.c0 + 1, titled ? all.r0 : all.r0 + 1, all.c1 - 1, all.r1 - 1};
    if (inside.c1 > inside.c0 && inside.r1 > inside.r0) all = inside;
  }
  DrawChildren(grid, p, win.self, all.c0, all.r0, all.c1, all.r1);
}

// One control being drawn: where, its colours and state.
struct Renderer::Control {
  Grid& grid;
  const Placement& p;
  HWND h;
  const ControlView& v;
  Cells c;          // all of its cells
  Cells clip;       // the part of them its parents show
  int clipBottom;   // the parent's last row + 1
  Painter paint;
  bool enabled;
  uint32_t fg;      // its text colour (greyed when disabled)
  uint8_t dim;
  RECTL s;          // its screen rectangle
  uint32_t ownBg;   // the colour below it
  std::string text;
  ULONG style;
  bool focused;
};

namespace {
struct Palette {
  uint32_t window = Sys(SYSCLR_WINDOW), hiliteBg = Sys(SYSCLR_HILITEBACKGROUND),
           hiliteFg = Sys(SYSCLR_HILITEFOREGROUND), disabledFg = Sys(SYSCLR_MENUDISABLEDTEXT),
           button = Sys(SYSCLR_BUTTONMIDDLE), menu = Sys(SYSCLR_MENU);
};
}  // namespace

void Renderer::DrawTitle(Control& k) {
  Painter& paint = k.paint;
  const Cells& c = k.c;
  bool active = view_.active == k.p.hwnd;
  uint32_t tbg = Sys(active ? SYSCLR_ACTIVETITLE : SYSCLR_INACTIVETITLE);
  uint32_t tfg = Sys(active ? SYSCLR_ACTIVETITLETEXT : SYSCLR_INACTIVETITLETEXT);
  uint8_t attr = active ? (uint8_t)(kBold | kReverse) : 0;
  paint.Fill(c, tfg, tbg, attr);
  if (k.v.kind == ViewKind::TitleBar) {
    std::string title = k.p.win->title;
    int n = std::min<int>((int)title.size(), c.cols() - 2);
    int start = c.c0 + std::max(0, (c.cols() - n) / 2);
    paint.Text(start, c.r0, title, n, tfg, tbg, attr);
  } else if (k.v.kind == ViewKind::SysMenu) {
    paint.Put(c.c0 + (c.cols() > 2 ? 1 : 0), c.r0, U'■', tfg, tbg, attr);
  } else {
    paint.Put(c.c1 - 1, c.r0, U'▼', tfg, tbg, attr);
  }
}

bool Renderer::DrawStatic(Control& k) {
  Painter& paint = k.paint;
  const Cells& c = k.c;
  const Cells& clip = k.clip;
  uint32_t fg = k.fg, ownBg = k.ownBg;
  uint8_t dim = k.dim;
  const RECTL& s = k.s;
  const std::string& text = k.text;
  ULONG style = k.style;
  ULONG kind = style & 0x1F;
  if (kind == SS_TEXT) {
    int mark = -1;
    bool mnemonic = (style & DT_MNEMONIC) != 0;
    std::string t = mnemonic ? StripMnemonic(text, mark) : text;
    auto lines = Lines(t, c.cols(), (style & DT_WORDBREAK) != 0);
    int r = c.r0;
    if (style & DT_VCENTER) r = c.r0 + std::max(0, (c.rows() - (int)lines.size()) / 2);
    if (style & DT_BOTTOM) r = c.r1 - (int)lines.size();
    // Coloured pixels of the text itself are no bar.
    for (int rr = clip.r0; rr < clip.r1; ++rr)
      for (int cc = clip.c0; cc < clip.c1; ++cc)
        if (k.grid.Inside(cc, rr) && (k.grid.At(cc, rr).attr & kSolid)) k.grid.At(cc, rr) = Cell{U' ', fg, ownBg, 0};
    // A text broken into more lines than its rows runs on into the rows
    // below while nothing else is drawn there (a narrowed message box).
    Painter below(k.grid, clip.c0, clip.r0, clip.c1, k.clipBottom);
    for (size_t i = 0; i < lines.size(); ++i, ++r) {
      const std::string& line = lines[i];
      if (r >= c.r1) {
        bool free = r < k.clipBottom;
        for (int col = c.c0; free && col < c.c1; ++col)
          if (col >= 0 && col < cols_ && r < rows_ && owners_[(size_t)r * cols_ + col] != k.p.hwnd) free = false;
        if (!free) {
          Cut(k.p);
          break;
        }
        if ((int)line.size() > c.cols()) Cut(k.p);
        int n = std::min<int>((int)line.size(), c.cols());
        int start = c.c0;
        if (style & DT_CENTER) start = c.c0 + (c.cols() - n) / 2;
        below.Text(start, r, line, n, fg, ownBg, dim);
        continue;
      }
      if ((int)line.size() > c.cols()) Cut(k.p);
      int n = std::min<int>((int)line.size(), c.cols());
      int start = c.c0;
      if (style & DT_CENTER) start = c.c0 + (c.cols() - n) / 2;
      if (style & DT_RIGHT) start = c.c1 - n;
      paint.Text(start, r, line, n, fg, ownBg, dim, i == 0 ? mark : -1);
    }
  } else if (kind == SS_ICON || kind == SS_SYSICON) {
    paint.Fill(c, fg, ownBg);  // the picture's own colours would show as bars
    std::string sym = IconSymbol(style, text);
    // The icon's own colour, from the middle of its picture.
    uint32_t ic = SampleAt(screen_, (s.xLeft + s.xRight) / 2, (s.yBottom + s.yTop) / 2, fg);
    if (ic == ownBg) ic = fg;
    int start = c.c0 + std::max(0, (c.cols() - (int)sym.size()) / 2);
    paint.Text(start, c.r0 + std::max(0, (c.rows() - 1) / 2), sym, (int)sym.size(), ic, ownBg, kBold);
  } else if (kind == SS_GROUPBOX || kind == SS_FGNDFRAME || kind == SS_BKGNDFRAME ||
             kind == SS_HALFTONEFRAME) {
    if (kind != SS_HALFTONEFRAME || c.rows() > 1) paint.Box(c, false, fg, ownBg);
    if (kind == SS_GROUPBOX && !text.empty()) paint.Text(c.c0 + 2, c.r0, text, c.cols() - 4, fg, ownBg, dim);
  } else {
    return false;  // a filled rectangle: its sampled pixels show it
  }
  return true;
}

void Renderer::DrawButton(Control& k) {
  Painter& paint = k.paint;
  const Cells& c = k.c;
  Palette pal;
  uint32_t fg = k.fg;
  uint8_t dim = k.dim;
  bool isDefault = k.v.isDefault;
  bool pressed = k.v.pressed;
  bool focused = k.focused;
  int mark = -1;
  std::string label = StripMnemonic(k.text, mark);
  uint32_t bfg = fg, bbg = pal.button;
  uint8_t attr = dim;
  if (focused || pressed) {
    bfg = pal.hiliteFg;
    bbg = pal.hiliteBg;
    attr |= kReverse;
  }
  if (isDefault) attr |= kBold;
  int row = c.r0 + std::max(0, (c.rows() - 1) / 2);
  paint.Fill(Cells{c.c0, row, c.c1, row + 1}, bfg, bbg, (uint8_t)(attr & kReverse));
  paint.Put(c.c0, row, isDefault ? U'»' : U'[', bfg, bbg, attr);
  paint.Put(c.c1 - 1, row, isDefault ? U'«' : U']', bfg, bbg, attr);
  int inner = std::max(0, c.cols() - 2);
  if ((int)label.size() > inner) Cut(k.p);
  int n = std::min<int>((int)label.size(), inner);
  int start = c.c0 + 1 + (inner - n) / 2;
  paint.Text(start, row, label, n, bfg, bbg, attr, mark);
}

void Renderer::DrawEntry(Control& k) {
  Painter& paint = k.paint;
  const Cells& c = k.c;
  Palette pal;
  uint32_t fg = k.fg;
  uint8_t dim = k.dim;
  HWND h = k.h;
  const std::string& text = k.text;
  LONG sel = QueryLong(h, EM_QUERYSEL);
  int selMin = SHORT1FROMMP((MPARAM)(intptr_t)sel), selMax = SHORT2FROMMP((MPARAM)(intptr_t)sel);
  int first = (int)QueryLong(h, EM_QUERYFIRSTCHAR);
  int caret = selMax;
  int width = c.cols();
  if (caret < first) first = caret;
  if (caret >= first + width) first = caret - width + 1;
  first = std::max(0, std::min(first, (int)text.size()));
  bool focused = k.focused;
  paint.Fill(c, fg, pal.window, kUnderline);
  for (int i = 0; i < width; ++i) {
    size_t at = (size_t)(first + i);
    char32_t ch = at < text.size() ? Unicode((unsigned char)text[at]) : U' ';
    bool inSel = focused && (int)at >= selMin && (int)at < selMax;
    paint.Put(c.c0 + i, c.r0, ch, inSel ? pal.hiliteFg : fg, inSel ? pal.hiliteBg : pal.window,
              (uint8_t)(dim | kUnderline | (inSel ? kReverse : 0)));
  }
  if (focused && k.enabled) {
    int col = c.c0 + (caret - first);
    if (paint.In(col, c.r0)) {
      cursorCol_ = col;
      cursorRow_ = c.r0;
    }
  }
}

void Renderer::DrawList(Control& k) {
  Painter& paint = k.paint;
  const Cells& c = k.c;
  Palette pal;
  uint32_t fg = k.fg;
  uint8_t dim = k.dim;
  HWND h = k.h;
  bool focused = k.focused;
  paint.Fill(c, fg, pal.window);
  paint.Box(c, focused, fg, pal.window, dim);
  Cells in{c.c0 + 1, c.r0 + 1, c.c1 - 1, c.r1 - 1};
  if (c.rows() < 3) in = {c.c0 + 1, c.r0, c.c1 - 1, c.r1};
  LONG count = QueryLong(h, LM_QUERYITEMCOUNT);
  LONG top = std::max<LONG>(0, QueryLong(h, LM_QUERYTOPINDEX));
  LONG sel = Selection(h);
  int rows = std::max(1, in.rows());
  // The pixel list may show more rows than the cells: when it shows the
  // end, so do the cells; the selection always shows.
  LONG pixelRows = std::max<LONG>(1, k.v.list.rows);
  if (top + pixelRows >= count && count > rows) top = std::max<LONG>(top, count - rows);
  if (sel >= 0 && sel >= top + rows) top = sel - rows + 1;
  if (sel >= 0 && sel < top) top = sel;
  LONG hpos = k.v.list.hscroll / kCellWidth;
  for (int i = 0; i < rows && top + i < count; ++i) {
    std::string item = ItemText(h, top + i);
    bool isSel = top + i == sel;
    std::string shown = (size_t)hpos < item.size() ? item.substr((size_t)hpos) : std::string();
    uint32_t ifg = isSel ? pal.hiliteFg : fg, ibg = isSel ? pal.hiliteBg : pal.window;
    uint8_t attr = (uint8_t)(dim | (isSel ? kReverse : 0));
    if (isSel) paint.Fill(Cells{in.c0, in.r0 + i, in.c1 - 1, in.r0 + i + 1}, ifg, ibg, attr);
    paint.Text(in.c0, in.r0 + i, shown, in.cols() - 1, ifg, ibg, attr);
  }
  // The scroll bar in the right border: arrows and the thumb.
  if (c.rows() >= 3 && count > rows) {
    int track = c.rows() - 4;
    paint.Put(c.c1 - 1, c.r0 + 1, U'▲', fg, pal.window);
    paint.Put(c.c1 - 1, c.r1 - 2, U'▼', fg, pal.window);
    for (int i = 0; i < track; ++i) paint.Put(c.c1 - 1, c.r0 + 2 + i, U'░', fg, pal.window);
    if (track > 0) {
      int thumb = (int)((int64_t)top * (track - 1) / std::max<LONG>(1, count - rows));
      paint.Put(c.c1 - 1, c.r0 + 2 + thumb, U'█', fg, pal.window);
    }
  }
  lists_[h] = ListView{Cells{in.c0, in.r0, in.c1 - 1, in.r0 + rows}, top};
}

void Renderer::DrawMenu(Control& k) {
  Painter& paint = k.paint;
  const Cells& c = k.c;
  Palette pal;
  uint32_t fg = k.fg;
  const wm::MenuItemView* items = view_.menuItems.data() + k.v.firstItem;
  // A pull-down menu: one item a row, in a box when there is room.
  int n = k.v.itemCount;
  bool boxed = c.rows() >= n + 2;
  paint.Fill(c, fg, pal.menu);
  if (boxed) paint.Box(c, false, fg, pal.menu);
  int firstRow = c.r0 + (boxed ? 1 : 0);
  menus_[k.h] = firstRow;
  for (int i = 0; i < n; ++i) {
    const wm::MenuItemView& item = items[i];
    int row = firstRow + (int)i;
    if (item.separator) {
      for (int col = c.c0 + 1; col < c.c1 - 1; ++col) paint.Put(col, row, box::kH, fg, pal.menu);
      continue;
    }
    bool lit = i == k.v.hilite;
    bool off = item.disabled;
    uint32_t ifg = lit ? Sys(SYSCLR_MENUHILITE) : off ? pal.disabledFg : Sys(SYSCLR_MENUTEXT);
    uint32_t ibg = lit ? Sys(SYSCLR_MENUHILITEBGND) : pal.menu;
    uint8_t attr = (uint8_t)((lit ? kReverse : 0) | (off ? kDim : 0));
    std::string t = item.text, accel;
    size_t tab = t.find('\t');
    if (tab != std::string::npos) {
      accel = t.substr(tab + 1);
      t = t.substr(0, tab);
    }
    int mark = -1;
    t = StripMnemonic(t, mark);
    paint.Fill(Cells{c.c0 + 1, row, c.c1 - 1, row + 1}, ifg, ibg, attr);
    paint.Text(c.c0 + 2, row, t, c.cols() - 4, ifg, ibg, attr, mark);
    if (!accel.empty())
      paint.Text(c.c1 - 2 - (int)accel.size(), row, accel, (int)accel.size(), ifg, ibg, attr);
  }
}

void Renderer::DrawCombo(Control& k) {
  Painter& paint = k.paint;
  const Cells& c = k.c;
  Palette pal;
  uint32_t fg = k.fg;
  uint8_t dim = k.dim;
  bool focused = k.focused;
  HWND list = k.v.dropList;
  LONG sel = list ? Selection(list) : LIT_NONE;
  std::string t = sel >= 0 ? ItemText(list, sel) : std::string();
  int row = c.r0;
  paint.Fill(Cells{c.c0, row, c.c1, row + 1}, fg, pal.window, kUnderline);
  paint.Text(c.c0, row, t, c.cols() - 1, focused ? pal.hiliteFg : fg, focused ? pal.hiliteBg : pal.window,
             (uint8_t)(dim | (focused ? kReverse : kUnderline)));
  paint.Put(c.c1 - 1, row, U'▼', fg, pal.button, kReverse);
}

void Renderer::DrawChildren(Grid& grid, const Placement& p, int parent, int clipC0, int clipR0, int clipC1,
                            int clipR1) {
  // A top-level window that is no frame (a menu, a drop-down list) is drawn
  // as a control itself.
  bool topLevelItself = C(parent).hwnd == p.hwnd && !p.win->frame && !p.win->dialog;
  for (int i = topLevelItself ? parent : C(parent).firstChild; i >= 0; i = topLevelItself ? -1 : C(i).next) {
    const ControlView& v = C(i);
    HWND h = v.hwnd;
    // The cells of the control: its pixel edges, each rounded.
    const RECTL& o = v.rect;
    Cells c{p.col + p.ColOf(o.xLeft), p.row + p.RowOf(p.cy - o.yTop), p.col + p.ColOf(o.xRight),
            p.row + p.RowOf(p.cy - o.yBottom)};
    if (c.c1 <= c.c0) c.c1 = c.c0 + 1;
    if (c.r1 <= c.r0) c.r1 = c.r0 + 1;
    Cells bounds = v.frameControl && C(parent).hwnd == p.hwnd ? frameCells_ : Cells{clipC0, clipR0, clipC1, clipR1};
    Cells clip{std::max(c.c0, bounds.c0), std::max(c.r0, bounds.r0), std::min(c.c1, bounds.c1),
               std::min(c.r1, bounds.r1)};
    if (clip.c1 <= clip.c0 || clip.r1 <= clip.r0) continue;
    bool enabled = v.enabled;
    const RECTL& s = v.screen;
    Control k{grid, p, h, v, c, clip, clipR1, Painter(grid, clip.c0, clip.r0, clip.c1, clip.r1), enabled,
              enabled ? Sys(SYSCLR_WINDOWTEXT) : Sys(SYSCLR_MENUDISABLEDTEXT), (uint8_t)(enabled ? 0 : kDim), s,
              SampleAt(screen_, s.xLeft, s.yBottom, Sys(SYSCLR_DIALOGBACKGROUND)), v.text, v.style, v.focused};
    bool drawn = true;
    switch (v.kind) {
      case ViewKind::TitleBar:
      case ViewKind::SysMenu:
      case ViewKind::MinMax: DrawTitle(k); break;
      case ViewKind::Static: drawn = DrawStatic(k); break;
      case ViewKind::Button: DrawButton(k); break;
      case ViewKind::Entry: DrawEntry(k); break;
      case ViewKind::List: DrawList(k); break;
      case ViewKind::Menu: DrawMenu(k); break;
      case ViewKind::Combo: DrawCombo(k); break;
      case ViewKind::Other: drawn = false; break;
    }
    // An empty static text is no target of its own: clicks there go to the
    // dialog, as they do in pixels where nothing of it shows.
    if (drawn && !(v.kind == ViewKind::Static && k.text.empty())) {
      cellsOf_[h] = Drawn{c, &v};
      for (int r = clip.r0; r < clip.r1; ++r)
        for (int col = clip.c0; col < clip.c1; ++col) Mark(col, r, h);
    }
    if (h != p.hwnd && v.firstChild >= 0 && v.kind != ViewKind::Combo)
      DrawChildren(grid, p, i, clip.c0, clip.r0, clip.c1, clip.r1);
  }
}

bool Renderer::PointFor(int col, int row, LONG& x, LONG& y, HWND& hwnd) const {
  if (col < 0 || row < 0 || col >= cols_ || row >= rows_) return false;
  hwnd = owners_[(size_t)row * cols_ + col];
  if (!hwnd || !WinIsWindow(0, hwnd)) return false;
  auto cit = cellsOf_.find(hwnd);
  if (cit == cellsOf_.end()) {
    // A top-level window's own cell: the middle of the pixels it stands for.
    for (const Placement& p : placed_)
      if (p.hwnd == hwnd) {
        x = p.x + (LONG)((col - p.col + 0.5) * p.cellWidth);
        y = p.y + p.cy - 1 - p.MiddleOfRow(row - p.row);
        x = std::clamp<LONG>(x, p.x, p.x + p.cx - 1);
        y = std::clamp<LONG>(y, p.y, p.y + p.cy - 1);
        return true;
      }
    return false;
  }
  const Cells& c = cit->second.cells;
  const ControlView& v = *cit->second.view;
  const RECTL& s = v.screen;
  auto mit = menus_.find(hwnd);
  if (mit != menus_.end()) {
    // A menu item: the middle of its own pixels.
    int index = row - mit->second;
    if (index >= 0 && index < v.itemCount) {
      const RECTL& r = view_.menuItems[(size_t)(v.firstItem + index)].screen;
      x = (r.xLeft + r.xRight) / 2;
      y = (r.yBottom + r.yTop) / 2;
      return true;
    }
  }
  auto lit = lists_.find(hwnd);
  if (lit != lists_.end()) {
    const ListView& lv = lit->second;
    LONG count = QueryLong(hwnd, LM_QUERYITEMCOUNT);
    if (col >= lv.items.c0 && col < lv.items.c1 && row >= lv.items.r0 && row < lv.items.r1) {
      LONG index = lv.top + (row - lv.items.r0);
      RECTL r{0, 0, 0, 0};
      // The item's own pixels, brought into view in the pixel list.
      if (index < count && wm::ListItemRect(hwnd, index, r)) {
        x = (r.xLeft + r.xRight) / 2;
        y = (r.yBottom + r.yTop) / 2;
        return true;
      }
    }
    if (col == c.c1 - 1 && row > c.r0 && row < c.r1 - 1) {
      // The scroll bar: its arrows at the ends, the track between.
      const wm::ListState& st = v.list;
      LONG barBottom = st.vbar.yBottom, barTop = st.vbar.yTop;
      x = (st.vbar.xLeft + st.vbar.xRight) / 2;
      if (row == c.r0 + 1) y = (st.lineUp.yBottom + st.lineUp.yTop) / 2;
      else if (row == c.r1 - 2) y = (st.lineDown.yBottom + st.lineDown.yTop) / 2;
      else y = barTop - (LONG)((row - c.r0 - 1 + 0.5) * (barTop - barBottom) / std::max(1, c.rows() - 2));
      return true;
    }
  }
  // Elsewhere: the same place within the control's pixels.
  x = s.xLeft + (LONG)((col - c.c0 + 0.5) * (s.xRight - s.xLeft) / std::max(1, c.cols()));
  y = s.yTop - 1 - (LONG)((row - c.r0 + 0.5) * (s.yTop - s.yBottom) / std::max(1, c.rows()));
  x = std::clamp<LONG>(x, s.xLeft, s.xRight - 1);
  y = std::clamp<LONG>(y, s.yBottom, s.yTop - 1);
  return true;
}

}  // namespace vorn::tty
