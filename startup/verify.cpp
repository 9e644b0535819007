// The package integrity check. The file is read once, front to back, through
// the checker's 2048-byte buffer; the CRC runs eight bytes a step.
#include "startup/verify.h"

#include <bit>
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
// the running CRC overlap with the two that do.
void UpdateCrc(PackageChecker* checker, const uint8_t* bytes, uint32_t length) {
  uint32_t crc = checker->crc;
  const uint16_t(*t)[256] = checker->crcTable;
  while (length >= 8) {
    uint64_t word;
    memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    uint32_t rest = t[5][(word >> 16) & 0xFF] ^ t[4][(word >> 24) & 0xFF] ^
                    t[3][(word >> 32) & 0xFF] ^ t[2][(word >> 40) & 0xFF] ^
                    t[1][(word >> 48) & 0xFF] ^ t[0][word >> 56];
    crc = t[7][(word & 0xFF) ^ (crc >> 8)] ^ t[6][((word >> 8) & 0xFF) ^ (crc & 0xFF)] ^ rest;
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
  bool signatureMatched =
      got >= TRAILER_SIGNATURE_COMPARED &&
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
