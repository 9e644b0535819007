// The wizard's own painting: outer border, sunken panel, the groove and the
// green progress bar in it. Coordinates are pixels of the wizard window,
// origin at its lower left, y upward.
#include <cstdint>

#include "platform/pmgpi.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "wizard/wizard.h"

SWP WizardPosition = {};
LONG SizeBorderWidth = 0;
LONG SizeBorderHeight = 0;
LONG TitleBarHeight = 0;
POINTL PanelCorners[2] = {{0, 0}, {0, 0}};
BOOL WizardMinimised = FALSE;

#define PANEL_BORDER 6

// Reads the border sizes and computes the panel's corners from the window
// size stored at creation.
void SetUpPainting(void) {
  SizeBorderWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  SizeBorderHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  TitleBarHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  PanelCorners[0].x = SizeBorderWidth;
  PanelCorners[0].y = SizeBorderHeight;
  PanelCorners[1].x = WizardPosition.cx - SizeBorderWidth;
  PanelCorners[1].y = WizardPosition.cy - TitleBarHeight;
}

static void DrawLine(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1) {
  POINTL start = {x0, y0};
  POINTL end = {x1, y1};
  GpiSetCurrentPosition(hps, &start);
  GpiLine(hps, &end);
}

static void FillBox(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1, LONG colour) {
  POINTL start = {x0, y0};
  POINTL corner = {x1, y1};
  GpiSetCurrentPosition(hps, &start);
  GpiSetColor(hps, colour);
  GpiBox(hps, DRO_FILL, &corner, 0, 0);
}

// Draws the outer border, the panel's sunken border and fill, and the
// groove's two white lines at H / 7 and H / 7 - 1 and two dark grey lines at
// H / 5 + 1 and H / 5 + 2, between A.x + 6 and B.x - 7.
void PaintWizard(HPS hps, int lowerLeft, int upperRight, LONG panelColour) {
  LONG width = WizardPosition.cx;
  LONG height = WizardPosition.cy;
  POINTL a = PanelCorners[lowerLeft & 1];
  POINTL b = PanelCorners[upperRight & 1];

  RECTL outer = {0, 0, width, height};
  WinDrawBorder(hps, &outer, SizeBorderWidth, SizeBorderWidth, SYSCLR_ACTIVETITLETEXTBGND,
                SYSCLR_ACTIVETITLETEXTBGND, DB_STANDARD);
  RECTL panel = {a.x, a.y - 1, b.x, b.y};
  WinDrawBorder(hps, &panel, PANEL_BORDER, PANEL_BORDER, CLR_DARKGRAY, CLR_WHITE, DB_DEPRESSED);
  FillBox(hps, a.x + 6, a.y + 5, b.x - 7, b.y - 7, panelColour);

  LONG left = a.x + 6;
  LONG right = b.x - 7;
  GpiSetColor(hps, CLR_WHITE);
  DrawLine(hps, left, height / 7, right, height / 7);
  DrawLine(hps, left, height / 7 - 1, right, height / 7 - 1);
  GpiSetColor(hps, CLR_DARKGRAY);
  DrawLine(hps, left, height / 5 + 2, right, height / 5 + 2);
  DrawLine(hps, left, height / 5 + 1, right, height / 5 + 1);
}

// Draws the bar for value out of maximum (a value above the maximum counts
// as the maximum) from the panel's inner edge to
// R = (W - (2 * border + 11)) * V / M + border + 6, between H / 7 + 1 and
// H / 5. The bar is drawn over what is there and never erased. A maximum
// of 0 or less draws nothing.
void DrawProgressBar(LONG value, LONG maximum) {
  if (maximum <= 0) return;
  if (value > maximum) value = maximum;
  if (value < 0) value = 0;
  HPS hps = WinGetPS(WizardWindow);
  if (!hps) return;
  WinQueryWindowPos(WizardWindow, &WizardPosition);
  LONG width = WizardPosition.cx;
  LONG height = WizardPosition.cy;
  int64_t span = (int64_t)width - (2 * (int64_t)SizeBorderWidth + 11);
  LONG right = (LONG)(span * value / maximum) + SizeBorderWidth + 6;
  FillBox(hps, SizeBorderWidth + 6, height / 7 + 1, right, height / 5, CLR_GREEN);
  WinReleasePS(hps);
}

// WM_PAINT: the whole design on every paint, unless the wizard is
// minimised, when the default dialog procedure paints.
MRESULT PaintWizardWindow(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (WizardMinimised) return WinDefDlgProc(hwnd, msg, mp1, mp2);
  RECTL update;
  HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &update);
  WinQueryWindowPos(hwnd, &WizardPosition);
  PaintWizard(hps, 0, 1, SYSCLR_DIALOGBACKGROUND);
  WinEndPaint(hps);
  return 0;
}

// WM_MINMAXFRAME: mp1 points to the frame's new position; the minimised flag
// follows its SWP_MINIMIZE bit. Not passed on.
MRESULT NoteMinMaxFrame(MPARAM mp1) {
  const SWP* position = (const SWP*)PVOIDFROMMP(mp1);
  WizardMinimised = (position && (position->fl & SWP_MINIMIZE)) ? TRUE : FALSE;
  return 0;
}
