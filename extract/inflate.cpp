// The DEFLATE stream decoder: stored, fixed-code and dynamic-code blocks of a
// raw RFC 1951 stream, read through FillInput and written through FlushOutput.
//
// The window is a ring of 32768 bytes; positions not yet written in the
// current round hold the previous round's bytes (zeros in the first), which
// is what a back-reference reaching past the window start copies.
//
// Symbols are decoded by two loops that give the same results, fetches and
// flushes. The careful loop follows the fetch rule byte by byte. The fast
// loop runs while plenty of input and window space remain: it refills a
// 64-bit bit buffer eight bytes at a time and copies references in words,
// and gives back whole bytes it read ahead whenever it stops, so that the
// input pointer, the input count and CompressedLeft are exactly what the
// byte-by-byte rule leaves.
#include "extract/inflate.h"

#include <cstdlib>
#include <cstring>

int32_t CompressedLeft = 0;
uint8_t* InflateInputBuffer = nullptr;
struct InflateState InflateState;

static void* AllocateFromHeap(size_t size) { return malloc(size); }
static void ReleaseToHeap(void* block) { free(block); }
void* (*InflateAllocate)(size_t size) = AllocateFromHeap;
void (*InflateRelease)(void* block) = ReleaseToHeap;
bool InflateCarefulOnly = false;

#define WINDOW_SIZE INFLATE_WINDOW_SIZE
#define MAX_CODE_LENGTH 15
#define END_OF_BLOCK 256

#if defined(__GNUC__)
#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define LIKELY(x) (x)
#define UNLIKELY(x) (x)
#define ALWAYS_INLINE inline
#endif
// The fast loops are also built for processors with BMI2 (shifts by any
// register) and chosen when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define FAST_LOOP_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define FAST_LOOP_CLONES
#endif

// Base lengths and extra bits of length symbols 257 to 287 (286 and 287 are
// invalid codes), and of distance symbols 0 to 31 (30 and 31 are invalid).
static const uint16_t LengthBases[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                         35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
static const uint8_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                        3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, DECODE_INVALID, DECODE_INVALID};
static const uint16_t DistanceBases[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                           49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                           2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,     0};
static const uint8_t DistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,              6,
                                          7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, DECODE_INVALID, DECODE_INVALID};
// The order in which a dynamic block sends its code-length code lengths.
static const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Scratch arrays: the lengths of a dynamic block (literal/length lengths, then
// distance lengths), the fixed code's lengths, symbols sorted by code length.
static uint8_t DynamicLengths[320];
static uint8_t FixedLengths[288];
static uint16_t SortedSymbols[288];

// Readable bytes behind the window, for the word copies' reads past a
// reference that ends at the window's end.
#define WINDOW_SLACK 32

// ---- Input bits ----

// Fetches one byte into the bit buffer: the next byte of the stream, or the
// all-ones fill once CompressedLeft is used up or FillInput has nothing.
static void FetchByte(void) {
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
static uint32_t ReadBits(uint32_t count) {
  NeedBits(count);
  uint32_t bits = (uint32_t)(InflateState.bitBuffer & ((1u << count) - 1));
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

// Writes the full window; returns FlushOutput's result, which is also kept as
// the error code. On 0 the window starts over.
static int32_t FlushWindow(void) {
  InflateState.errorCode = FlushOutput(InflateState.window, WINDOW_SIZE);
  if (InflateState.errorCode != 0) return InflateState.errorCode;
  InflateState.windowPosition = 0;
  return 0;
}

// Stores one decoded byte; returns a non-zero flush result.
static inline int32_t PutByte(uint8_t byte) {
  InflateState.window[InflateState.windowPosition++] = byte;
  if (InflateState.windowPosition == WINDOW_SIZE) return FlushWindow();
  return 0;
}

// ---- Decoding tables ----

// Width of a sub-table starting at `depth` whose first code has `length`,
// with `remaining` codes of that length still to be placed.
static uint32_t SubTableWidth(const uint32_t* lengthCount, uint32_t length, uint32_t remaining,
                              uint32_t depth, uint32_t rootWidth, uint32_t longest) {
  uint32_t limit = longest - depth < rootWidth ? longest - depth : rootWidth;
  uint32_t width = length - depth;
  uint32_t empty = 1u << width;
  if (empty > remaining) {
    empty -= remaining;
    uint32_t next = length;
    while (++width < limit) {
      empty <<= 1;
      ++next;
      if (empty <= lengthCount[next]) break;
      empty -= lengthCount[next];
    }
  }
  return width;
}

// Allocates a table of 2^width entries behind its hidden link entry and links
// it behind `last`; returns the table, or nullptr.
static DecodeEntry* AllocateTable(uint32_t width, DecodeEntry** last) {
  size_t entries = ((size_t)1 << width) + 1;
  DecodeEntry* block = (DecodeEntry*)InflateAllocate(entries * sizeof(DecodeEntry));
  if (block == nullptr) return nullptr;
  block[0].op = 0;
  block[0].bits = (uint8_t)width;
  block[0].value = 0;
  block[0].totalBits = 0;
  block[0].table = nullptr;
  if (*last != nullptr) (*last)[-1].table = block + 1;
  *last = block + 1;
  return block + 1;
}

void ReleaseDecodeTable(DecodeEntry* table) {
  while (table != nullptr) {
    DecodeEntry* next = table[-1].table;
    InflateRelease(table - 1);
    table = next;
  }
}

// The entry for the symbol at `index` of the sorted list (beyond it: filler).
static DecodeEntry SymbolEntry(uint32_t index, uint32_t codes, uint32_t simpleBound, const uint16_t* bases,
                               const uint8_t* extraBits) {
  DecodeEntry entry = {DECODE_INVALID, 0, 0, 0, nullptr};
  if (index >= codes) return entry;
  uint32_t symbol = SortedSymbols[index];
  if (symbol < simpleBound) {
    entry.op = symbol == END_OF_BLOCK ? 15 : 16;
    entry.value = (uint16_t)symbol;
  } else {
    entry.op = extraBits[symbol - simpleBound];
    entry.value = bases[symbol - simpleBound];
  }
  return entry;
}

struct TableLevel {
  DecodeEntry* entries;
  uint32_t depth;   // bits taken by the tables above
  uint32_t width;
  uint32_t prefix;  // the `depth` low bits that lead here
};

// The next canonical code of `length` bits, bit-reversed as `code` is.
static inline uint32_t NextReversedCode(uint32_t code, uint32_t length) {
  uint32_t bit = 1u << (length - 1);
  while (code & bit) {
    code ^= bit;
    bit >>= 1;
  }
  return code ^ bit;
}

// Places the codes that fit the root, advancing *code and *index. Each is
// stored once, at its own length, and the table is doubled between lengths,
// since a code of length k repeats every 2^k entries. Entries not reached by
// such a code hold whatever the doubling copied until a link takes them.
static void FillRootTable(const uint32_t* lengthCount, uint32_t shortest, uint32_t codes, uint32_t simpleBound,
                          const uint16_t* bases, const uint8_t* extraBits, DecodeEntry* root, uint32_t rootWidth,
                          uint32_t* code, uint32_t* index) {
  uint32_t size = 1u << shortest;
  for (uint32_t length = shortest; length <= rootWidth; length++) {
    if (length > shortest) {
      memcpy(root + size, root, size * sizeof(DecodeEntry));
      size <<= 1;
    }
    for (uint32_t remaining = lengthCount[length]; remaining > 0; remaining--) {
      DecodeEntry entry = SymbolEntry((*index)++, codes, simpleBound, bases, extraBits);
      entry.bits = (uint8_t)length;
      entry.totalBits = (uint8_t)(length + (entry.op < 15 ? entry.op : 0));
      memcpy(&root[*code], &entry, 8);  // code entries leave `table` unset
      *code = NextReversedCode(*code, length);
    }
  }
}

// Places the canonical codes into the root and its sub-tables; returns 0, or
// 3 when a sub-table cannot be had.
static int32_t FillDecodeTables(uint32_t* lengthCount, uint32_t shortest, uint32_t longest, uint32_t codes,
                                uint32_t simpleBound, const uint16_t* bases, const uint8_t* extraBits,
                                uint32_t endLength, DecodeEntry* root, uint32_t rootWidth) {
  uint32_t code = 0;  // the current code, bit-reversed
  uint32_t index = 0;
  FillRootTable(lengthCount, shortest, codes, simpleBound, bases, extraBits, root, rootWidth, &code, &index);
  TableLevel levels[MAX_CODE_LENGTH + 1];
  int level = 0;
  levels[0] = {root, 0, rootWidth, 0};
  DecodeEntry* last = root;
  for (uint32_t length = rootWidth + 1; length <= longest; length++) {
    for (uint32_t remaining = lengthCount[length]; remaining > 0; remaining--) {
      while (level > 0 && (code & ((1u << levels[level].depth) - 1)) != levels[level].prefix) level--;
      while (length > levels[level].depth + levels[level].width) {
        TableLevel* parent = &levels[level];
        uint32_t depth = parent->depth + parent->width;
        uint32_t width = SubTableWidth(lengthCount, length, remaining, depth, rootWidth, longest);
        if (endLength != 0 && depth < endLength && depth + width > endLength) width = endLength - depth;
        DecodeEntry* sub = AllocateTable(width, &last);
        if (sub == nullptr) return INFLATE_NO_MEMORY;
        uint32_t prefix = code & ((1u << depth) - 1);
        DecodeEntry link = {(uint8_t)(16 + width), (uint8_t)parent->width, 0, (uint8_t)parent->width, sub};
        parent->entries[prefix >> parent->depth] = link;
        levels[++level] = {sub, depth, width, prefix};
      }
      TableLevel* table = &levels[level];
      DecodeEntry entry = SymbolEntry(index++, codes, simpleBound, bases, extraBits);
      entry.bits = (uint8_t)(length - table->depth);
      entry.totalBits = (uint8_t)(entry.bits + (entry.op < 15 ? entry.op : 0));
      uint64_t head;  // code entries leave `table` unset
      memcpy(&head, &entry, sizeof head);
      uint32_t step = 1u << entry.bits;
      for (uint32_t i = code >> table->depth; i < (1u << table->width); i += step)
        memcpy(&table->entries[i], &head, sizeof head);
      code = NextReversedCode(code, length);
    }
  }
  return 0;
}

int32_t BuildDecodeTable(const uint8_t* lengths, uint32_t count, uint32_t simpleBound,
                         const uint16_t* bases, const uint8_t* extraBits,
                         DecodeEntry** table, int32_t* rootWidth) {
  *table = nullptr;
  // Counted in four interleaved sets, so that repeated lengths do not wait
  // on each other's increments.
  uint32_t counts[4][MAX_CODE_LENGTH + 1] = {};
  uint32_t i = 0, all = 0;
  for (; i + 4 <= count; i += 4) {
    for (uint32_t j = 0; j < 4; j++) counts[j][lengths[i + j] & MAX_CODE_LENGTH]++;
    all |= (uint32_t)lengths[i] | lengths[i + 1] | lengths[i + 2] | lengths[i + 3];
  }
  for (; i < count; i++) {
    counts[0][lengths[i] & MAX_CODE_LENGTH]++;
    all |= lengths[i];
  }
  if (all > MAX_CODE_LENGTH) return INFLATE_BAD_CODE;
  uint32_t lengthCount[MAX_CODE_LENGTH + 1];
  for (uint32_t length = 0; length <= MAX_CODE_LENGTH; length++)
    lengthCount[length] = counts[0][length] + counts[1][length] + counts[2][length] + counts[3][length];
  if (lengthCount[0] == count) {
    *rootWidth = 0;
    return 0;
  }
  uint32_t shortest = 1, longest = MAX_CODE_LENGTH;
  while (lengthCount[shortest] == 0) shortest++;
  while (lengthCount[longest] == 0) longest--;
  uint32_t width = *rootWidth < (int32_t)shortest ? shortest : (uint32_t)*rootWidth;
  if (width > longest) width = longest;
  uint32_t endLength = simpleBound > END_OF_BLOCK && count > END_OF_BLOCK ? lengths[END_OF_BLOCK] : 0;
  if (endLength != 0 && width > endLength) width = endLength;

  int32_t left = 1;  // unused codes of the current length
  for (uint32_t length = 1; length <= longest; length++) {
    left = (left << 1) - (int32_t)lengthCount[length];
    if (left < 0) return INFLATE_BAD_CODE;
  }
  uint32_t codes = count - lengthCount[0];
  lengthCount[longest] += (uint32_t)left;

  uint32_t offsets[MAX_CODE_LENGTH + 2];
  offsets[1] = 0;
  for (uint32_t length = 1; length <= MAX_CODE_LENGTH; length++) offsets[length + 1] = offsets[length] + lengthCount[length];
  for (uint32_t symbol = 0; symbol < count; symbol++)
    if (lengths[symbol] != 0) SortedSymbols[offsets[lengths[symbol]]++] = (uint16_t)symbol;

  DecodeEntry* last = nullptr;
  DecodeEntry* root = AllocateTable(width, &last);
  if (root == nullptr) return INFLATE_NO_MEMORY;
  if (FillDecodeTables(lengthCount, shortest, longest, codes, simpleBound, bases, extraBits, endLength, root,
                       width) != 0) {
    ReleaseDecodeTable(root);
    return INFLATE_NO_MEMORY;
  }
  *table = root;
  *rootWidth = (int32_t)width;
  return left != 0 && longest > 1 ? 1 : 0;
}

// The widest table of a code, its root left out when `skipRoot`.
static uint32_t WidestTable(const DecodeEntry* table, bool skipRoot) {
  uint32_t widest = 0;
  if (table != nullptr && skipRoot) table = table[-1].table;
  for (; table != nullptr; table = table[-1].table)
    if (table[-1].bits > widest) widest = table[-1].bits;
  return widest;
}

// ---- Symbols, the careful way ----

// Walks the tables to the entry of the next code, fetching as the rule says;
// returns nullptr for an invalid code (nothing of it consumed at its level).
static const DecodeEntry* LookUpCode(const DecodeEntry* table, uint32_t width) {
  NeedBits(width);
  const DecodeEntry* entry = &table[InflateState.bitBuffer & ((1u << width) - 1)];
  while (entry->op > 16) {
    if (entry->op == DECODE_INVALID) return nullptr;
    uint32_t subWidth = entry->op - 16u;
    DropBits(entry->bits);
    NeedBits(subWidth);
    entry = &entry->table[InflateState.bitBuffer & ((1u << subWidth) - 1)];
  }
  return entry;
}

// Copies `length` bytes from `distance` back, byte by byte, flushing as the
// window fills; returns a non-zero flush result.
static int32_t CopyCarefully(uint32_t length, uint32_t distance) {
  while (length-- > 0) {
    uint8_t* window = InflateState.window;
    int32_t result = PutByte(window[(InflateState.windowPosition - distance) & (WINDOW_SIZE - 1)]);
    if (result != 0) return result;
  }
  return 0;
}

// Decodes one symbol by the byte-by-byte rule. Returns true when the block
// has ended, with *result 0 (end of block) or the failure.
static bool DecodeOneSymbol(const DecodeEntry* literals, const DecodeEntry* distances, uint32_t literalWidth,
                            uint32_t distanceWidth, int32_t* result) {
  *result = INFLATE_BAD_DATA;
  if (CompressedLeft < -INFLATE_OVERRUN_LIMIT) return true;
  const DecodeEntry* entry = LookUpCode(literals, literalWidth);
  if (entry == nullptr) return true;
  DropBits(entry->bits);
  if (entry->op == 16) {
    *result = PutByte((uint8_t)entry->value);
    return *result != 0;
  }
  if (entry->op == 15) {
    *result = 0;
    return true;
  }
  uint32_t length = entry->value + ReadBits(entry->op);
  if (distances == nullptr) return true;
  entry = LookUpCode(distances, distanceWidth);
  if (entry == nullptr) return true;
  DropBits(entry->bits);
  uint32_t distance = entry->value + ReadBits(entry->op);
  *result = CopyCarefully(length, distance);
  return *result != 0;
}

// ---- Reading ahead ----

// Input bytes a fast loop keeps in hand: each of its refills loads a word.
#define FAST_INPUT_MARGIN 8

static inline uint64_t LoadWord(const uint8_t* bytes) {
  uint64_t word;
  memcpy(&word, bytes, sizeof word);
  return word;
}

static inline void StoreWord(uint8_t* bytes, uint64_t word) { memcpy(bytes, &word, sizeof word); }

// Eight input bytes as a little-endian word: the first byte lowest.
static inline uint64_t LoadInputWord(const uint8_t* bytes) {
  uint64_t word = LoadWord(bytes);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
}

// Ends a fast loop that took input from InflateState.inputPointer up to
// `in`, holding `count` unconsumed bits in `bits`: leaves the input as the
// byte-by-byte rule would after looking as far as bit `reach` (counted from
// the loop's first byte; at least the consumed position). Whole bytes read
// further are given back to the input buffer and to CompressedLeft; bytes
// fetched before the loop began stay fetched.
static void SettleInput(const uint8_t* in, uint64_t bits, uint32_t count, int64_t reach) {
  const uint8_t* start = InflateState.inputPointer;
  int64_t consumed = (int64_t)(in - start) * 8 - count;
  int64_t taken = reach > 0 ? (reach + 7) / 8 : 0;
  if (taken > in - start) taken = in - start;
  count = (uint32_t)(taken * 8 - consumed);
  bits &= count == 0 ? 0 : (~0ull >> (64 - count));
  InflateState.inputPointer = start + taken;
  InflateState.inputCount -= (int32_t)taken;
  CompressedLeft -= (int32_t)taken;
  InflateState.bitBuffer = bits;
  InflateState.bitCount = count;
}

// ---- Symbols, the fast way ----

// Window space the fast loop needs for one step: a longest match, the 16
// bytes kept behind it and the overrun of its word copies.
#define FAST_WINDOW_MARGIN (258 + 24)

// Copies `length` bytes from `distance` back (behind `out` in the window).
// May write up to 15 bytes past the end and read up to 15 past the source.
static ALWAYS_INLINE void CopyBehind(uint8_t* out, uint32_t length, uint32_t distance) {
  const uint8_t* source = out - distance;
  uint8_t* end = out + length;
  if (distance >= 8) {
    do {
      StoreWord(out, LoadWord(source));
      StoreWord(out + 8, LoadWord(source + 8));
      out += 16;
      source += 16;
    } while (out < end);
  } else if (distance == 1) {
    uint64_t word = source[0] * 0x0101010101010101ull;
    do {
      StoreWord(out, word);
      StoreWord(out + 8, word);
      out += 16;
    } while (out < end);
  } else {
    // Repeat the pattern byte by byte until the source lies a whole word
    // behind, then by words from a multiple of the distance back.
    uint32_t stride = distance * ((8 + distance - 1) / distance);
    uint32_t head = stride < length ? stride : length;
    for (uint32_t i = 0; i < head; i++) out[i] = source[i];
    out += head;
    source = out - stride;
    while (out < end) {
      StoreWord(out, LoadWord(source));
      out += 8;
      source += 8;
    }
  }
}

// Copies `length` bytes from `source`, which lies ahead of `out` in the
// ring (the previous round's bytes). Every word is read before the store
// that could reach it. May write and read up to 15 bytes past the ends.
static ALWAYS_INLINE void CopyAhead(uint8_t* out, const uint8_t* source, uint32_t length) {
  uint8_t* end = out + length;
  do {
    StoreWord(out, LoadWord(source));
    StoreWord(out + 8, LoadWord(source + 8));
    out += 16;
    source += 16;
  } while (out < end);
}

// Copies a reference at window position `out`, whose end stays clear of the
// window's end by at least 16 bytes. The 16 bytes behind the reference are
// put back afterwards: they are the previous round's, still to be copied
// by references that reach back nearly a whole window.
static ALWAYS_INLINE void CopyReference(uint8_t* window, uint8_t* out, uint32_t length, uint32_t distance) {
  uint8_t* end = out + length;
  uint8_t kept[16];
  memcpy(kept, end, sizeof kept);
  uint32_t position = (uint32_t)(out - window);
  if (LIKELY(distance <= position)) {
    CopyBehind(out, length, distance);
  } else {
    const uint8_t* source = out + WINDOW_SIZE - distance;
    uint32_t first = distance - position;  // bytes up to the ring's end
    if (length <= first) {
      CopyAhead(out, source, length);
    } else {
      CopyAhead(out, source, first);
      CopyBehind(out + first, length - first, distance);
    }
  }
  memcpy(end, kept, sizeof kept);
}

// Decodes symbols while at least FAST_INPUT_MARGIN bytes of input and
// FAST_WINDOW_MARGIN bytes of window remain. Returns true when it consumed
// the end-of-block code; false when it stopped in front of a symbol (for the
// careful loop to take, also when that symbol is invalid).
//
// The bit buffer is refilled to 56..63 bits at the start of every symbol,
// enough for a literal/length code with its extra bits and a distance code
// with its extra bits (48), or for three literals. Bits above `count` are the
// following input bytes, so ORing them in again later changes nothing. The
// next symbol's root entry is looked up before a reference is copied.
FAST_LOOP_CLONES static bool DecodeSymbolsFast(const DecodeEntry* literals, const DecodeEntry* distances, uint32_t literalWidth,
                              uint32_t distanceWidth) {
  int32_t available = InputAvailable();
  if (available <= FAST_INPUT_MARGIN || InflateState.windowPosition >= WINDOW_SIZE - FAST_WINDOW_MARGIN) return false;
  const uint8_t* in = InflateState.inputPointer;
  const uint8_t* const inLimit = in + available - FAST_INPUT_MARGIN;
  uint8_t* const window = InflateState.window;
  uint8_t* out = window + InflateState.windowPosition;
  uint8_t* const outLimit = window + WINDOW_SIZE - FAST_WINDOW_MARGIN;
  uint64_t bits = InflateState.bitBuffer;
  uint32_t count = InflateState.bitCount;
  const uint64_t literalMask = (1u << literalWidth) - 1;
  const uint64_t distanceMask = (1u << distanceWidth) - 1;
  uint64_t symbolBits;
  uint32_t symbolCount;
  bool ended = false;

  bits |= LoadInputWord(in) << count;
  in += (63 - count) >> 3;
  count |= 56;
  const DecodeEntry* entry = &literals[bits & literalMask];
  while (in < inLimit && out < outLimit) {
    symbolBits = bits;
    symbolCount = count;
    uint32_t op = entry->op;
    if (LIKELY(op == 16)) {
      bits >>= entry->bits;
      count -= entry->bits;
      *out++ = (uint8_t)entry->value;
      entry = &literals[bits & literalMask];
      if (entry->op == 16) {
        bits >>= entry->bits;
        count -= entry->bits;
        *out++ = (uint8_t)entry->value;
        entry = &literals[bits & literalMask];
        if (entry->op == 16) {
          bits >>= entry->bits;
          count -= entry->bits;
          *out++ = (uint8_t)entry->value;
          entry = &literals[bits & literalMask];
        }
      }
      bits |= LoadInputWord(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
      continue;
    }
    while (op > 16) {
      if (UNLIKELY(op == DECODE_INVALID)) goto stop;
      bits >>= entry->bits;
      count -= entry->bits;
      entry = &entry->table[bits & ((1u << (op - 16)) - 1)];
      op = entry->op;
    }
    if (op < 15) {
      uint64_t codeBits = bits;
      bits >>= entry->totalBits;
      count -= entry->totalBits;
      uint32_t length = entry->value + (uint32_t)((codeBits >> entry->bits) & ((1u << op) - 1));
      if (UNLIKELY(distances == nullptr)) goto stop;
      entry = &distances[bits & distanceMask];
      op = entry->op;
      while (op > 16) {
        if (UNLIKELY(op == DECODE_INVALID)) goto stop;
        bits >>= entry->bits;
        count -= entry->bits;
        entry = &entry->table[bits & ((1u << (op - 16)) - 1)];
        op = entry->op;
      }
      codeBits = bits;
      bits >>= entry->totalBits;
      count -= entry->totalBits;
      uint32_t distance = entry->value + (uint32_t)((codeBits >> entry->bits) & ((1u << op) - 1));
      bits |= LoadInputWord(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
      entry = &literals[bits & literalMask];
      CopyReference(window, out, length, distance);
      out += length;
      continue;
    }
    bits >>= entry->bits;
    count -= entry->bits;
    if (op == 15) {
      ended = true;
      goto finish;
    }
    *out++ = (uint8_t)entry->value;
    bits |= LoadInputWord(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
    entry = &literals[bits & literalMask];
  }
  goto finish;

stop:
  bits = symbolBits;
  count = symbolCount;
finish:
  // Every lookup so far looked no further than the next symbol's will, or
  // than the end-of-block code: the consumed position is as far as counts.
  SettleInput(in, bits, count, (int64_t)(in - InflateState.inputPointer) * 8 - count);
  InflateState.windowPosition = (uint32_t)(out - window);
  return ended;
}

// ---- Symbols, the wide-table way ----
//
// For blocks with plenty of stream left, the fast loop looks codes up in
// wide single-level tables of 4-byte words, built from the same lengths as
// the block's decoding tables: 11 bits for literal/length codes, 10 for
// distances. A word holds the bits to consume (the code and its extra
// bits), the code's own length with the word's kind, and the literal or
// base. Longer codes and invalid ones are marked SLOW and are looked up in
// the decoding tables instead.

#define WIDE_LITERAL_BITS 11
#define WIDE_DISTANCE_BITS 10
#define WIDE_MIN_INPUT 4096  // stream bytes left that make the build worth it

// Kinds, in the high half of the word's second byte.
#define WIDE_LITERAL 0x00u
#define WIDE_LENGTH 0x10u  // also a distance
#define WIDE_END 0x20u
#define WIDE_SLOW 0x30u
#define WIDE_KIND 0x30u

static uint32_t WideLiterals[1u << WIDE_LITERAL_BITS];
static uint32_t WideDistances[1u << WIDE_DISTANCE_BITS];
// What the wide tables hold: nothing, the fixed code, or a dynamic block's.
enum { WIDE_NONE, WIDE_FIXED, WIDE_DYNAMIC };
static int WideTablesHold = WIDE_NONE;

static inline uint32_t WideWord(uint32_t kind, uint32_t codeLength, uint32_t extra, uint32_t value) {
  return (codeLength + extra) | ((codeLength | kind) << 8) | (value << 16);
}

// Fills a wide table from canonical code lengths; `wordFor` gives a
// symbol's word given its code length. Codes up to the table's width are
// stored once each and the table doubled between lengths; what no code
// covers stays SLOW.
static void FillWideTable(uint32_t* table, uint32_t width, const uint8_t* lengths, uint32_t count,
                          uint32_t (*wordFor)(uint32_t symbol, uint32_t length)) {
  uint32_t lengthCount[MAX_CODE_LENGTH + 1] = {0};
  for (uint32_t i = 0; i < count; i++) lengthCount[lengths[i]]++;
  uint32_t offsets[MAX_CODE_LENGTH + 2];
  offsets[1] = 0;
  for (uint32_t length = 1; length <= MAX_CODE_LENGTH; length++) offsets[length + 1] = offsets[length] + lengthCount[length];
  uint16_t sorted[288];
  for (uint32_t symbol = 0; symbol < count; symbol++)
    if (lengths[symbol] != 0) sorted[offsets[lengths[symbol]]++] = (uint16_t)symbol;
  table[0] = table[1] = WIDE_SLOW << 8;
  uint32_t size = 2, code = 0, index = 0;
  for (uint32_t length = 1; length <= width; length++) {
    if (length > 1) {
      memcpy(table + size, table, size * sizeof *table);
      size <<= 1;
    }
    for (uint32_t remaining = lengthCount[length]; remaining > 0; remaining--) {
      table[code] = wordFor(sorted[index++], length);
      code = NextReversedCode(code, length);
    }
  }
}

static uint32_t WideLiteralWord(uint32_t symbol, uint32_t length) {
  if (symbol < END_OF_BLOCK) return WideWord(WIDE_LITERAL, length, 0, symbol);
  if (symbol == END_OF_BLOCK) return WideWord(WIDE_END, length, 0, 0);
  uint32_t extra = LengthExtra[symbol - 257];
  if (extra == DECODE_INVALID) return WIDE_SLOW << 8;
  return WideWord(WIDE_LENGTH, length, extra, LengthBases[symbol - 257]);
}

static uint32_t WideDistanceWord(uint32_t symbol, uint32_t length) {
  uint32_t extra = DistanceExtra[symbol];
  if (extra == DECODE_INVALID) return WIDE_SLOW << 8;
  return WideWord(WIDE_LENGTH, length, extra, DistanceBases[symbol]);
}

static void BuildWideTables(const uint8_t* literalLengths, uint32_t literalCount, const uint8_t* distanceLengths,
                            uint32_t distanceCount) {
  FillWideTable(WideLiterals, WIDE_LITERAL_BITS, literalLengths, literalCount, WideLiteralWord);
  FillWideTable(WideDistances, WIDE_DISTANCE_BITS, distanceLengths, distanceCount, WideDistanceWord);
}

// The word for an entry of the decoding tables met at the end of a walk
// whose earlier levels are consumed already.
static inline uint32_t WordOfEntry(const DecodeEntry* entry) {
  if (entry->op == 16) return WideWord(WIDE_LITERAL, entry->bits, 0, entry->value);
  if (entry->op == 15) return WideWord(WIDE_END, entry->bits, 0, 0);
  return WideWord(WIDE_LENGTH, entry->bits, entry->op, entry->value);
}

// Walks the decoding tables from their root; returns the last entry, or
// nullptr for an invalid code. Consumes the bits of the levels passed.
static inline const DecodeEntry* WalkTables(const DecodeEntry* table, uint64_t mask, uint64_t* bits,
                                            uint32_t* count) {
  const DecodeEntry* entry = &table[*bits & mask];
  uint32_t op = entry->op;
  while (op > 16) {
    if (op == DECODE_INVALID) return nullptr;
    *bits >>= entry->bits;
    *count -= entry->bits;
    entry = &entry->table[*bits & ((1u << (op - 16)) - 1)];
    op = entry->op;
  }
  return entry;
}

// Consumes a word's code and extra bits; returns its value plus the extra.
static inline uint32_t TakeWord(uint32_t word, uint64_t* bits, uint32_t* count) {
  uint32_t total = word & 0xFF;
  uint32_t codeLength = (word >> 8) & 0x0F;
  uint64_t saved = *bits;
  *bits >>= total;
  *count -= total;
  return (word >> 16) + (uint32_t)((saved & ((1ull << total) - 1)) >> codeLength);
}

// As DecodeSymbolsFast, with the wide tables.
FAST_LOOP_CLONES static bool DecodeSymbolsWide(const DecodeEntry* literals, const DecodeEntry* distances, uint32_t literalWidth,
                              uint32_t distanceWidth) {
  int32_t available = InputAvailable();
  if (available <= FAST_INPUT_MARGIN || InflateState.windowPosition >= WINDOW_SIZE - FAST_WINDOW_MARGIN) return false;
  const uint8_t* in = InflateState.inputPointer;
  const uint8_t* const inLimit = in + available - FAST_INPUT_MARGIN;
  uint8_t* const window = InflateState.window;
  uint8_t* out = window + InflateState.windowPosition;
  uint8_t* const outLimit = window + WINDOW_SIZE - FAST_WINDOW_MARGIN;
  uint64_t bits = InflateState.bitBuffer;
  uint32_t count = InflateState.bitCount;
  const uint64_t literalMask = (1u << literalWidth) - 1;
  const uint64_t distanceMask = (1u << distanceWidth) - 1;
  const uint64_t wideLiteralMask = (1u << WIDE_LITERAL_BITS) - 1;
  const uint64_t wideDistanceMask = (1u << WIDE_DISTANCE_BITS) - 1;
  uint64_t symbolBits;
  uint32_t symbolCount;
  bool ended = false;

  bits |= LoadInputWord(in) << count;
  in += (63 - count) >> 3;
  count |= 56;
  uint32_t word = WideLiterals[bits & wideLiteralMask];
  while (in < inLimit && out < outLimit) {
    symbolBits = bits;
    symbolCount = count;
    if (LIKELY((word & (WIDE_KIND << 8)) == (WIDE_LITERAL << 8))) {
      // Up to three literals, each at most 11 bits.
      bits >>= word & 0xFF;
      count -= word & 0xFF;
      *out++ = (uint8_t)(word >> 16);
      word = WideLiterals[bits & wideLiteralMask];
      if ((word & (WIDE_KIND << 8)) == (WIDE_LITERAL << 8)) {
        bits >>= word & 0xFF;
        count -= word & 0xFF;
        *out++ = (uint8_t)(word >> 16);
        word = WideLiterals[bits & wideLiteralMask];
        if ((word & (WIDE_KIND << 8)) == (WIDE_LITERAL << 8)) {
          bits >>= word & 0xFF;
          count -= word & 0xFF;
          *out++ = (uint8_t)(word >> 16);
          word = WideLiterals[bits & wideLiteralMask];
        }
      }
      bits |= LoadInputWord(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
      continue;
    }
    if (UNLIKELY((word & (WIDE_KIND << 8)) == (WIDE_SLOW << 8))) {
      const DecodeEntry* entry = WalkTables(literals, literalMask, &bits, &count);
      if (entry == nullptr) goto stop;
      word = WordOfEntry(entry);
      if ((word & (WIDE_KIND << 8)) == (WIDE_LITERAL << 8)) {
        bits >>= word & 0xFF;
        count -= word & 0xFF;
        *out++ = (uint8_t)(word >> 16);
        bits |= LoadInputWord(in) << count;
        in += (63 - count) >> 3;
        count |= 56;
        word = WideLiterals[bits & wideLiteralMask];
        continue;
      }
    }
    if ((word & (WIDE_KIND << 8)) == (WIDE_END << 8)) {
      bits >>= word & 0xFF;
      count -= word & 0xFF;
      ended = true;
      goto finish;
    }
    {
      // A length (at most 15 + 5 bits), then its distance (15 + 13).
      uint32_t length = TakeWord(word, &bits, &count);
      if (UNLIKELY(distances == nullptr)) goto stop;
      word = WideDistances[bits & wideDistanceMask];
      if (UNLIKELY((word & (WIDE_KIND << 8)) == (WIDE_SLOW << 8))) {
        const DecodeEntry* entry = WalkTables(distances, distanceMask, &bits, &count);
        if (entry == nullptr) goto stop;
        word = WordOfEntry(entry);
      }
      uint32_t distance = TakeWord(word, &bits, &count);
      bits |= LoadInputWord(in) << count;
      in += (63 - count) >> 3;
      count |= 56;
      word = WideLiterals[bits & wideLiteralMask];
      CopyReference(window, out, length, distance);
      out += length;
    }
  }
  goto finish;

stop:
  bits = symbolBits;
  count = symbolCount;
finish:
  SettleInput(in, bits, count, (int64_t)(in - InflateState.inputPointer) * 8 - count);
  InflateState.windowPosition = (uint32_t)(out - window);
  return ended;
}

// The code lengths a block's tables were built from, for the wide tables.
struct BlockLengths {
  const uint8_t* literals;
  uint32_t literalCount;
  const uint8_t* distances;
  uint32_t distanceCount;
  int kind;  // WIDE_FIXED or WIDE_DYNAMIC
};

// Decodes symbols up to the end-of-block code. Returns 0, 1 for invalid
// data, or a non-zero flush result.
static int32_t DecodeSymbols(const DecodeEntry* literals, const DecodeEntry* distances, int32_t literalWidth,
                             int32_t distanceWidth, const BlockLengths* lengths) {
  // The fast loops read ahead and hand back bytes at symbol boundaries;
  // their fetches match the byte-by-byte rule only when no lookup peeks
  // further than the next literal/length lookup will, which holds unless a
  // sub-table is wider than the literal/length root plus one bit.
  uint32_t bound = (uint32_t)literalWidth + 1;
  bool fast = !InflateCarefulOnly && WidestTable(literals, true) <= bound && WidestTable(distances, false) <= bound;
  bool wide = fast && CompressedLeft >= WIDE_MIN_INPUT;
  if (wide && (lengths->kind == WIDE_DYNAMIC || WideTablesHold != WIDE_FIXED)) {
    BuildWideTables(lengths->literals, lengths->literalCount, lengths->distances, lengths->distanceCount);
    WideTablesHold = lengths->kind;
  }
  for (;;) {
    if (wide && DecodeSymbolsWide(literals, distances, (uint32_t)literalWidth, (uint32_t)distanceWidth)) return 0;
    if (!wide && fast && DecodeSymbolsFast(literals, distances, (uint32_t)literalWidth, (uint32_t)distanceWidth))
      return 0;
    int32_t result;
    if (DecodeOneSymbol(literals, distances, (uint32_t)literalWidth, (uint32_t)distanceWidth, &result))
      return result;
  }
}

// ---- Blocks ----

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
      int32_t result = FlushWindow();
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

static int32_t BuildFixedTables(void) {
  SetFixedLengths();
  DecodeEntry* literals = nullptr;
  int32_t literalWidth = 7;
  int32_t result = BuildDecodeTable(FixedLengths, 288, 257, LengthBases, LengthExtra, &literals, &literalWidth);
  if (result != 0) {
    ReleaseDecodeTable(literals);
    return result;
  }
  DecodeEntry* distances = nullptr;
  int32_t distanceWidth = 5;
  result = BuildDecodeTable(FixedDistanceLengths, 30, 0, DistanceBases, DistanceExtra, &distances, &distanceWidth);
  if (result > 1) {
    ReleaseDecodeTable(literals);
    return result;
  }
  InflateState.fixedLiteralTable = literals;
  InflateState.fixedDistanceTable = distances;
  InflateState.fixedLiteralWidth = literalWidth;
  InflateState.fixedDistanceWidth = distanceWidth;
  return 0;
}

static int32_t DecodeFixedBlock(void) {
  if (InflateState.fixedLiteralTable == nullptr) {
    int32_t result = BuildFixedTables();
    if (result != 0) return result;
  }
  SetFixedLengths();
  BlockLengths lengths = {FixedLengths, 288, FixedDistanceLengths, 30, WIDE_FIXED};
  int32_t result = DecodeSymbols(InflateState.fixedLiteralTable, InflateState.fixedDistanceTable,
                                 InflateState.fixedLiteralWidth, InflateState.fixedDistanceWidth, &lengths);
  return result != 0 ? INFLATE_BAD_DATA : 0;
}

// Reads code lengths into DynamicLengths from *index on, while the input
// buffer holds plenty, with the word-at-a-time bit buffer. Stops in front of
// an invalid symbol or a repeat that runs past `total`, for the careful loop
// to meet them. The code-length code's codes are at most 7 bits long, so
// they all sit in the root table.
static void ReadCodeLengthsFast(const DecodeEntry* table, uint32_t width, uint32_t total, uint32_t* index,
                                uint8_t* previous) {
  int32_t available = InputAvailable();
  if (available <= FAST_INPUT_MARGIN || InflateCarefulOnly) return;
  const uint8_t* const start = InflateState.inputPointer;
  const uint8_t* in = start;
  const uint8_t* const inLimit = start + available - FAST_INPUT_MARGIN;
  uint64_t bits = InflateState.bitBuffer;
  uint32_t count = InflateState.bitCount;
  const uint64_t mask = (1u << width) - 1;
  int64_t reach = -(int64_t)count;
  uint32_t at = *index;
  uint8_t last = *previous;
  while (at < total && in < inLimit) {
    bits |= LoadInputWord(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
    int64_t symbolStart = (int64_t)(in - start) * 8 - count;
    const DecodeEntry* entry = &table[bits & mask];
    if (entry->op == DECODE_INVALID) break;
    uint32_t symbol = entry->value;
    uint64_t codeBits = bits >> entry->bits;
    if (symbol < 16) {
      bits = codeBits;
      count -= entry->bits;
      DynamicLengths[at++] = last = (uint8_t)symbol;
    } else {
      static const uint8_t extraBits[3] = {2, 3, 7};
      static const uint8_t repeatBase[3] = {3, 3, 11};
      uint32_t extra = extraBits[symbol - 16];
      uint32_t repeat = repeatBase[symbol - 16] + (uint32_t)(codeBits & ((1u << extra) - 1));
      if (at + repeat > total) break;
      uint8_t length = symbol == 16 ? last : 0;
      memset(DynamicLengths + at, length, repeat);
      at += repeat;
      last = length;
      bits = codeBits >> extra;
      count -= entry->bits + extra;
    }
    reach = symbolStart + width;
  }
  int64_t consumed = (int64_t)(in - start) * 8 - count;
  SettleInput(in, bits, count, consumed > reach ? consumed : reach);
  *index = at;
  *previous = last;
}

// Reads the nl + nd code lengths of a dynamic block with the code-length
// table into DynamicLengths; returns 0 or 1.
static int32_t ReadCodeLengths(const DecodeEntry* table, uint32_t width, uint32_t total) {
  uint32_t index = 0;
  uint8_t previous = 0;
  ReadCodeLengthsFast(table, width, total, &index, &previous);
  while (index < total) {
    if (CompressedLeft < -INFLATE_OVERRUN_LIMIT) return INFLATE_BAD_DATA;
    const DecodeEntry* entry = LookUpCode(table, width);
    if (entry == nullptr) return INFLATE_BAD_DATA;
    DropBits(entry->bits);
    uint32_t symbol = entry->value;
    if (symbol < 16) {
      DynamicLengths[index++] = previous = (uint8_t)symbol;
      continue;
    }
    uint32_t repeat;
    uint8_t length = 0;
    if (symbol == 16) {
      repeat = 3 + ReadBits(2);
      length = previous;
    } else if (symbol == 17) {
      repeat = 3 + ReadBits(3);
    } else {
      repeat = 11 + ReadBits(7);
    }
    if (index + repeat > total) return INFLATE_BAD_DATA;
    memset(DynamicLengths + index, length, repeat);
    index += repeat;
    previous = length;
  }
  return 0;
}

// Reads the code-length code and the lengths it codes; returns 0 or a result.
static int32_t ReadDynamicLengths(uint32_t total, uint32_t lengthCodes) {
  uint8_t codeLengths[19] = {0};
  for (uint32_t i = 0; i < lengthCodes; i++) codeLengths[CodeLengthOrder[i]] = (uint8_t)ReadBits(3);
  DecodeEntry* table = nullptr;
  int32_t width = 7;
  int32_t result = BuildDecodeTable(codeLengths, 19, 19, nullptr, nullptr, &table, &width);
  if (result == 1 || (result == 0 && table == nullptr)) {
    ReleaseDecodeTable(table);
    return INFLATE_BAD_DATA;
  }
  if (result != 0) return result;
  result = ReadCodeLengths(table, (uint32_t)width, total);
  ReleaseDecodeTable(table);
  return result;
}

static int32_t DecodeDynamicBlock(void) {
  uint32_t literalCount = ReadBits(5) + 257;
  uint32_t distanceCount = ReadBits(5) + 1;
  uint32_t lengthCodes = ReadBits(4) + 4;
  int32_t result = ReadDynamicLengths(literalCount + distanceCount, lengthCodes);
  if (result != 0) return result;

  DecodeEntry* literals = nullptr;
  int32_t literalWidth = 9;
  result = BuildDecodeTable(DynamicLengths, literalCount, 257, LengthBases, LengthExtra, &literals, &literalWidth);
  if (result == 1 || (result == 0 && literals == nullptr)) {
    ReleaseDecodeTable(literals);
    return INFLATE_BAD_DATA;
  }
  if (result != 0) return result;
  DecodeEntry* distances = nullptr;
  int32_t distanceWidth = 6;
  result = BuildDecodeTable(DynamicLengths + literalCount, distanceCount, 0, DistanceBases, DistanceExtra,
                            &distances, &distanceWidth);
  if (result > 1) {
    ReleaseDecodeTable(literals);
    return result;
  }
  BlockLengths lengths = {DynamicLengths, literalCount, DynamicLengths + literalCount, distanceCount, WIDE_DYNAMIC};
  result = DecodeSymbols(literals, distances, literalWidth, distanceWidth, &lengths);
  ReleaseDecodeTable(distances);
  ReleaseDecodeTable(literals);
  return result != 0 ? INFLATE_BAD_DATA : 0;
}

// ---- The stream ----

static void ReleaseFixedTables(void) {
  if (InflateState.fixedLiteralTable != nullptr) {
    ReleaseDecodeTable(InflateState.fixedDistanceTable);
    ReleaseDecodeTable(InflateState.fixedLiteralTable);
  }
  InflateState.fixedLiteralTable = nullptr;
  InflateState.fixedDistanceTable = nullptr;
}

void BeginInflate(void) {
  if (InflateState.window != nullptr) EndInflate();
  InflateState.errorCode = 0;
  WideTablesHold = WIDE_NONE;
  InflateState.window = (uint8_t*)InflateAllocate(WINDOW_SIZE + WINDOW_SLACK);
  if (InflateState.window != nullptr) memset(InflateState.window, 0, WINDOW_SIZE + WINDOW_SLACK);
}

void EndInflate(void) {
  ReleaseFixedTables();
  if (InflateState.window != nullptr) InflateRelease(InflateState.window);
  InflateState.window = nullptr;
}

int32_t Inflate(void) {
  if (InflateState.window == nullptr || InflateInputBuffer == nullptr) return INFLATE_NO_MEMORY;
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
