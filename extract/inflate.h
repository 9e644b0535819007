// The DEFLATE stream decoder (raw RFC 1951 streams) and its two hooks.
#pragma once

#include <cstdint>

// Result codes of Inflate:
//   0  the final block was decoded and every byte was written
//   1  invalid data (bad stored length, invalid or filler code, repeat past the
//      lengths, incomplete code), or any failure inside a coded block
//   2  block type 3, or an over-subscribed code
//   3  a decoding table, the window or the input buffer could not be had
//   other  FlushOutput's own non-zero result (a stored block or the final flush)
enum {
  INFLATE_OK = 0,
  INFLATE_BAD_DATA = 1,
  INFLATE_BAD_CODE = 2,
  INFLATE_NO_MEMORY = 3,
};

#define INFLATE_INPUT_SIZE 8192
#define INFLATE_WINDOW_SIZE 32768

// Compressed bytes the decoder may still fetch; the caller sets it to the
// stream's stored length before Inflate. Falls below zero when the decoder
// reads past the stream.
extern int32_t CompressedLeft;

// The 8192-byte input buffer, allocated by start-up for the whole run.
extern uint8_t* InflateInputBuffer;

void BeginInflate(void);
int32_t Inflate(void);
void EndInflate(void);

// Hooks, supplied by the program that links the decoder.
// FillInput stores up to `capacity` bytes of the stream and returns how many;
// 0 or less means nothing more is available.
int32_t FillInput(uint8_t* buffer, uint32_t capacity);
// FlushOutput writes `count` decoded bytes; 0 when all were written.
int32_t FlushOutput(const uint8_t* bytes, uint32_t count);
