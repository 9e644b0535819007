// The DEFLATE stream decoder (raw RFC 1951 streams) and its two hooks.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of Inflate:
//   0  the final block was decoded and every byte was written
//   1  invalid data (bad stored length, invalid or filler code, repeat past the
//      lengths, incomplete code, a code with no lengths at all), a stream that
//      ran more than INFLATE_OVERRUN_LIMIT bytes past its stored length, or any
//      failure inside a coded block (a failed FlushOutput there included)
//   2  block type 3, or an over-subscribed code
//   3  the decoding tables, the window or the input buffer could not be had
//   other  FlushOutput's own non-zero result (a stored block or the final flush)
enum {
  INFLATE_OK = 0,
  INFLATE_BAD_DATA = 1,
  INFLATE_BAD_CODE = 2,
  INFLATE_NO_MEMORY = 3,
};

// Each thread that decodes has its own decoder state. The decoder is linked
// into programs only, never into a shared library, so its per-thread
// variables sit at fixed offsets from the thread pointer and cost what a
// global does.
#define INFLATE_THREAD __thread __attribute__((tls_model("local-exec")))

#define INFLATE_INPUT_SIZE 8192
#define INFLATE_WINDOW_SIZE 32768
// Bytes a stream may be read past its stored length (each read as 0xFF)
// before the next symbol, code length or stored byte ends it with 1, so
// CompressedLeft never falls much below -INFLATE_OVERRUN_LIMIT. A valid
// stream never needs a byte wholly behind its last bit, so only a stream cut
// short gets here; the bound keeps its 1-bits from decoding into endless
// output.
#define INFLATE_OVERRUN_LIMIT 8

// Compressed bytes the decoder may still fetch; the caller sets it to the
// stream's stored length before Inflate. Falls below zero when the decoder
// reads past the stream: 0 after a stream that used exactly its stored
// length, above 0 when the stream ended earlier.
extern INFLATE_THREAD int32_t CompressedLeft;

// The 8192-byte input buffer of this thread's streams: the wizard's thread's
// is allocated by start-up for the whole run, a decoding worker brings its own.
extern INFLATE_THREAD uint8_t* InflateInputBuffer;

// Starts a stream: clears the error code and allocates the window, which
// reads as zeros until it is written.
// When the window cannot be had, Inflate returns 3 without reading anything.
void BeginInflate(void);
// Decodes one whole stream through the hooks; returns a result code above.
int32_t Inflate(void);
// Releases the tables (if any were allocated) and the window.
void EndInflate(void);

// Hooks, supplied by the program that links the decoder.
// FillInput stores up to `capacity` bytes of the stream and returns how many;
// 0 or less means nothing more is available.
int32_t FillInput(uint8_t* buffer, uint32_t capacity);
// FlushOutput writes `count` decoded bytes; 0 when all were written.
int32_t FlushOutput(const uint8_t* bytes, uint32_t count);

// The stream being decoded: one instance for each thread, valid from
// BeginInflate to EndInflate, so that threads decode streams side by side;
// the scratch arrays and the fixed code's tables are the thread's too.
// CompressedLeft is the variable of that name.
struct InflateState {
  int32_t errorCode;            // result of the last FlushOutput call
  uint8_t* area;                // the allocation the window moves through
  uint8_t* window;              // 32768 bytes, with the previous 32768 decoded
                                // bytes in front of it (zeros in a stream's first
                                // round, written when a reference first needs them)
  const uint8_t* inputPointer;  // next unread byte of the input buffer
  int32_t inputCount;           // bytes left behind the input pointer
  uint32_t windowPosition;      // next free window byte = bytes not yet flushed
  uint64_t bitBuffer;           // fetched bits not yet consumed, next bit lowest
  uint32_t bitCount;            // valid bits in the bit buffer
  bool historyReady;            // the bytes in front of the window are written
  uint32_t* tables;             // the dynamic blocks' tables, allocated by the
                                // stream's first dynamic block
};
extern INFLATE_THREAD struct InflateState InflateState;

// Test switches. With InflateCarefulOnly every symbol and code length is read
// by the careful loop; otherwise the fast loop takes every stretch with
// enough input and window room. Tests decode the same input both ways.
extern bool InflateCarefulOnly;
// Times the fast loop stopped in front of a symbol it leaves to the
// careful loop (an invalid code, a length without a distance code, a repeat
// past the last code length).
extern INFLATE_THREAD uint32_t InflateFastStops;

// Where this thread's window and tables come from: malloc and free unless a
// test puts its own in (to count allocations or make one fail).
extern INFLATE_THREAD void* (*InflateAllocate)(size_t size);
extern INFLATE_THREAD void (*InflateRelease)(void* block);
