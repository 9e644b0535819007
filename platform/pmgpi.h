// Drawing: colours, current position, lines, boxes and text in a presentation space.
#pragma once

#include "platform/os2def.h"

// Colour indices.
#define CLR_ERROR (-255L)
#define CLR_FALSE (-5L)
#define CLR_TRUE (-4L)
// PresentationSpace starts both its colours at a literal -3, so this value and those initialisers
// must change together.
#define CLR_DEFAULT (-3L)
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L
#define CLR_DARKGRAY 8L
#define CLR_DARKBLUE 9L
#define CLR_DARKRED 10L
#define CLR_DARKPINK 11L
#define CLR_DARKGREEN 12L
#define CLR_DARKCYAN 13L
#define CLR_BROWN 14L
// The highest colour index: Rgb takes larger values as 0xRRGGBB, so 15 is this index while 16 is
// the RGB colour 0x000010.
#define CLR_PALEGRAY 15L

// System colours.
#define SYSCLR_SHADOWHILITEBGND (-50L)
#define SYSCLR_SHADOWHILITEFGND (-49L)
#define SYSCLR_SHADOWTEXT (-48L)
#define SYSCLR_ENTRYFIELD (-47L)
#define SYSCLR_MENUDISABLEDTEXT (-46L)
#define SYSCLR_MENUHILITE (-45L)
#define SYSCLR_MENUHILITEBGND (-44L)
#define SYSCLR_INACTIVETITLETEXTBGND (-43L)
#define SYSCLR_ACTIVETITLETEXTBGND_OLD (-42L)
#define SYSCLR_PAGEBACKGROUND (-41L)
#define SYSCLR_FIELDBACKGROUND (-40L)
#define SYSCLR_BUTTONLIGHT (-39L)
#define SYSCLR_BUTTONMIDDLE (-38L)
#define SYSCLR_BUTTONDARK (-37L)
#define SYSCLR_BUTTONDEFAULT (-36L)
#define SYSCLR_TITLEBOTTOM (-35L)
#define SYSCLR_DIALOGBACKGROUND (-34L)
#define SYSCLR_ICONTEXT (-33L)
#define SYSCLR_ACTIVETITLETEXT (-32L)
#define SYSCLR_INACTIVETITLETEXT (-31L)
#define SYSCLR_ACTIVETITLETEXTBGND (-30L)
#define SYSCLR_HELPHILITE (-29L)
#define SYSCLR_HELPTEXT (-28L)
#define SYSCLR_HELPBACKGROUND (-27L)
#define SYSCLR_SHADOW (-26L)
#define SYSCLR_HILITEFOREGROUND (-25L)
#define SYSCLR_HILITEBACKGROUND (-24L)
#define SYSCLR_INACTIVEBORDER (-23L)
#define SYSCLR_ACTIVEBORDER (-22L)
#define SYSCLR_APPWORKSPACE (-21L)
#define SYSCLR_WINDOWSTATICTEXT (-20L)
#define SYSCLR_WINDOWFRAME (-19L)
#define SYSCLR_WINDOWTEXT (-18L)
#define SYSCLR_MENUTEXT (-17L)
#define SYSCLR_TITLETEXT (-16L)
#define SYSCLR_WINDOW (-15L)
#define SYSCLR_MENU (-14L)
#define SYSCLR_INACTIVETITLE (-13L)
#define SYSCLR_ACTIVETITLE (-12L)
#define SYSCLR_BACKGROUND (-11L)

// GpiBox control flags.
#define DRO_FILL 1L
#define DRO_OUTLINE 2L
// Equals DRO_FILL | DRO_OUTLINE, but GpiBox compares whole values, not bits, so a control value
// with an extra bit set is refused.
#define DRO_OUTLINEFILL 3L

#define GPI_ERROR 0L
// Also returned when the space has no target surface and nothing is drawn.
#define GPI_OK 1L

// Stores the value unchecked; Rgb resolves it only when something is drawn.
BOOL GpiSetColor(HPS hps, LONG lColor);
LONG GpiQueryColor(HPS hps);
BOOL GpiSetBackColor(HPS hps, LONG lColor);
// The point is kept in window coordinates; the drawing calls add the window's origin themselves.
BOOL GpiSetCurrentPosition(HPS hps, PPOINTL pptlPoint);
BOOL GpiQueryCurrentPosition(HPS hps, PPOINTL pptlPoint);
// Draws from the current position to the point, both ends included; the point
// becomes the current position.
LONG GpiLine(HPS hps, PPOINTL pptlEndPoint);
// A box with corners at the current position and at the point, both inclusive.
LONG GpiBox(HPS hps, LONG lControl, PPOINTL pptlPoint, LONG lHRound, LONG lVRound);
// The position moves even without a target surface: text 35 pixels wide drawn at x = 10 leaves it
// at x = 45, same y. A zero count, for which pchString may be null, still moves it to the point.
LONG GpiCharStringAt(HPS hps, PPOINTL pptlPoint, LONG lCount, PCCH pchString);

// GpiQueryFontMetrics fills this by position and copies a byte prefix, so the field order must
// stay ascent, descent, height, average width.
typedef struct _FONTMETRICS_LITE {
  LONG lMaxAscender;
  LONG lMaxDescender;
  LONG lMaxBaselineExt;   // line height
  LONG lAveCharWidth;
} FONTMETRICS;
// A length of 8 fills just the first two fields; 0 succeeds and writes nothing, and a negative
// length returns FALSE.
BOOL GpiQueryFontMetrics(HPS hps, LONG lMetricsLength, FONTMETRICS* pfmMetrics);
