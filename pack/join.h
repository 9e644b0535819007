// Joining raw DEFLATE streams into one: a large file is compressed in pieces,
// each piece a complete stream of its own, and every piece but the last is
// made to continue into the next.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornpack {

// Where a raw DEFLATE stream's final block starts (the bit offset of its
// BFINAL bit, bits counted from the first byte's lowest) and where the
// stream ends (the bit behind the final block's end-of-block code, or
// behind its last stored byte).
struct StreamEnd {
  uint64_t finalBlockBit = 0;
  uint64_t endBit = 0;
};

// Walks the blocks of the raw DEFLATE stream in `bytes[0, size)`, decoding
// every symbol but writing nothing: true with `end` set when the blocks are
// well formed up to a final block that ends inside the bytes; false for an
// invalid block type, an over-subscribed code or one without an end-of-block
// code, a code or symbol that no code has, a stored length whose complement
// does not match, or a stream that runs past `size`. Distances are not
// checked against the bytes decoded so far (nothing is decoded).
bool FindStreamEnd(const uint8_t* bytes, size_t size, StreamEnd& end);

// Bytes ContinueStream may add behind a stream.
const size_t kContinueRoom = 5;

// Turns the complete stream in `bytes[0, size)` into one that the next
// piece's stream continues: clears its final block's BFINAL bit, drops the
// padding behind its end and puts an empty stored block there (three header
// bits, zero padding to the byte, LEN 0, NLEN 0xFFFF), which ends on a byte
// boundary. `bytes` must have room for kContinueRoom more bytes. Returns the
// new size, or 0 when FindStreamEnd finds no well-formed stream.
size_t ContinueStream(uint8_t* bytes, size_t size);

}  // namespace vornpack
