// The package integrity check: the CRC-16 over everything in front of the
// 50-byte trailer, compared with the value the packing tool stored there.
#pragma once

#include <cstdint>
#include <cstdio>

// Outcomes of VerifyPackage.
#define VERIFY_VALID 0       // trailer present, stored CRC and covered length match
#define VERIFY_NO_NAME 1     // no program name; nothing was read
#define VERIFY_SKIPPED 5     // file cannot be opened, or nothing in front of the trailer
#define VERIFY_NO_BUFFER 8   // the checker has no read buffer; nothing was read
#define VERIFY_CORRUPT 9999  // signature missing or a stored value differs

#define CHECKER_BUFFER_SIZE 2048
#define CRC_POLYNOMIAL 0xA097u
#define CRC_SLICES 8
#define CRC_SKIP_BYTES 1024  // half of a 2048-byte block, run as a second lane

struct PackageChecker {
  uint16_t crc;         // the running CRC
  FILE* file;           // open only during VerifyPackage
  uint8_t* readBuffer;  // CHECKER_BUFFER_SIZE bytes from the heap, or none
  // crcTable[0][n] is the CRC of the single byte n; crcTable[k][n] that of
  // byte n followed by k zero bytes, for the eight-bytes-a-step update.
  uint16_t crcTable[CRC_SLICES][256];
  // crcSkip[0][n] and crcSkip[1][n]: the register n << 8 and n carried through
  // CRC_SKIP_BYTES zero bytes; together they carry any register that far.
  uint16_t crcSkip[2][256];
};

// Returns a checker with its read buffer (none when that allocation failed)
// and a running CRC of 0, or nullptr when the checker itself cannot be had.
PackageChecker* CreatePackageChecker(void);
// Releases the read buffer and the checker; accepts nullptr.
void ReleasePackageChecker(PackageChecker* checker);

// Fills the checker's tables and sets its running CRC to 0.
void BuildCrcTable(PackageChecker* checker);
// Runs the CRC over `length` bytes; the result is left in checker->crc. Takes
// the wide folded form, else the 256-bit one, else the folded form, else the
// sliced form: the first this processor runs.
void UpdateCrc(PackageChecker* checker, const uint8_t* bytes, uint32_t length);
// True when this processor runs the folded form (x86-64 with PCLMULQDQ and
// SSE4.1).
bool CanFoldCrc(void);
// True when it also runs the wide folded form (VPCLMULQDQ, AVX-512F and BW).
bool CanFoldCrcWide(void);
// The folded form: sixteen-byte blocks folded by carry-less multiplication,
// the bytes behind the last whole block through the tables. Call it only when
// CanFoldCrc() is true; elsewhere it is the sliced form.
void UpdateCrcFolded(PackageChecker* checker, const uint8_t* bytes, uint32_t length);
// True when it runs the 256-bit folded form (VPCLMULQDQ and AVX2).
bool CanFoldCrc256(void);
// The 256-bit folded form: two blocks to a 256-bit register; fewer than 256
// bytes go to the folded form. Call it only when CanFoldCrc256() is true.
void UpdateCrcFolded256(PackageChecker* checker, const uint8_t* bytes, uint32_t length);
// The wide folded form: four blocks to a 512-bit register; fewer than 256
// bytes go to the folded form. Call it only when CanFoldCrcWide() is true.
void UpdateCrcFoldedWide(PackageChecker* checker, const uint8_t* bytes, uint32_t length);
// The table form: eight bytes a step, 2048-byte blocks in two lanes.
void UpdateCrcSliced(PackageChecker* checker, const uint8_t* bytes, uint32_t length);
// The same, one byte a step through crcTable[0]: the reference form.
void UpdateCrcBytewise(PackageChecker* checker, const uint8_t* bytes, uint32_t length);

// Checks the file named `programName` (opened through the platform's path
// rules; a name without an extension is retried with ".EXE") against its
// trailer. Returns one of the VERIFY_ outcomes. Afterwards checker->crc holds
// the CRC over the bytes that were read.
int32_t VerifyPackage(PackageChecker* checker, const char* programName);
