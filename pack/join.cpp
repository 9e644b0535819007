#include "pack/join.h"

#include <bit>
#include <cstring>

namespace vornpack {
namespace {

// Longest code of any of the three codes.
const unsigned kMaxCodeBits = 15;

// The bits of a stream, read from its first byte's lowest bit on, through a
// buffer of at least 56 bits after each Refill. Reads past the end see
// zeros; the walk checks the position against the end itself.
struct Bits {
  const uint8_t* bytes;
  size_t size;
  size_t next = 0;      // the next byte to load (counting the zeros past the end)
  uint64_t buffer = 0;  // loaded bits not yet taken, the next one lowest
  unsigned count = 0;   // how many; the bits above them are those of the next bytes, or 0

  // Loads whole bytes until at least 56 bits are in the buffer.
  void Refill() {
    if (next + 8 <= size) {
      uint64_t word;
      memcpy(&word, bytes + next, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      buffer |= word << count;
      next += (63 - count) >> 3;
      count |= 56;
      return;
    }
    for (; count <= 56; count += 8, next++)
      if (next < size) buffer |= uint64_t(bytes[next]) << count;
  }
  // The next `n` bits (at most 32) as a number; the buffer must hold them.
  uint32_t Take(unsigned n) {
    uint32_t value = uint32_t(buffer & ((uint64_t(1) << n) - 1));
    buffer >>= n;
    count -= n;
    return value;
  }
  // Takes `n` bits (at most 32), refilling first.
  uint32_t Read(unsigned n) {
    if (count < n) Refill();
    return Take(n);
  }
  uint64_t Position() const { return uint64_t(next) * 8 - count; }
  // Goes to `bit`; one past the end reads as one byte past it.
  void Seek(uint64_t bit) {
    buffer = 0, count = 0;
    if (bit > uint64_t(size) * 8) {
      next = size + 1;
      return;
    }
    next = size_t(bit >> 3);
    Refill();
    Take(unsigned(bit & 7));
  }
  bool Past() const { return Position() > uint64_t(size) * 8; }
};

// A code, for decoding: a table for the codes of up to kFastBits bits,
// indexed by the next kFastBits bits, each entry the symbol whose code they
// start with (entry >> 4) and that code's length (entry & 15), 0 where a
// longer code or none starts; and for the longer codes the count of codes of
// each length and the symbols in the order of their codes.
const unsigned kFastBits = 10;
struct Code {
  uint16_t fast[1u << kFastBits];
  uint16_t perLength[kMaxCodeBits + 1];
  uint16_t symbols[288];
};

// Builds the canonical code of `lengths[0, count)` (0: the symbol has no
// code; count at most 288). False when the lengths over-subscribe the code;
// an incomplete code is accepted (its missing codes decode to nothing).
bool BuildCode(const uint8_t* lengths, unsigned count, Code& code) {
  memset(code.perLength, 0, sizeof code.perLength);
  for (unsigned s = 0; s < count; s++) code.perLength[lengths[s]]++;
  code.perLength[0] = 0;
  int left = 1;
  unsigned offset[kMaxCodeBits + 2] = {};
  for (unsigned n = 1; n <= kMaxCodeBits; n++) {
    left = left * 2 - int(code.perLength[n]);
    if (left < 0) return false;
    offset[n + 1] = offset[n] + code.perLength[n];
  }
  for (unsigned s = 0; s < count; s++)
    if (lengths[s] != 0) code.symbols[offset[lengths[s]]++] = uint16_t(s);
  // The codes of each length follow each other in symbol order, the first of
  // a length twice the one behind the last of the length before.
  memset(code.fast, 0, sizeof code.fast);
  unsigned value = 0, index = 0;
  for (unsigned n = 1; n <= kFastBits; n++, value <<= 1) {
    for (unsigned k = 0; k < code.perLength[n]; k++, value++, index++) {
      unsigned reversed = 0;
      for (unsigned i = 0; i < n; i++) reversed |= ((value >> i) & 1) << (n - 1 - i);
      for (unsigned i = reversed; i < (1u << kFastBits); i += 1u << n)
        code.fast[i] = uint16_t(code.symbols[index] << 4 | n);
    }
  }
  return true;
}

// The next symbol of `code`; false when no code starts there.
[[gnu::always_inline]] inline bool Decode(Bits& in, const Code& code, unsigned& symbol) {
  if (in.count < kMaxCodeBits) in.Refill();
  uint16_t entry = code.fast[in.buffer & ((1u << kFastBits) - 1)];
  if (entry != 0) {
    in.Take(entry & 15);
    symbol = entry >> 4;
    return true;
  }
  // A longer code, bit by bit: `value` is the code read so far, `first` the
  // first code of its length, `index` that code's place among the symbols.
  unsigned value = 0, first = 0, index = 0;
  for (unsigned n = 1; n <= kMaxCodeBits; n++) {
    value |= unsigned(in.buffer >> (n - 1)) & 1;
    unsigned count = code.perLength[n];
    if (value - first < count) {
      in.Take(n);
      symbol = code.symbols[index + value - first];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  return false;
}

// Extra bits of the length symbols 257 to 285.
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The symbols of one Huffman-coded block up to its end-of-block code, each
// length with its distance; false on a symbol no code has or one the format
// does not define (286, 287, distance 30, 31), or when the block runs past
// the stream's end.
bool WalkSymbols(Bits& stream, const Code& lengths, const Code& distances) {
  Bits in = stream;  // a copy of its own, which the compiler keeps in registers
  bool ok = false;
  for (;;) {
    // A symbol with its extra bits, a distance code with its own: 48 bits.
    if (in.count < 48) {
      if (in.Past()) break;
      in.Refill();
    }
    unsigned symbol = 0;
    if (!Decode(in, lengths, symbol)) break;
    if (symbol < 256) continue;
    if (symbol == 256) {
      ok = !in.Past();
      break;
    }
    if (symbol > 285) break;
    in.Take(kLengthExtra[symbol - 257]);
    if (!Decode(in, distances, symbol) || symbol > 29) break;
    in.Take(symbol < 4 ? 0 : symbol / 2 - 1);
  }
  stream = in;
  return ok;
}

// The fixed codes of block type 1.
void FixedCodes(Code& lengths, Code& distances) {
  uint8_t n[288];
  memset(n, 8, 144);
  memset(n + 144, 9, 112);
  memset(n + 256, 7, 24);
  memset(n + 280, 8, 8);
  BuildCode(n, 288, lengths);
  memset(n, 5, 30);
  BuildCode(n, 30, distances);
}

// A dynamic block's header: the code-length code, then the code lengths of
// both codes, run-length coded (16 repeats the previous length 3 to 6 times,
// 17 and 18 give 3 to 10 and 11 to 138 zeros). False when a count is out of
// range, a repeat has no previous length or runs past the lengths, a code
// is over-subscribed, or the end-of-block symbol has no code.
bool DynamicCodes(Bits& in, Code& lengths, Code& distances) {
  static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  unsigned litCount = in.Read(5) + 257, distCount = in.Read(5) + 1, codeCount = in.Read(4) + 4;
  if (litCount > 286 || distCount > 30) return false;
  uint8_t n[286 + 30] = {};
  for (unsigned i = 0; i < codeCount; i++) n[kOrder[i]] = uint8_t(in.Read(3));
  Code codeLengths;
  if (!BuildCode(n, 19, codeLengths)) return false;
  memset(n, 0, sizeof n);
  for (unsigned i = 0; i < litCount + distCount;) {
    unsigned symbol = 0, repeat = 0;
    uint8_t value = 0;
    if (in.Past() || !Decode(in, codeLengths, symbol)) return false;
    if (symbol < 16) {
      n[i++] = uint8_t(symbol);
      continue;
    }
    if (symbol == 16) {
      if (i == 0) return false;
      value = n[i - 1], repeat = 3 + in.Read(2);
    } else {
      repeat = symbol == 17 ? 3 + in.Read(3) : 11 + in.Read(7);
    }
    if (i + repeat > litCount + distCount) return false;
    memset(n + i, value, repeat);
    i += repeat;
  }
  return n[256] != 0 && BuildCode(n, litCount, lengths) && BuildCode(n + litCount, distCount, distances);
}

}  // namespace

bool FindStreamEnd(const uint8_t* bytes, size_t size, StreamEnd& end) {
  Bits in{bytes, size};
  Code lengths, distances, fixedLengths, fixedDistances;
  bool haveFixed = false;
  for (;;) {
    uint64_t header = in.Position();
    if (header >= uint64_t(size) * 8) return false;  // no final block
    bool final = in.Read(1) != 0;
    switch (in.Read(2)) {
      case 0: {  // stored: to the byte boundary, LEN, NLEN, LEN bytes
        in.Seek((in.Position() + 7) & ~uint64_t(7));
        uint32_t length = in.Read(16), complement = in.Read(16);
        if ((length ^ complement) != 0xFFFF) return false;
        in.Seek(in.Position() + uint64_t(length) * 8);
        break;
      }
      case 1:
        if (!haveFixed) FixedCodes(fixedLengths, fixedDistances), haveFixed = true;
        if (!WalkSymbols(in, fixedLengths, fixedDistances)) return false;
        break;
      case 2:
        if (!DynamicCodes(in, lengths, distances) || !WalkSymbols(in, lengths, distances)) return false;
        break;
      default:
        return false;
    }
    if (in.Past()) return false;
    if (final) {
      end.finalBlockBit = header;
      end.endBit = in.Position();
      return true;
    }
  }
}

size_t ContinueStream(uint8_t* bytes, size_t size) {
  StreamEnd end;
  if (!FindStreamEnd(bytes, size, end)) return 0;
  bytes[end.finalBlockBit >> 3] &= uint8_t(~(1u << (end.finalBlockBit & 7)));
  // The stored block's header (BFINAL 0, BTYPE 00) and its padding are all
  // zero bits: clear what follows the end in its byte and add whole bytes.
  size_t at = size_t(end.endBit >> 3);
  unsigned used = unsigned(end.endBit & 7);
  if (used != 0) bytes[at++] &= uint8_t((1u << used) - 1);
  if (used == 0 || used > 5) bytes[at++] = 0;
  const uint8_t lengths[4] = {0x00, 0x00, 0xFF, 0xFF};
  memcpy(bytes + at, lengths, 4);
  return at + 4;
}

}  // namespace vornpack
