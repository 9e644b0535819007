// A package as the installer's --check, --info and --list and vorn-pack's
// verify and list show it: the integrity check in words, the package's texts
// and its file table. Both programs print through these calls, so that their
// lines are the same to the byte. Written with the C library's calls alone:
// the installer program carries them within its size budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// CP850 text as a terminal is shown it, zero-ended in `out` (at least
// 4 * length + 1 bytes): UTF-8, with each control character (0x00 to 0x1F
// and 0x7F) written as \xHH, so that a package cannot send escape sequences
// to the terminal. Returns the columns it takes: one a character, four a
// control character.
size_t ShowCp850(const char* text, size_t length, char* out);
// The same, written to `out`.
void PutCp850(FILE* out, const char* text, size_t length);

// A time stamp in ISO 8601 UTC form ("2024-05-01T12:00:00Z"), or its
// number of seconds when the C library cannot break it down.
void FormatIsoTime(int64_t seconds, char out[32]);

// The integrity check of a file that passed it, in words:
// "intact (CRC 0x1ACE over 999588 bytes)".
void DescribeIntact(char* text, size_t size, uint16_t crc, uint64_t covered);
// The integrity check of a file that failed it, in words: "damaged: " and
// why. `trailer` is the file's last TRAILER_SIZE bytes, or null when the file
// is shorter or they could not be read; `computed` is the CRC the check
// found. Names a file too short for the trailer, one without the trailer's
// signature, and a stored length or CRC that differs from the file (both when
// both do); when both agree, the file changed while it was read.
void DescribeDamage(char* text, size_t size, uint64_t fileSize, const uint8_t* trailer, uint16_t computed);

// The package's texts, a line each: "title: ", "intro: ", "licence: N bytes"
// and "default dir: ". Title, introduction and default directory are CP850
// (`introLength` bytes of the introduction), null when the package has none;
// `licenceLength` is -1 when it has no licence. A missing one is "(none)".
void PrintPackageTexts(FILE* out, const char* title, const char* intro, size_t introLength,
                       int64_t licenceLength, const char* defaultDir);

// The file table's columns. Name, kind and title are CP850, shown as
// ShowCp850 shows them; the others ASCII. The sizes are aligned right, the
// other columns left, each as wide as its widest cell.
enum {
  LISTING_NAME,
  LISTING_KIND,
  LISTING_TITLE,
  LISTING_STAMP,
  LISTING_STORED,
  LISTING_DECODED,
  LISTING_COLUMNS
};
struct ListingRow {
  const char* cell[LISTING_COLUMNS];
};
// Prints "N files:" (or "1 file:"), the head line and one line per row, in
// the order given.
void PrintFileTable(FILE* out, const ListingRow* rows, size_t count);
