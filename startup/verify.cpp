// The package integrity check. The file is read once, front to back, through
// the checker's 2048-byte buffer; the CRC runs eight bytes a step.
#include "startup/verify.h"

#include <cstdlib>
#include <cstring>

#include "package/records.h"
#include "platform/crtio.h"

PackageChecker* CreatePackageChecker(void) {
  PackageChecker* checker = static_cast<PackageChecker*>(calloc(1, sizeof(PackageChecker)));
  if (checker == nullptr) return nullptr;
  checker->crc = 0;
  checker->file = nullptr;
  checker->readBuffer = static_cast<uint8_t*>(malloc(CHECKER_BUFFER_SIZE));
  return checker;
}

void ReleasePackageChecker(PackageChecker* checker) {
  if (checker == nullptr) return;
  free(checker->readBuffer);
  checker->readBuffer = nullptr;
  free(checker);
}

// The skip tables. Carrying a register through zero bytes is linear in the
// register, so the sixteen single-bit registers are carried through
// CRC_SKIP_BYTES zero bytes (eight a step: only the first two lookups of a
// step see anything but zeros) and every entry is the XOR of its bits' results.
static void BuildCrcSkip(PackageChecker* checker) {
  const uint16_t(*t)[256] = checker->crcTable;
  uint16_t bitResult[16];
  for (int bit = 0; bit < 16; bit++) {
    uint32_t reg = 1u << bit;
    for (int step = 0; step < CRC_SKIP_BYTES / 8; step++) reg = t[7][reg >> 8] ^ t[6][reg & 0xFF];
    bitResult[bit] = static_cast<uint16_t>(reg);
  }
  for (uint32_t n = 0; n < 256; n++) {
    uint16_t high = 0, low = 0;
    for (int bit = 0; bit < 8; bit++) {
      if (n & (1u << bit)) {
        high ^= bitResult[bit + 8];
        low ^= bitResult[bit];
      }
    }
    checker->crcSkip[0][n] = high;
    checker->crcSkip[1][n] = low;
  }
}

// Entry n of the first table: a 16-bit register starting at 0 takes the
// eight bits of n, most significant first. The further tables carry each
// entry through one more zero byte.
void BuildCrcTable(PackageChecker* checker) {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t reg = 0;
    for (int bit = 7; bit >= 0; bit--) {
      uint32_t dataBit = (n >> bit) & 1u;
      uint32_t topBit = (reg >> 15) & 1u;
      reg = (reg << 1) & 0xFFFFu;
      if (topBit != dataBit) reg ^= CRC_POLYNOMIAL;
    }
    checker->crcTable[0][n] = static_cast<uint16_t>(reg);
  }
  for (int k = 1; k < CRC_SLICES; k++) {
    for (uint32_t n = 0; n < 256; n++) {
      uint16_t prev = checker->crcTable[k - 1][n];
      checker->crcTable[k][n] =
          static_cast<uint16_t>(((prev << 8) & 0xFFFFu) ^ checker->crcTable[0][prev >> 8]);
    }
  }
  BuildCrcSkip(checker);
  checker->crc = 0;
}

void UpdateCrcBytewise(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  uint32_t crc = checker->crc;
  const uint16_t* table = checker->crcTable[0];
  for (uint32_t i = 0; i < length; i++) {
    uint32_t index = (crc >> 8) ^ bytes[i];
    crc = ((crc << 8) & 0xFFFFu) ^ table[index];
  }
  checker->crc = static_cast<uint16_t>(crc);
}

// Eight bytes a step: the running CRC folds into the first two bytes of the
// step, and each byte's share is looked up in the table for the number of
// bytes that follow it within the step. The six lookups that do not depend on
// the running CRC overlap with the two that do; the bytes are loaded one by
// one, which costs fewer instructions than shifting them out of a word.
static inline uint32_t CrcStep(const uint16_t (*t)[256], uint32_t crc, const uint8_t* p) {
  uint32_t rest = t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  return t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ rest;
}

// A block of 2048 bytes runs as two lanes of 1024 whose steps overlap: the
// first lane from the running CRC, the second from 0. The first lane's result,
// carried through the second lane's length by the skip tables, XORed with the
// second lane's, is the CRC over the whole block.
void UpdateCrc(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  uint32_t crc = checker->crc;
  const uint16_t(*t)[256] = checker->crcTable;
  for (; length >= 2 * CRC_SKIP_BYTES; bytes += 2 * CRC_SKIP_BYTES, length -= 2 * CRC_SKIP_BYTES) {
    uint32_t first = crc, second = 0;
    for (uint32_t at = 0; at < CRC_SKIP_BYTES; at += 8) {
      first = CrcStep(t, first, bytes + at);
      second = CrcStep(t, second, bytes + CRC_SKIP_BYTES + at);
    }
    crc = checker->crcSkip[0][first >> 8] ^ checker->crcSkip[1][first & 0xFF] ^ second;
  }
  for (; length >= 16; bytes += 16, length -= 16) {
    crc = CrcStep(t, crc, bytes);
    crc = CrcStep(t, crc, bytes + 8);
  }
  if (length >= 8) {
    crc = CrcStep(t, crc, bytes);
    bytes += 8;
    length -= 8;
  }
  checker->crc = static_cast<uint16_t>(crc);
  UpdateCrcBytewise(checker, bytes, length);
}

// Opens the program's file "rb"; a name that does not already end in a dot
// and three characters is retried with ".EXE" appended. Returns nullptr when
// neither can be opened.
static FILE* OpenProgramFile(const char* programName) {
  FILE* file = CrtOpen(programName, "rb");
  if (file != nullptr) return file;
  size_t length = strlen(programName);
  if (length >= 4 && programName[length - 4] == '.') return nullptr;
  char* withExtension = static_cast<char*>(malloc(length + 5));
  if (withExtension == nullptr) return nullptr;
  memcpy(withExtension, programName, length);
  memcpy(withExtension + length, ".EXE", 5);
  file = CrtOpen(withExtension, "rb");
  free(withExtension);
  return file;
}

static uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Runs the CRC over the first `covered` bytes of the checker's file, one
// request of at most 2048 bytes at a time, until a read returns nothing.
static void ReadCoveredBytes(PackageChecker* checker, uint64_t covered) {
  uint64_t missing = covered;
  for (;;) {
    size_t request = missing < CHECKER_BUFFER_SIZE ? size_t(missing) : CHECKER_BUFFER_SIZE;
    size_t got = CrtRead(checker->readBuffer, 1, request, checker->file);
    if (got == 0) break;
    UpdateCrc(checker, checker->readBuffer, uint32_t(got));
    missing -= got;
  }
}

int32_t VerifyPackage(PackageChecker* checker, const char* programName) {
  if (checker == nullptr || checker->readBuffer == nullptr) return VERIFY_NO_BUFFER;
  if (programName == nullptr) return VERIFY_NO_NAME;

  checker->file = OpenProgramFile(programName);
  if (checker->file == nullptr) return VERIFY_SKIPPED;

  CrtSeek(checker->file, 0, SEEK_END);
  long fileSize = CrtTell(checker->file);
  if (fileSize < 0) fileSize = 0;

  // The trailer, if there is one. A file shorter than the trailer cannot be
  // positioned there; its read then returns nothing and matches nothing.
  CrtSeek(checker->file, fileSize - long(TRAILER_SIZE), SEEK_SET);
  size_t got = CrtRead(checker->readBuffer, 1, TRAILER_SIZE, checker->file);
  bool signatureMatched = got >= TRAILER_SIGNATURE_COMPARED &&
                          memcmp(checker->readBuffer, TRAILER_SIGNATURE, TRAILER_SIGNATURE_COMPARED) == 0;
  uint64_t covered = signatureMatched ? uint64_t(fileSize) - TRAILER_SIZE : uint64_t(fileSize);

  if (covered == 0) {
    CrtClose(checker->file);
    checker->file = nullptr;
    return VERIFY_SKIPPED;
  }

  BuildCrcTable(checker);
  CrtSeek(checker->file, 0, SEEK_SET);
  ReadCoveredBytes(checker, covered);

  got = CrtRead(checker->readBuffer, 1, TRAILER_SIZE, checker->file);
  CrtClose(checker->file);
  checker->file = nullptr;

  if (!signatureMatched || got != TRAILER_SIZE) return VERIFY_CORRUPT;
  const uint8_t* trailer = checker->readBuffer;
  uint16_t storedCrc = uint16_t(trailer[TRAILER_CRC_OFFSET] | trailer[TRAILER_CRC_OFFSET + 1] << 8);
  uint32_t storedLength = ReadLe32(trailer + TRAILER_LENGTH_OFFSET);
  if (storedCrc != checker->crc || uint64_t(storedLength) != covered) return VERIFY_CORRUPT;
  return VERIFY_VALID;
}
