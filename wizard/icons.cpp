// The two pointer resources: 32 x 32 colour icons in the desktop's 16-colour
// look. 100 is the application: a setup carton with a diskette in front;
// 116 is a folder with a computer, the place the product goes to.
// '.' is transparent.
#include "platform/pmwin.h"
#include "wizard/wizard.h"

// Both images share this table, and a row character other than '.' must have an entry here. Case
// matters: 'y' is light yellow but 'Y' is folder yellow, and 'b', 'g' and their capitals differ
// likewise. Values are red, green, blue from the high byte down, so 0x0000A0 is a blue.
static const ICONCOLOR IconPalette[] = {
    {'k', 0x000000},  // black outline
    {'w', 0xFFFFFF},  // white
    {'g', 0xC0C0C0},  // pale grey
    {'d', 0x808080},  // dark grey
    {'y', 0xFFFF80},  // light yellow
    {'Y', 0xE0C040},  // folder yellow, tape
    {'o', 0xD8B070},  // carton
    {'B', 0x906030},  // carton shade
    {'b', 0x0000A0},  // disk blue
    {'t', 0x008080},  // screen
    {'c', 0x00FFFF},  // screen glare
    {'G', 0x00FF00},  // power light
};

// Two rows stand on each source line, left then right, top of the picture first; 16 lines make 32
// rows of 32 characters. The tape is columns 10 to 12 of rows 13 to 27. The diskette covers
// columns 14 to 29 from row 17 down, and reaches below the carton, whose bottom edge is row 28.
static const char* const SetupCartonRows[] = {
    "................................", "................................",
    ".......k........................", "......kok.......................",
    ".....koook......................", "...kkoooook.....................",
    "..kooooooookkkkkkkkkkkkkkkkk....", ".kooooooookyyyyyyyyyyyyyyykkk...",
    "koooooookkyyyyyyyyyyyyyykkykk...", ".koooookyyyyyyyyyyyyyyykyyykyk..",
    "..kookkyyyyyyyyyyyyyykkyyyykyyk.", "..kokyyyyyyyyyyyyyyykyyyyyykyk..",
    "...kkkkkkkkkkkkkkkkkyyyyyyykk...", "...kooooooYYYooooookkyyyyykk....",
    "...kooooooYYYooooookkyyykkBk....", "...kooooooYYYooooookBkykBBBk....",
    "...kooooooYYYooooookBBkBBBBk....", "...kooooooYYYokkkkkkkkkkkkkkk...",
    "...kooooooYYYokbbkgggggbbgkbbk..", "...kooooooYYYokbbkgggggbbgkbbk..",
    "...kooooooYYYokbbkgggggbbgkbbk..", "...kooooooYYYokbbkgggggbbgkbbk..",
    "...kooooooYYYokbbkkkkkkkkkkbbk..", "...kooooooYYYokbbbbbbbbbbbbbbk..",
    "...kooooooYYYokbbbbbbbbbbbbbbk..", "...kooooooYYYokbbkkkkkkkkkkbbk..",
    "...kooooooYYYokbbkwwwwwwwwkbbk..", "...kooooooYYYokbbkwddddddwkbbk..",
    "...kkkkkkkkkkkkbbkwwwwwwwwkbbk..", "..............kbbkwddddddwkbbk..",
    "..............kbbkwwwwwwwwkbbk..", "..............kkkkkkkkkkkkkkkk..",
};

// The same layout as the carton's rows. The picture leaves rows 0 to 5 and 30 to 31 transparent.
// The screen's glare is the 'c' run in rows 13 and 14, and the power light is the single 'G' in
// row 21, column 25. An edit must keep each row at 32 characters.
static const char* const FolderComputerRows[] = {
    "................................", "................................",
    "................................", "................................",
    "................................", "................................",
    ".kkkkkkkkkk.....................", ".kyyyyyyyyyk....................",
    ".kyyyyyyyyyykkkkkkkkkkkkkkkkk...", ".kyyyyyyyyyyyyyyyyyyyyyyyyyyk...",
    ".kyyyyyyyyyykkkkkkkkkkkkkkkkk...", ".kyyyyyyyyyykgggggggggggggggk...",
    ".kkkkkkkkkkkkgdddddddddddddgkk..", ".kwwwwwwwwwwkgdcccttttttttdgkk..",
    ".kYYYYYYYYYYkgdcctttttttttdgkk..", ".kYYYYYYYYYYkgdtttttttttttdgkk..",
    ".kYYYYYYYYYYkgdtttttttttttdgk...", ".kYYYYYYYYYYkgdtttttttttttdgk...",
    ".kYYYYYYYYYYkgdtttttttttttdgk...", ".kYYYYYYYYYYkgdtttttttttttdgk...",
    ".kYYYYYYYYYYkgdddddddddddddgk...", ".kYYYYYYYYYYkggggggggggggGggk...",
    ".kYYYYYYYYYYkgggggggggggggggk...", ".kYYYYYYYYYYkkkkkkkkkkkkkkkkk...",
    ".kYYYYYYYYYYYYYYYYkkkkkYYYYkk...", ".kYYYYYYYYYYYYYYYYkkkkkYYYYkk...",
    ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.", "..........kgdgdgdgdgdgdgdgdgdgk.",
    "..........kgggggggggggggggggggk.", "..........kkkkkkkkkkkkkkkkkkkkk.",
    "................................", "................................",
};

// Holds pointers to the tables above, not copies. The colour count is taken from the array, 12
// now, so a new palette entry is counted in both images without further change. A const object is
// local to its file in C++ unless declared extern first, so the include of wizard.h must stay.
const POINTERIMAGE ApplicationIconImage = {32, 32, SetupCartonRows, IconPalette,
                                           sizeof IconPalette / sizeof IconPalette[0]};
const POINTERIMAGE SecondIconImage = {32, 32, FolderComputerRows, IconPalette,
                                      sizeof IconPalette / sizeof IconPalette[0]};
