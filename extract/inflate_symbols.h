// Inside the decoder: the input bits and the fetch rule, the window, and the
// loops that decode a block's symbols and a dynamic block's code lengths.
// Shared by the symbol loops (inflate_symbols.cpp) and the blocks and stream
// (inflate.cpp); nothing outside the decoder includes it.
#pragma once

#include <cstdint>

#include "extract/inflate.h"
#include "extract/inflate_tables.h"

#define WINDOW_SIZE INFLATE_WINDOW_SIZE

// ---- Input bits ----
//
// The fetch rule. Input reaches the bit buffer one whole byte at a time
// (FetchByte), and a read of n bits first fetches bytes until at least n
// bits are pending, and no more (NeedBits). A code is looked up as a walk
// through the multi-level tables that a root of the table's root width and
// its sub-tables would make: each level fetches up to its own end before it
// is indexed, so the rule fetches as far as the end of the table the code's
// walk ends in (the entry's reach), however short the code itself is. Every
// fetch lowers CompressedLeft by one; once it is used up, or FillInput has
// nothing, a fetch yields the all-ones fill and reads the input buffer no
// more.
//
// Both symbol loops keep to the rule: the careful loop by following it byte
// by byte, the fast loop by reading ahead in words and giving back, when it
// stops, the whole bytes the rule would not yet have fetched. So the input
// pointer, the input count, CompressedLeft and every FillInput call are the
// same whichever loop ran.

static inline uint64_t LowBits(uint64_t bits, uint32_t count) { return bits & ((1ull << count) - 1); }

// Fetches one byte into the bit buffer: the next byte of the stream, or the
// all-ones fill once CompressedLeft is used up or FillInput has nothing.
static inline void FetchByte(void) {
  uint32_t byte = 0xFF;
  int32_t left = CompressedLeft;
  if (left > INT32_MIN) CompressedLeft = left - 1;
  if (left > 0) {
    if (--InflateState.inputCount >= 0) {
      byte = *InflateState.inputPointer++;
    } else {
      int32_t got = FillInput(InflateInputBuffer, INFLATE_INPUT_SIZE);
      if (got > INFLATE_INPUT_SIZE) got = INFLATE_INPUT_SIZE;
      InflateState.inputCount = got;
      if (got > 0) {
        InflateState.inputPointer = InflateInputBuffer;
        byte = *InflateState.inputPointer++;
        InflateState.inputCount--;
      }
    }
  }
  InflateState.bitBuffer |= (uint64_t)byte << InflateState.bitCount;
  InflateState.bitCount += 8;
}

// Fetches whole bytes until at least `count` bits are pending, and no more.
static inline void NeedBits(uint32_t count) {
  while (InflateState.bitCount < count) FetchByte();
}

static inline void DropBits(uint32_t count) {
  InflateState.bitBuffer >>= count;
  InflateState.bitCount -= count;
}

// Returns the next `count` bits (0 to 16) and consumes them.
static inline uint32_t ReadBits(uint32_t count) {
  NeedBits(count);
  uint32_t bits = (uint32_t)LowBits(InflateState.bitBuffer, count);
  DropBits(count);
  return bits;
}

// Bytes that may be taken from the input buffer without a fetch decision:
// what the buffer holds, but nothing beyond the stream's stored length.
static inline int32_t InputAvailable(void) {
  int32_t available = InflateState.inputCount;
  if (CompressedLeft < available) available = CompressedLeft;
  return available > 0 ? available : 0;
}

// ---- Window ----

// Writes the full window (see inflate.cpp); returns FlushOutput's result.
// On 0 the next round starts behind it with the `over` bytes already written
// past the window's end as its first ones, or, when keepHistory is false
// (the next round is known to be overwritten whole before anything reads
// the window's bytes), in the window's own place.
int32_t FlushWindow(bool keepHistory = true, uint32_t over = 0);
// Writes the zeros in front of the window that a reference reaching behind
// the stream's first byte copies.
void ZeroHistory(void);

// Stores one decoded byte; returns a non-zero flush result.
static inline int32_t PutByte(uint8_t byte) {
  InflateState.window[InflateState.windowPosition++] = byte;
  if (InflateState.windowPosition == WINDOW_SIZE) return FlushWindow();
  return 0;
}

// ---- Symbol loops ----

// The codes of a block and how its loops may run.
struct BlockCode {
  const uint32_t* literals = nullptr;   // or the code-length code's table
  const uint32_t* distances = nullptr;  // NoDistances when the block has no distance code
  uint32_t literalBits = 0;             // first-level widths of the tables
  uint32_t distanceBits = 0;
  uint32_t literalWidth = 0;  // the fetch rule's root widths
  uint32_t distanceWidth = 0;
  bool fast = false;  // the fast loop's fetches match the rule's
};

// The code of a block with these tables (the distance table may be absent).
BlockCode CodeOf(const DecodeTable* literals, const DecodeTable* distances);
// The code that reads a dynamic block's code lengths with `table`.
BlockCode CodeLengthCodeOf(const DecodeTable* table);

// Decodes symbols up to the end-of-block code. Returns 0, or INFLATE_BAD_DATA
// for invalid data or a failed flush.
int32_t DecodeSymbols(const BlockCode* code);

// Reads `total` code lengths of a dynamic block into `lengths` with the
// code-length code. Returns 0, or INFLATE_BAD_DATA for an invalid code or a
// repeat that runs past `total`.
int32_t ReadCodeLengths(const BlockCode* code, uint8_t* lengths, uint32_t total);
