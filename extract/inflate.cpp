// The DEFLATE stream decoder: stored, fixed-code and dynamic-code blocks of a
// raw RFC 1951 stream, read through FillInput and written through FlushOutput.
// The tables are built in inflate_tables.cpp, the symbols and code lengths
// decoded in inflate_symbols.cpp; here are the window, the blocks and the
// stream.
//
// The window holds the 32768 bytes of the current round; the previous
// round's bytes (zeros in the first round) lie in front of it, so that a
// back-reference always reads straight behind its own position, also past
// the window's start. The window moves on through a larger area as it is
// flushed, so the previous round stays where it was written; only at the
// area's end do its bytes move to the front. The first round's zeros are
// written only when a reference first needs them.
#include "extract/inflate.h"

#include <cstdlib>
#include <cstring>

#include "extract/inflate_symbols.h"
#include "extract/inflate_tables.h"

INFLATE_THREAD int32_t CompressedLeft = 0;
INFLATE_THREAD uint8_t* InflateInputBuffer = nullptr;
INFLATE_THREAD struct InflateState InflateState;

static void* AllocateFromHeap(size_t size) { return malloc(size); }
static void ReleaseToHeap(void* block) { free(block); }
INFLATE_THREAD void* (*InflateAllocate)(size_t size) = AllocateFromHeap;
INFLATE_THREAD void (*InflateRelease)(void* block) = ReleaseToHeap;
bool InflateCarefulOnly = false;
INFLATE_THREAD uint32_t InflateFastStops = 0;

// The order in which a dynamic block sends its code-length code lengths.
static const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Scratch arrays: the lengths of a dynamic block (literal/length lengths,
// then distance lengths) and the fixed code's lengths.
static INFLATE_THREAD uint8_t DynamicLengths[320];
static INFLATE_THREAD uint8_t FixedLengths[288];

// The previous round in front of the window, and bytes behind it: the fast
// loop's last step of a round may run up to a longest match past the
// window's end, and its word copies write up to 32 bytes further.
#define HISTORY_SIZE WINDOW_SIZE
#define WINDOW_OVERFLOW (258 + 64)
// Rounds the window moves through before the previous round is moved to the
// area's front.
#define WINDOW_ROUNDS 8
#define AREA_SIZE (HISTORY_SIZE + WINDOW_ROUNDS * WINDOW_SIZE + WINDOW_OVERFLOW)

// The entries of the tables allocated for a stream's dynamic blocks.
#define TABLE_ENTRIES (DECODE_LITERAL_ENTRIES + DECODE_DISTANCE_ENTRIES + DECODE_CODE_LENGTH_ENTRIES)

// ---- Window ----

// Makes the bytes in front of the window what the ring would hold: the
// window's `written` bytes, then what was there (zeros if nothing).
static void KeepHistory(uint32_t written) {
  uint8_t* history = InflateState.window - HISTORY_SIZE;
  if (!InflateState.historyReady) memset(history + written, 0, HISTORY_SIZE - written);
  memcpy(history, InflateState.window, written);
  InflateState.historyReady = true;
}

// Writes the zeros in front of the window that a reference reaching behind
// the stream's first byte copies.
void ZeroHistory(void) {
  memset(InflateState.window - HISTORY_SIZE, 0, HISTORY_SIZE);
  InflateState.historyReady = true;
}

// Writes the full window; returns FlushOutput's result, which is also kept as
// the error code. On 0 the next round starts behind it, with the `over`
// bytes already written past the window's end as its first ones (the window
// position is left to the caller); at the area's end the window and those
// bytes move to the front instead. When the next round is known to be
// overwritten whole before anything reads the window's bytes (a stored
// block with a window or more still to come), it starts in the window's
// place instead: the stored bytes then go through the same cached 32 KiB.
int32_t FlushWindow(bool keepHistory, uint32_t over) {
  InflateState.errorCode = FlushOutput(InflateState.window, WINDOW_SIZE);
  if (InflateState.errorCode != 0) return InflateState.errorCode;
  InflateState.historyReady = true;
  InflateState.windowPosition = 0;
  if (!keepHistory) return 0;
  uint8_t* next = InflateState.window + WINDOW_SIZE;
  if (next + WINDOW_SIZE + WINDOW_OVERFLOW > InflateState.area + AREA_SIZE) {
    next = InflateState.area + HISTORY_SIZE;
    memcpy(InflateState.area, InflateState.window, WINDOW_SIZE + over);
  }
  InflateState.window = next;
  return 0;
}

// ---- Blocks ----

// What a table the block cannot decode with becomes: an over-subscribed
// code INFLATE_BAD_CODE, storage too small INFLATE_NO_MEMORY, an incomplete
// code or one without lengths INFLATE_BAD_DATA (when `needed`: every code
// but the distance code).
static int32_t TableFailure(DecodeTableResult result, const DecodeTable* table, bool needed) {
  switch (result) {
    case TABLE_OVER_SUBSCRIBED:
      return INFLATE_BAD_CODE;
    case TABLE_TOO_SMALL:
      return INFLATE_NO_MEMORY;
    case TABLE_INCOMPLETE:
      return needed ? INFLATE_BAD_DATA : INFLATE_OK;
    case TABLE_COMPLETE:
      break;
  }
  return needed && !table->present ? INFLATE_BAD_DATA : INFLATE_OK;
}

// A stored block: its bytes go from the input buffer into the window in
// whole stretches while no bits are pending, byte by byte otherwise.
static int32_t DecodeStoredBlock(void) {
  DropBits(InflateState.bitCount & 7);
  uint32_t length = ReadBits(16);
  uint32_t complement = ReadBits(16);
  if (complement != (~length & 0xFFFF)) return INFLATE_BAD_DATA;
  while (length > 0) {
    int32_t available = InputAvailable();
    if (InflateState.bitCount >= 8 || available == 0) {
      if (CompressedLeft < -INFLATE_OVERRUN_LIMIT) return INFLATE_BAD_DATA;
      int32_t result = PutByte((uint8_t)ReadBits(8));
      if (result != 0) return result;
      length--;
      continue;
    }
    uint32_t room = WINDOW_SIZE - InflateState.windowPosition;
    uint32_t move = length < (uint32_t)available ? length : (uint32_t)available;
    if (move > room) move = room;
    memcpy(InflateState.window + InflateState.windowPosition, InflateState.inputPointer, move);
    InflateState.inputPointer += move;
    InflateState.inputCount -= (int32_t)move;
    CompressedLeft -= (int32_t)move;
    InflateState.windowPosition += move;
    length -= move;
    if (InflateState.windowPosition == WINDOW_SIZE) {
      // A whole window of the block still to come replaces these bytes as
      // the previous round before any reference can reach them.
      int32_t result = FlushWindow(length < WINDOW_SIZE);
      if (result != 0) return result;
    }
  }
  return 0;
}

// The fixed code's literal/length lengths into FixedLengths.
static void SetFixedLengths(void) {
  uint32_t symbol = 0;
  for (; symbol < 144; symbol++) FixedLengths[symbol] = 8;
  for (; symbol < 256; symbol++) FixedLengths[symbol] = 9;
  for (; symbol < 280; symbol++) FixedLengths[symbol] = 7;
  for (; symbol < 288; symbol++) FixedLengths[symbol] = 8;
}

static const uint8_t FixedDistanceLengths[30] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                                 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

// The fixed code never changes: its tables are built once for each thread
// that decodes.
static INFLATE_THREAD uint32_t FixedLiteralEntries[1u << 9];
static INFLATE_THREAD uint32_t FixedDistanceEntries[1u << 5];
static INFLATE_THREAD BlockCode FixedCode;
static INFLATE_THREAD bool FixedCodeBuilt = false;

static void BuildFixedCode(void) {
  SetFixedLengths();
  // Both are built as they are: the literal/length code is complete, the
  // distance code leaves codes 30 and 31 unused.
  DecodeTable literals = {.entries = FixedLiteralEntries,
                          .capacity = 1u << 9,
                          .lookupBits = DECODE_LITERAL_BITS,
                          .rootWidth = 7,
                          .excess = 0,
                          .present = false};
  BuildDecodeTable(FixedLengths, 288, 257, LengthBases, LengthExtra, &literals);
  DecodeTable distances = {.entries = FixedDistanceEntries,
                           .capacity = 1u << 5,
                           .lookupBits = DECODE_DISTANCE_BITS,
                           .rootWidth = 5,
                           .excess = 0,
                           .present = false};
  BuildDecodeTable(FixedDistanceLengths, 30, 0, DistanceBases, DistanceExtra, &distances);
  FixedCode = CodeOf(&literals, &distances);
  FixedCodeBuilt = true;
}

static int32_t DecodeFixedBlock(void) {
  if (!FixedCodeBuilt) BuildFixedCode();
  return DecodeSymbols(&FixedCode) != 0 ? INFLATE_BAD_DATA : 0;
}

// Reads the code-length code and the lengths it codes; returns 0 or a result.
static int32_t ReadDynamicLengths(uint32_t total, uint32_t lengthCodes) {
  uint8_t codeLengths[19] = {0};
  for (uint32_t i = 0; i < lengthCodes; i++) codeLengths[CodeLengthOrder[i]] = (uint8_t)ReadBits(3);
  DecodeTable table = {.entries = InflateState.tables + DECODE_LITERAL_ENTRIES + DECODE_DISTANCE_ENTRIES,
                       .capacity = DECODE_CODE_LENGTH_ENTRIES,
                       .lookupBits = DECODE_CODE_LENGTH_BITS,
                       .rootWidth = 7,
                       .excess = 0,
                       .present = false};
  int32_t failure =
      TableFailure(BuildDecodeTable(codeLengths, 19, 19, nullptr, nullptr, &table), &table, true);
  if (failure != INFLATE_OK) return failure;
  BlockCode code = CodeLengthCodeOf(&table);
  return ReadCodeLengths(&code, DynamicLengths, total);
}

static int32_t DecodeDynamicBlock(void) {
  if (InflateState.tables == nullptr) {
    InflateState.tables = (uint32_t*)InflateAllocate(TABLE_ENTRIES * sizeof(uint32_t));
    if (InflateState.tables == nullptr) return INFLATE_NO_MEMORY;
  }
  uint32_t literalCount = ReadBits(5) + 257;
  uint32_t distanceCount = ReadBits(5) + 1;
  uint32_t lengthCodes = ReadBits(4) + 4;
  int32_t result = ReadDynamicLengths(literalCount + distanceCount, lengthCodes);
  if (result != 0) return result;

  DecodeTable literals = {.entries = InflateState.tables,
                          .capacity = DECODE_LITERAL_ENTRIES,
                          .lookupBits = DECODE_LITERAL_BITS,
                          .rootWidth = 9,
                          .excess = 0,
                          .present = false};
  result =
      TableFailure(BuildDecodeTable(DynamicLengths, literalCount, 257, LengthBases, LengthExtra, &literals),
                   &literals, true);
  if (result != INFLATE_OK) return result;
  // An incomplete distance code, or none at all, is decoded with: its unused
  // codes are invalid when met.
  DecodeTable distances = {.entries = InflateState.tables + DECODE_LITERAL_ENTRIES,
                           .capacity = DECODE_DISTANCE_ENTRIES,
                           .lookupBits = DECODE_DISTANCE_BITS,
                           .rootWidth = 6,
                           .excess = 0,
                           .present = false};
  result = TableFailure(BuildDecodeTable(DynamicLengths + literalCount, distanceCount, 0, DistanceBases,
                                         DistanceExtra, &distances),
                        &distances, false);
  if (result != INFLATE_OK) return result;
  BlockCode code = CodeOf(&literals, &distances);
  return DecodeSymbols(&code) != 0 ? INFLATE_BAD_DATA : 0;
}

// ---- The stream ----

void BeginInflate(void) {
  if (InflateState.window != nullptr) EndInflate();
  InflateState.errorCode = 0;
  InflateState.windowPosition = 0;
  InflateState.historyReady = false;
  InflateState.area = (uint8_t*)InflateAllocate(AREA_SIZE);
  InflateState.window = InflateState.area != nullptr ? InflateState.area + HISTORY_SIZE : nullptr;
}

void EndInflate(void) {
  if (InflateState.tables != nullptr) InflateRelease(InflateState.tables);
  InflateState.tables = nullptr;
  if (InflateState.area != nullptr) InflateRelease(InflateState.area);
  InflateState.area = nullptr;
  InflateState.window = nullptr;
}

int32_t Inflate(void) {
  if (InflateState.window == nullptr || InflateInputBuffer == nullptr) return INFLATE_NO_MEMORY;
  // Bytes left in the window by an earlier stream of this bracket stay
  // within reach, as they would in a ring.
  if (InflateState.windowPosition > 0)
    KeepHistory(InflateState.windowPosition < WINDOW_SIZE ? InflateState.windowPosition : WINDOW_SIZE);
  InflateState.windowPosition = 0;
  InflateState.bitBuffer = 0;
  InflateState.bitCount = 0;
  InflateState.inputCount = 0;
  InflateState.inputPointer = InflateInputBuffer;
  uint32_t final;
  do {
    final = ReadBits(1);
    uint32_t type = ReadBits(2);
    int32_t result;
    if (type == 0)
      result = DecodeStoredBlock();
    else if (type == 1)
      result = DecodeFixedBlock();
    else if (type == 2)
      result = DecodeDynamicBlock();
    else
      result = INFLATE_BAD_CODE;
    if (result != 0) return result;
  } while (final == 0);
  if (InflateState.windowPosition > 0)
    InflateState.errorCode = FlushOutput(InflateState.window, InflateState.windowPosition);
  return InflateState.errorCode;
}
