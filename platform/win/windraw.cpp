// The window library's drawing helpers: borders, formatted text, filled
// rectangles and pointers, drawn through a presentation space. Rectangles are
// in window coordinates and, like every RECTL of the platform, include their
// left and bottom edges and exclude their right and top edges.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpi/gfx.h"
#include "platform/pmgpi.h"
#include "platform/pmwin.h"
#include "platform/win/pointer.h"

using vorn::gpi::PresentationSpace;

namespace {

// A rectangle moved from window to target coordinates.
RECTL ToTarget(const PresentationSpace& ps, const RECTL& r) { return vorn::gpi::Shift(r, ps.orgX, ps.orgY); }

// CLR_DEFAULT as a background means the window colour.
uint32_t BackRgb(LONG color) { return vorn::gpi::Rgb(color == CLR_DEFAULT ? SYSCLR_WINDOW : color); }

// Which edge of a border of widths cx, cy a pixel of the border belongs to:
// the nearest one, distances scaled by the widths so that the corners are cut
// diagonally. On the diagonal itself the top or bottom edge wins.
enum Edge { LEFT, RIGHT, BOTTOM, TOP };
Edge NearestEdge(LONG dl, LONG dr, LONG db, LONG dt, LONG cx, LONG cy) {
  LONG dx = std::min(dl, dr), dy = std::min(db, dt);
  bool horizontal = cx == 0 || (cy > 0 && (int64_t)dy * cx <= (int64_t)dx * cy);
  if (horizontal) return db <= dt ? BOTTOM : TOP;
  return dl <= dr ? LEFT : RIGHT;
}

void DrawFrame(vorn::gpi::Surface& s, const RECTL& r, LONG cx, LONG cy, uint32_t topLeft, uint32_t bottomRight,
               const RECTL& clip) {
  RECTL c = vorn::gpi::Intersect(vorn::gpi::Intersect(r, clip), RECTL{0, 0, s.cx, s.cy});
  for (LONG y = c.yBottom; y < c.yTop; y++) {
    LONG db = y - r.yBottom, dt = r.yTop - 1 - y;
    bool band = db < cy || dt < cy;
    uint32_t* row = s.Row(y);
    for (LONG x = c.xLeft; x < c.xRight; x++) {
      LONG dl = x - r.xLeft, dr = r.xRight - 1 - x;
      if (!band && dl >= cx && dr >= cx) {  // jump over the interior
        x = std::max(x, r.xRight - cx - 1);
        continue;
      }
      Edge e = NearestEdge(dl, dr, db, dt, cx, cy);
      row[x] = (e == LEFT || e == TOP) ? topLeft : bottomRight;
    }
  }
}

}  // namespace

// DB_STANDARD draws the frame in clrFore. DB_DEPRESSED draws the top and left
// edges in clrFore and the bottom and right edges in clrBack (sunken when the
// foreground is the darker one), DB_RAISED the other way round. cx is the width
// of the left and right edges, cy the height of the bottom and top edges.
// DB_INTERIOR also fills the inside with clrBack. A flag word with none of the
// three styles draws a standard frame.
BOOL WinDrawBorder(HPS hps, PRECTL prclWnd, LONG cx, LONG cy, LONG clrFore, LONG clrBack, ULONG flCmd) {
  PresentationSpace* ps = vorn::gpi::FromHPS(hps);
  if (!ps || !prclWnd) return FALSE;
  if (!ps->target) return TRUE;
  RECTL r = ToTarget(*ps, *prclWnd);
  if (vorn::base::IsEmpty(r)) return TRUE;
  cx = std::clamp<LONG>(cx, 0, r.xRight - r.xLeft);
  cy = std::clamp<LONG>(cy, 0, r.yTop - r.yBottom);
  uint32_t fore = vorn::gpi::Rgb(clrFore), back = BackRgb(clrBack);
  uint32_t topLeft = fore, bottomRight = fore;
  if (flCmd & DB_DEPRESSED)
    bottomRight = back;
  else if (flCmd & DB_RAISED)
    topLeft = back;
  if (flCmd & DB_INTERIOR)
    vorn::gpi::FillRect(*ps->target, RECTL{r.xLeft + cx, r.yBottom + cy, r.xRight - cx, r.yTop - cy}, back, ps->clip);
  if (cx > 0 || cy > 0) DrawFrame(*ps->target, r, cx, cy, topLeft, bottomRight, ps->clip);
  return TRUE;
}

// CLR_DEFAULT (and CLR_BACKGROUND) fill with the window colour.
BOOL WinFillRect(HPS hps, PRECTL prcl, LONG lColor) {
  PresentationSpace* ps = vorn::gpi::FromHPS(hps);
  if (!ps || !prcl) return FALSE;
  if (ps->target) vorn::gpi::FillRect(*ps->target, ToTarget(*ps, *prcl), BackRgb(lColor), ps->clip);
  return TRUE;
}

// ---------------------------------------------------------------- text
namespace {

// The text as drawn: mnemonic markers removed, each character remembering
// where it came from in the caller's text.
struct Shown {
  std::string chars;
  std::vector<int> source;  // one per char, plus the length of the source text
  std::vector<bool> underline;
};

// With DT_MNEMONIC a '~' underlines the character behind it and is not drawn;
// "~~" shows one '~'; a '~' at the very end is dropped.
Shown ShowText(const char* text, int len, bool mnemonic) {
  Shown s;
  for (int i = 0; i < len; i++) {
    bool mark = false;
    if (mnemonic && text[i] == '~') {
      if (i + 1 >= len) break;
      if (text[i + 1] != '~') mark = true;
      i++;
    }
    s.chars.push_back(text[i]);
    s.source.push_back(mark ? i - 1 : i);
    s.underline.push_back(mark);
  }
  s.source.push_back(len);
  return s;
}

struct Line {
  int begin, end;  // shown characters drawn, trailing blanks excluded
  int next;        // where the next line starts
  int width;
  LONG x = 0;      // left edge after alignment
};

// Breaks the shown text into lines no wider than maxWidth: at blanks where it
// can, inside a word that is wider than a line by itself, and always at a line
// feed, a carriage return or the pair CR LF. Without wrapping the text is one
// line, ending at the first line break.
std::vector<Line> BreakLines(const Shown& s, const std::vector<int>& adv, int maxWidth, bool wrap) {
  std::vector<Line> lines;
  const int n = (int)s.chars.size();
  int start = 0;
  while (start < n || lines.empty()) {
    int i = start, width = 0, breakAt = -1;
    Line line{start, n, n, 0, 0};
    for (; i < n; i++) {
      char c = s.chars[i];
      if (c == '\n' || c == '\r') {
        line.end = i;
        line.next = i + 1 + (c == '\r' && i + 1 < n && s.chars[i + 1] == '\n');
        break;
      }
      if (wrap && c != ' ' && width + adv[i] > maxWidth && i > start) {
        if (breakAt > start) {
          line.end = breakAt;
          line.next = breakAt;
        } else {
          line.end = line.next = i;
        }
        while (line.next < n && s.chars[line.next] == ' ') line.next++;
        break;
      }
      if (c == ' ' && i > start && s.chars[i - 1] != ' ') breakAt = i;
      width += adv[i];
    }
    while (line.end > line.begin && s.chars[line.end - 1] == ' ') line.end--;
    for (int k = line.begin; k < line.end; k++) line.width += adv[k];
    lines.push_back(line);
    if (!wrap || line.next >= n) break;
    start = line.next;
  }
  return lines;
}

}  // namespace

namespace {

// Where the lines of a text go in its rectangle (window coordinates).
struct Layout {
  Shown shown;
  std::vector<Line> lines;  // at least one
  LONG top;                 // the top edge of the first line
  int lineHeight, ascent;
};

Layout LayOut(int points, const char* text, int len, const RECTL& r, ULONG flCmd) {
  Layout lay{ShowText(text, len, flCmd & DT_MNEMONIC), {}, r.yTop, 0, 0};
  std::vector<int> adv(lay.shown.chars.size());
  for (size_t i = 0; i < adv.size(); i++) adv[i] = vorn::gpi::TextWidth(points, &lay.shown.chars[i], 1);
  const bool wrap = flCmd & DT_WORDBREAK;
  lay.lines = BreakLines(lay.shown, adv, (int)(r.xRight - r.xLeft), wrap);
  vorn::gpi::FontMetrics m = vorn::gpi::Metrics(points);
  lay.lineHeight = m.height;
  lay.ascent = m.ascent;
  if (wrap) {
    size_t fit = (size_t)std::max<LONG>(1, (r.yTop - r.yBottom) / lay.lineHeight);
    if (lay.lines.size() > fit) lay.lines.resize(fit);
  }
  const LONG block = lay.lineHeight * (LONG)lay.lines.size();
  if (flCmd & DT_BOTTOM)
    lay.top = r.yBottom + block;
  else if (flCmd & DT_VCENTER)
    lay.top = r.yBottom + (r.yTop - r.yBottom - block) / 2 + block;
  for (Line& l : lay.lines) {
    if (flCmd & DT_RIGHT)
      l.x = r.xRight - l.width;
    else if (flCmd & DT_CENTER)
      l.x = r.xLeft + (r.xRight - r.xLeft - l.width) / 2;
    else
      l.x = r.xLeft;
  }
  return lay;
}

// Draws the laid-out lines, a character at a time so that a mnemonic's (or,
// with DT_UNDERSCORE, every character's) underline spans exactly its glyph's
// advance, two rows below the baseline.
void DrawLines(PresentationSpace& ps, const Layout& lay, const RECTL& clip, uint32_t fore, ULONG flCmd) {
  const bool halftone = flCmd & DT_HALFTONE;
  for (size_t i = 0; i < lay.lines.size(); i++) {
    const Line& l = lay.lines[i];
    int baseline = (int)(lay.top - (LONG)i * lay.lineHeight - lay.ascent + ps.orgY);
    int pen = (int)(l.x + ps.orgX);
    for (int k = l.begin; k < l.end; k++) {
      int next = vorn::gpi::DrawTextAt(*ps.target, ps.fontPoints, pen, baseline, &lay.shown.chars[k], 1, fore, clip,
                                       halftone);
      if (lay.shown.underline[k] || (flCmd & DT_UNDERSCORE)) {
        RECTL bar{pen, baseline - 2, std::max(next, pen + 1), baseline - 1};
        vorn::gpi::BlendRect(*ps.target, bar, fore, halftone ? 128 : 256, clip);
      }
      pen = next;
    }
  }
}

}  // namespace

// Draws text in a rectangle: one line, or with DT_WORDBREAK as many whole
// lines as fit (at least one), aligned by DT_LEFT/DT_CENTER/DT_RIGHT and
// DT_TOP/DT_VCENTER/DT_BOTTOM. DT_MNEMONIC underlines the character behind a
// '~'; DT_HALFTONE greys the text; DT_ERASERECT fills the rectangle with
// clrBack first; DT_QUERYEXTENT draws nothing and sets *prcl to the extent
// of the lines. cchText -1 means the text ends at its zero byte. CLR_DEFAULT
// is SYSCLR_WINDOWTEXT for the text and SYSCLR_WINDOW for the background.
// Returns the number of characters of the text that were laid out: those of
// the lines drawn and the blanks and line break behind the last of them; 0 for
// a bad handle.
LONG WinDrawText(HPS hps, LONG cchText, PCCH lpchText, PRECTL prcl, LONG clrFore, LONG clrBack, ULONG flCmd) {
  PresentationSpace* ps = vorn::gpi::FromHPS(hps);
  if (!ps || !prcl) return 0;
  int len = !lpchText ? 0 : cchText < 0 ? (int)std::strlen(lpchText) : (int)cchText;
  const RECTL r = vorn::gpi::Shift(*prcl, 0, 0);
  Layout lay = LayOut(ps->fontPoints, lpchText, len, r, flCmd);
  LONG laidOut = lay.shown.source[lay.lines.back().next];
  if (flCmd & DT_QUERYEXTENT) {
    LONG left = lay.lines[0].x, right = left + lay.lines[0].width;
    for (const Line& l : lay.lines) left = std::min(left, l.x), right = std::max(right, l.x + l.width);
    *prcl = RECTL{left, lay.top - lay.lineHeight * (LONG)lay.lines.size(), right, lay.top};
    return laidOut;
  }
  if (!ps->target) return laidOut;
  if (flCmd & DT_ERASERECT) vorn::gpi::FillRect(*ps->target, ToTarget(*ps, r), BackRgb(clrBack), ps->clip);
  const uint32_t fore = vorn::gpi::Rgb(clrFore == CLR_DEFAULT ? SYSCLR_WINDOWTEXT : clrFore);
  DrawLines(*ps, lay, vorn::gpi::Intersect(ToTarget(*ps, r), ps->clip), fore, flCmd);
  return laidOut;
}

// ---------------------------------------------------------------- pointers
// Draws the pointer's image with its lower left corner at (x, y) of the window;
// DP_HALFTONED blends it at half strength, DP_MINI draws it at half size.
BOOL WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG fs) {
  PresentationSpace* ps = vorn::gpi::FromHPS(hps);
  const vorn::gpi::Image* img = vorn::wm::PointerImage(hptr);
  if (!ps || !img) return FALSE;
  if (!ps->target) return TRUE;
  bool halftone = fs & DP_HALFTONED;
  if (!(fs & DP_MINI)) {
    vorn::gpi::DrawImage(*ps->target, vorn::gpi::Shift(x, ps->orgX), vorn::gpi::Shift(y, ps->orgY), *img, ps->clip,
                         halftone);
    return TRUE;
  }
  vorn::gpi::Image mini;
  mini.cx = std::max(1, img->cx / 2);
  mini.cy = std::max(1, img->cy / 2);
  mini.rgba.resize((size_t)mini.cx * mini.cy);
  for (int row = 0; row < mini.cy; row++)
    for (int col = 0; col < mini.cx; col++) {
      uint32_t a = 0, rr = 0, g = 0, b = 0, n = 0;
      for (int dy = 0; dy < 2; dy++)
        for (int dx = 0; dx < 2; dx++) {
          int sx = std::min(img->cx - 1, col * 2 + dx), sy = std::min(img->cy - 1, row * 2 + dy);
          uint32_t p = img->rgba[(size_t)sy * img->cx + sx], pa = p >> 24;
          a += pa, rr += ((p >> 16) & 0xFF) * pa, g += ((p >> 8) & 0xFF) * pa, b += (p & 0xFF) * pa, n++;
        }
      uint32_t out = 0;
      if (a > 0) out = ((a / n) << 24) | ((rr / a) << 16) | ((g / a) << 8) | (b / a);
      mini.rgba[(size_t)row * mini.cx + col] = out;
    }
  vorn::gpi::DrawImage(*ps->target, vorn::gpi::Shift(x, ps->orgX), vorn::gpi::Shift(y, ps->orgY), mini, ps->clip,
                       halftone);
  return TRUE;
}
