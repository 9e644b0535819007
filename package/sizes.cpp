// The decoded sizes of a package's files (TAG_FILE_SIZES): the first record
// of the chain, met by the backward walk after every other one.
#include "package/sizes.h"

#include "package/records.h"
#include "platform/crtio.h"

static int32_t ReadAtPackage(void* handle, uint64_t offset, void* buffer, uint32_t count) {
  FILE* file = (FILE*)handle;
  if (CrtSeek(file, (long)offset, SEEK_SET) != 0) return 1;
  return CrtRead(buffer, 1, count, file) == count ? 0 : 1;
}

static uint64_t Le(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; i--) value = value << 8 | p[i];
  return value;
}

int ReadDecodedSizes(FILE* packageFile, uint64_t* sizes, int capacity) {
  if (packageFile == nullptr || CrtSeek(packageFile, 0, SEEK_END) != 0) return -1;
  long size = CrtTell(packageFile);
  if (size < 0) return -1;
  ChainSource source = {packageFile, (uint64_t)size, ReadAtPackage};
  ChainWalk walk;
  ChainRecord record, front = {};
  int32_t result = BeginChainWalk(&walk, &source);
  while (result == 0 && (result = NextChainRecord(&walk, &record)) == CHAIN_RECORD) front = record;
  if (result != CHAIN_END || front.tag != TAG_FILE_SIZES || front.payloadLength < 4) return -1;
  uint8_t word[8];
  if (ReadAtPackage(packageFile, front.payloadOffset, word, 4) != 0) return -1;
  uint64_t count = Le(word, 4);
  if (count > (uint64_t)capacity || front.payloadLength != 8 + 8 * count) return -1;
  for (uint64_t i = 0; i < count; i++) {
    if (ReadAtPackage(packageFile, front.payloadOffset + 8 + 8 * i, word, 8) != 0) return -1;
    sizes[i] = Le(word, 8);
  }
  return (int)count;
}
