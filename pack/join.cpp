#include "pack/join.h"

#include <bit>
#include <cstring>
#include <vector>

namespace vornpack {
namespace {

// Longest code of any of the three codes; tables are indexed by this many
// bits.
const unsigned kMaxCodeBits = 15;
const size_t kTableSize = size_t(1) << kMaxCodeBits;

// The bits of a stream, read from its first byte's lowest bit on. Reads past
// the end see zeros; the walk checks the position against the end itself.
struct Bits {
  const uint8_t* bytes;
  size_t size;
  uint64_t position = 0;  // in bits

  // The next 57 bits or more, the next one lowest.
  uint64_t Peek() const {
    size_t at = size_t(position >> 3);
    uint64_t word = 0;
    if (at + 8 <= size) {
      memcpy(&word, bytes + at, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    } else {
      for (size_t i = 0; at + i < size && i < 8; i++) word |= uint64_t(bytes[at + i]) << (8 * i);
    }
    return word >> (position & 7);
  }
  uint32_t Take(unsigned count) {
    uint32_t value = uint32_t(Peek() & ((uint64_t(1) << count) - 1));
    position += count;
    return value;
  }
  bool Past() const { return position > uint64_t(size) * 8; }
};

// A code's decoding table: for every value of the next kMaxCodeBits bits,
// the symbol whose code they start with (entry >> 4) and that code's length
// (entry & 15); 0 where no code starts so.
using Table = std::vector<uint16_t>;

// Builds the canonical code of `lengths[0, count)` (0: the symbol has no
// code) into `table`. False when the lengths over-subscribe the code; an
// incomplete code is accepted (its missing codes stay 0).
bool BuildTable(const uint8_t* lengths, unsigned count, Table& table) {
  unsigned perLength[kMaxCodeBits + 1] = {};
  for (unsigned s = 0; s < count; s++) perLength[lengths[s]]++;
  int left = 1;
  unsigned next[kMaxCodeBits + 1] = {};
  for (unsigned n = 1, code = 0; n <= kMaxCodeBits; n++) {
    left = left * 2 - int(perLength[n]);
    if (left < 0) return false;
    code = (code + perLength[n - 1] * (n > 1)) << 1;
    next[n] = code;
  }
  table.assign(kTableSize, 0);
  for (unsigned s = 0; s < count; s++) {
    unsigned n = lengths[s];
    if (n == 0) continue;
    unsigned code = next[n]++, reversed = 0;
    for (unsigned i = 0; i < n; i++) reversed |= ((code >> i) & 1) << (n - 1 - i);
    for (size_t i = reversed; i < kTableSize; i += size_t(1) << n) table[i] = uint16_t(s << 4 | n);
  }
  return true;
}

// The next symbol of the code in `table`; false when no code starts there.
bool Decode(Bits& in, const Table& table, unsigned& symbol) {
  uint16_t entry = table[in.Peek() & (kTableSize - 1)];
  if (entry == 0) return false;
  in.position += entry & 15;
  symbol = entry >> 4;
  return true;
}

// Extra bits of the length symbols 257 to 285.
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The symbols of one Huffman-coded block up to its end-of-block code, each
// length with its distance; false on a symbol no code has or one the format
// does not define (286, 287, distance 30, 31), or when the block runs past
// the stream's end.
bool WalkSymbols(Bits& in, const Table& lengths, const Table& distances) {
  for (;;) {
    if (in.Past()) return false;
    unsigned symbol = 0;
    if (!Decode(in, lengths, symbol)) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return !in.Past();
    if (symbol > 285) return false;
    in.position += kLengthExtra[symbol - 257];
    if (!Decode(in, distances, symbol) || symbol > 29) return false;
    in.position += symbol < 4 ? 0 : symbol / 2 - 1;
  }
}

// The fixed codes of block type 1.
void FixedTables(Table& lengths, Table& distances) {
  uint8_t n[288];
  memset(n, 8, 144);
  memset(n + 144, 9, 112);
  memset(n + 256, 7, 24);
  memset(n + 280, 8, 8);
  BuildTable(n, 288, lengths);
  memset(n, 5, 30);
  BuildTable(n, 30, distances);
}

// A dynamic block's header: the code-length code, then the code lengths of
// both codes, run-length coded (16 repeats the previous length 3 to 6 times,
// 17 and 18 give 3 to 10 and 11 to 138 zeros). False when a count is out of
// range, a repeat has no previous length or runs past the lengths, a code
// is over-subscribed, or the end-of-block symbol has no code.
bool DynamicTables(Bits& in, Table& lengths, Table& distances) {
  static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  unsigned litCount = in.Take(5) + 257, distCount = in.Take(5) + 1, codeCount = in.Take(4) + 4;
  if (litCount > 286 || distCount > 30) return false;
  uint8_t n[286 + 30] = {};
  for (unsigned i = 0; i < codeCount; i++) n[kOrder[i]] = uint8_t(in.Take(3));
  Table codeLengths;
  if (!BuildTable(n, 19, codeLengths)) return false;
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
      value = n[i - 1], repeat = 3 + in.Take(2);
    } else {
      repeat = symbol == 17 ? 3 + in.Take(3) : 11 + in.Take(7);
    }
    if (i + repeat > litCount + distCount) return false;
    memset(n + i, value, repeat);
    i += repeat;
  }
  return n[256] != 0 && BuildTable(n, litCount, lengths) && BuildTable(n + litCount, distCount, distances);
}

}  // namespace

bool FindStreamEnd(const uint8_t* bytes, size_t size, StreamEnd& end) {
  Bits in{bytes, size};
  Table lengths, distances, fixedLengths, fixedDistances;
  for (;;) {
    uint64_t header = in.position;
    if (header >= uint64_t(size) * 8) return false;  // no final block
    bool final = in.Take(1) != 0;
    switch (in.Take(2)) {
      case 0: {  // stored: to the byte boundary, LEN, NLEN, LEN bytes
        in.position = (in.position + 7) & ~uint64_t(7);
        uint32_t length = in.Take(16), complement = in.Take(16);
        if ((length ^ complement) != 0xFFFF) return false;
        in.position += uint64_t(length) * 8;
        break;
      }
      case 1:
        if (fixedLengths.empty()) FixedTables(fixedLengths, fixedDistances);
        if (!WalkSymbols(in, fixedLengths, fixedDistances)) return false;
        break;
      case 2:
        if (!DynamicTables(in, lengths, distances) || !WalkSymbols(in, lengths, distances)) return false;
        break;
      default:
        return false;
    }
    if (in.Past()) return false;
    if (final) {
      end.finalBlockBit = header;
      end.endBit = in.position;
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
