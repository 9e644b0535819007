// Renders a sample sheet of text, borders, buttons and icons and checks that
// it survives a PNG round trip. With VORN_GFX_SAMPLE set, the sheet is also
// written to that path, for a person to look at.
#include <cstdlib>
#include <cstring>

#include "gfx_fixture.h"

namespace {

// Paints from the outside in and puts the label last, as the fill of the face would cover it. The
// default frame takes its pixel from inside r, so both kinds of button fill the same rectangle:
// for x 10 to 90 a default button has its raised border at 11 to 89 and its face at 13 to 87.
void Button(HPS hps, RECTL r, const char* text, bool isDefault, bool disabled) {
  RECTL inner = r;
  if (isDefault) {
    WinDrawBorder(hps, &r, 1, 1, SYSCLR_BUTTONDEFAULT, SYSCLR_BUTTONDEFAULT, DB_STANDARD);
    inner = RECTL{r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1};
  }
  WinDrawBorder(hps, &inner, 2, 2, SYSCLR_BUTTONDARK, SYSCLR_BUTTONLIGHT, DB_RAISED | DB_INTERIOR);
  RECTL face{inner.xLeft + 2, inner.yBottom + 2, inner.xRight - 2, inner.yTop - 2};
  WinFillRect(hps, &face, SYSCLR_BUTTONMIDDLE);
  WinDrawText(hps, -1, text, &inner, SYSCLR_WINDOWTEXT, 0,
              DT_CENTER | DT_VCENTER | DT_MNEMONIC | (disabled ? DT_HALFTONE : 0));
}

void DrawSheet(HPS hps, int w, int h) {
  RECTL all{0, 0, w, h};
  WinFillRect(hps, &all, SYSCLR_DIALOGBACKGROUND);
  RECTL title{0, h - 22, w, h};
  WinFillRect(hps, &title, SYSCLR_ACTIVETITLE);
  WinDrawText(hps, -1, "Vorn Installer - Sample", &title, SYSCLR_TITLETEXT, 0, DT_CENTER | DT_VCENTER);
  RECTL text{10, 150, 300, h - 30};
  WinDrawText(hps, -1,
              "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. "
              "\x84\x94\x81 \x8E\x99\x9A \xE1 \x82\x8A\x85 \xA0\xA1\xA2\xA3 \x9C 0123456789 (a|b) [c] {d} #$%&*+-/=?@",
              &text, SYSCLR_WINDOWSTATICTEXT, 0, DT_LEFT | DT_TOP | DT_WORDBREAK);
  RECTL entry{10, 118, 300, 140};
  WinDrawBorder(hps, &entry, 1, 1, SYSCLR_BUTTONDARK, SYSCLR_BUTTONLIGHT, DB_DEPRESSED);
  RECTL field{11, 119, 299, 139};
  WinFillRect(hps, &field, SYSCLR_ENTRYFIELD);
  RECTL fieldText{14, 119, 299, 139};
  WinDrawText(hps, -1, "C:\\VORN\\HELLO", &fieldText, SYSCLR_WINDOWTEXT, 0, DT_LEFT | DT_VCENTER);
  Button(hps, RECTL{10, 80, 90, 108}, "~Next >", true, false);
  Button(hps, RECTL{100, 80, 180, 108}, "< ~Previous", false, true);
  Button(hps, RECTL{190, 80, 270, 108}, "Cancel", false, false);
  RECTL panel{10, 10, 300, 70};
  WinDrawBorder(hps, &panel, 6, 6, CLR_DARKGRAY, CLR_WHITE, DB_DEPRESSED);
  GpiSetColor(hps, CLR_GREEN);
  POINTL a{16, 30}, b{180, 50};
  GpiSetCurrentPosition(hps, &a);
  GpiBox(hps, DRO_FILL, &b, 0, 0);
  LONG icons[] = {SPTR_ICONWARNING, SPTR_ICONERROR, SPTR_ICONINFORMATION, SPTR_ICONQUESTION, SPTR_APPICON,
                  SPTR_ARROW, SPTR_TEXT, SPTR_WAIT};
  for (int i = 0; i < 8; i++) WinDrawPointer(hps, 320 + (i % 4) * 40, 150 - (i / 4) * 40, WinQuerySysPointer(HWND_DESKTOP, icons[i], FALSE), DP_NORMAL);
  WinDrawPointer(hps, 320, 40, WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONWARNING, FALSE), DP_HALFTONED);
  WinDrawPointer(hps, 360, 40, WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONWARNING, FALSE), DP_MINI);
  for (int pts : {8, 10, 12}) {
    POINTL at{320, 200 + (pts - 8) * 10};
    GpiSetColor(hps, CLR_BLACK);
    vorn::gpi::PresentationSpace* ps = vorn::gpi::FromHPS(hps);
    ps->fontPoints = pts;
    GpiCharStringAt(hps, &at, 14, "Helv sample Ag");
    ps->fontPoints = 8;
  }
}

TEST(GfxSample, SheetRoundTripsThroughPng) {
  const int w = 480, h = 280;
  gpitest::Canvas c(w, h);
  DrawSheet(c.hps, w, h);
  gpitest::TempDir dir;
  std::string file = dir.path + "/sheet.png";
  ASSERT_TRUE(vorn::gpi::WritePng(c.surface, file));
  vorn::gpi::Surface back;
  ASSERT_TRUE(vorn::gpi::ReadPng(file, back));
  EXPECT_EQ(back.cx, w);
  EXPECT_EQ(back.cy, h);
  EXPECT_TRUE(back.px == c.surface.px);
  if (const char* out = std::getenv("VORN_GFX_SAMPLE")) vorn::gpi::WritePng(c.surface, out);
}

}  // namespace
