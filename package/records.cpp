// The safe backward reader of the record chain. Every read is checked against
// the file size before it is made, so a damaged chain stops the walk with a
// result instead of a read outside the file.
#include "package/records.h"

static uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the u32 at `offset`; CHAIN_READ_FAILED when it does not lie wholly
// inside the file or the source fails.
static int32_t ReadWord(const ChainSource* source, uint64_t offset, uint32_t* value) {
  uint8_t bytes[4];
  if (offset > source->size || source->size - offset < 4) return CHAIN_READ_FAILED;
  if (source->ReadAt(source->handle, offset, bytes, 4) != 0) return CHAIN_READ_FAILED;
  *value = Le32(bytes);
  return 0;
}

int32_t BeginChainWalk(ChainWalk* walk, const ChainSource* source) {
  walk->source = source;
  walk->linkPosition = 0;
  walk->link = 0;
  if (source->size < TRAILER_SIZE + 4) {
    walk->result = CHAIN_TOO_SHORT;
  } else if (source->size > 0xFFFFFFFFull) {
    walk->result = CHAIN_TOO_LONG;
  } else {
    walk->linkPosition = source->size - TRAILER_SIZE - 4;
    walk->result = 0;
  }
  return walk->result;
}

// Reads the link word at the walk's position. The chain start word ends the
// walk; any other value must be a record length of at least 8 whose record,
// with the chain start word in front of it, begins inside the file.
int32_t NextChainRecord(ChainWalk* walk, ChainRecord* record) {
  if (walk->result != 0) return walk->result;
  const ChainSource* source = walk->source;
  uint32_t link = 0;
  if (ReadWord(source, walk->linkPosition, &link) != 0) return walk->result = CHAIN_READ_FAILED;
  walk->link = link;
  if (link == TAG_CHAIN_END) return walk->result = CHAIN_END;
  if (link < RECORD_OVERHEAD) return walk->result = CHAIN_LINK_SMALL;
  uint64_t behindLink = walk->linkPosition + 4;
  if (uint64_t(link) + 4 > behindLink) return walk->result = CHAIN_LINK_OUTSIDE;

  uint64_t start = behindLink - link;
  uint32_t tag = 0;
  if (ReadWord(source, start, &tag) != 0) return walk->result = CHAIN_READ_FAILED;
  if (tag == TAG_CHAIN_END) return walk->result = CHAIN_END;
  record->tag = tag;
  record->start = start;
  record->payloadOffset = start + 4;
  record->payloadLength = link - RECORD_OVERHEAD;
  walk->linkPosition = start - 4;
  return CHAIN_RECORD;
}

const char* DescribeChainResult(int32_t result) {
  switch (result) {
    case CHAIN_RECORD:
      return "record";
    case CHAIN_END:
      return "chain start reached";
    case CHAIN_TOO_SHORT:
      return "file too short for a trailer and a link word";
    case CHAIN_LINK_SMALL:
      return "link smaller than 8";
    case CHAIN_LINK_OUTSIDE:
      return "link leads in front of the start of the file";
    case CHAIN_READ_FAILED:
      return "read failed";
    case CHAIN_TOO_LONG:
      return "file too large for 32-bit offsets";
    default:
      return "unknown result";
  }
}
