// The DEFLATE stream decoder: stored, fixed-code and dynamic-code blocks of a
// raw RFC 1951 stream, read through FillInput and written through FlushOutput.
//
// The window holds the 32768 bytes of the current round; the previous
// round's bytes (zeros in the first round) lie in front of it, so that a
// back-reference always reads straight behind its own position, also past
// the window's start. The window moves on through a larger area as it is
// flushed, so the previous round stays where it was written; only at the
// area's end do its bytes move to the front. The first round's zeros are
// written only when a reference first needs them.
//
// Symbols are decoded by one loop body built twice, with the same results,
// fetches and flushes. The careful build follows the fetch rule byte by
// byte. The fast build runs while plenty of input and window space remain:
// it refills a 64-bit bit buffer eight bytes at a time, takes up to three
// literals per refill and copies references in words, and gives back whole
// bytes it read ahead whenever it stops, so that the input pointer, the
// input count and CompressedLeft are exactly what the byte-by-byte rule
// leaves.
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
uint32_t InflateFastStops = 0;

#define WINDOW_SIZE INFLATE_WINDOW_SIZE
#define MAX_CODE_LENGTH 15
#define END_OF_BLOCK 256
#define INVALID_EXTRA 99

#if defined(__GNUC__)
#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define LIKELY(x) (x)
#define UNLIKELY(x) (x)
#define ALWAYS_INLINE inline
#endif
// The fast loop is also built for processors with BMI2 (shifts by any
// register, bit-field extraction) and chosen when the program loads.
// GCC before 11 has no x86-64-v3 level: it gets the BMI2 instructions alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__clang__) && __GNUC__ < 11
#define FAST_LOOP_CLONES __attribute__((target_clones("bmi2", "default")))
#elif defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_ADDRESS__)
#define FAST_LOOP_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define FAST_LOOP_CLONES
#endif

// Base lengths and extra bits of length symbols 257 to 287 (286 and 287 are
// invalid codes), and of distance symbols 0 to 31 (30 and 31 are invalid).
static const uint16_t LengthBases[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                         35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
static const uint8_t LengthExtra[31] = {0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        1,
                                        1,
                                        1,
                                        1,
                                        2,
                                        2,
                                        2,
                                        2,
                                        3,
                                        3,
                                        3,
                                        3,
                                        4,
                                        4,
                                        4,
                                        4,
                                        5,
                                        5,
                                        5,
                                        5,
                                        0,
                                        INVALID_EXTRA,
                                        INVALID_EXTRA};
static const uint16_t DistanceBases[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                           49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                           2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,     0};
static const uint8_t DistanceExtra[32] = {0,
                                          0,
                                          0,
                                          0,
                                          1,
                                          1,
                                          2,
                                          2,
                                          3,
                                          3,
                                          4,
                                          4,
                                          5,
                                          5,
                                          6,
                                          6,
                                          7,
                                          7,
                                          8,
                                          8,
                                          9,
                                          9,
                                          10,
                                          10,
                                          11,
                                          11,
                                          12,
                                          12,
                                          13,
                                          13,
                                          INVALID_EXTRA,
                                          INVALID_EXTRA};
// The order in which a dynamic block sends its code-length code lengths.
static const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Scratch arrays: the lengths of a dynamic block (literal/length lengths, then
// distance lengths), the fixed code's lengths, symbols sorted by code length
// and the fetch reach of each of them.
static uint8_t DynamicLengths[320];
static uint8_t FixedLengths[288];
static uint16_t SortedSymbols[288];
static uint8_t SortedReach[288];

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

// ---- Entries ----

static inline uint32_t EntryConsume(uint32_t entry) { return entry & 0xFF; }
static inline uint32_t EntryCodeBits(uint32_t entry) { return (entry >> 8) & 0xF; }
static inline uint32_t EntryReach(uint32_t entry) { return (entry >> 12) & 0xF; }
static inline uint32_t EntrySubTable(uint32_t entry) { return (entry >> 12) & 0xFFFF; }
static inline bool EntryIsLink(uint32_t entry) {
  return (entry & (DECODE_EXCEPTIONAL | DECODE_END | DECODE_INVALID)) == DECODE_EXCEPTIONAL;
}
static inline uint64_t LowBits(uint64_t bits, uint32_t count) { return bits & ((1ull << count) - 1); }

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
static void ZeroHistory(void) {
  memset(InflateState.window - HISTORY_SIZE, 0, HISTORY_SIZE);
  InflateState.historyReady = true;
}

// Writes the full window; returns FlushOutput's result, which is also kept as
// the error code. On 0 the next round starts behind it, with the `over`
// bytes already written past the window's end as its first ones (the window
// position is left to the caller). At the area's end the window and those
// bytes move to the front instead; the window's bytes stay behind when the
// next round is known to be overwritten whole before anything reads them.
static int32_t FlushWindow(bool keepHistory = true, uint32_t over = 0) {
  InflateState.errorCode = FlushOutput(InflateState.window, WINDOW_SIZE);
  if (InflateState.errorCode != 0) return InflateState.errorCode;
  uint8_t* next = InflateState.window + WINDOW_SIZE;
  if (next + WINDOW_SIZE + WINDOW_OVERFLOW > InflateState.area + AREA_SIZE) {
    next = InflateState.area + HISTORY_SIZE;
    if (keepHistory)
      memcpy(InflateState.area, InflateState.window, WINDOW_SIZE + over);
    else
      memcpy(next, InflateState.window + WINDOW_SIZE, over);
  }
  InflateState.window = next;
  InflateState.historyReady = true;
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

// The next canonical code of `length` bits, bit-reversed as `code` is.
static inline uint32_t NextReversedCode(uint32_t code, uint32_t length) {
  uint32_t bit = 1u << (length - 1);
  while (code & bit) {
    code ^= bit;
    bit >>= 1;
  }
  return code ^ bit;
}

// Eight code lengths as one word, to find words of zeros.
static inline uint64_t LoadLengths(const uint8_t* lengths) {
  uint64_t word;
  memcpy(&word, lengths, sizeof word);
  return word;
}

static inline uint32_t ReverseBits(uint32_t code, uint32_t length) {
  uint32_t reversed = 0;
  for (uint32_t i = 0; i < length; i++) reversed |= ((code >> i) & 1) << (length - 1 - i);
  return reversed;
}

// Width of a sub-table starting at `depth` whose first code has `length`,
// with `remaining` codes of that length still to be placed: it grows while
// the codes of the next lengths cannot fill it, up to `limit` bits.
static uint32_t SubTableWidth(const uint32_t* lengthCount, uint32_t length, uint32_t remaining,
                              uint32_t depth, uint32_t limit) {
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

struct RuleLevel {
  uint32_t depth;  // bits taken by the tables above
  uint32_t width;
  uint32_t prefix;  // the `depth` low bits that lead here
};

// Lays the code out as the byte-by-byte rule's multi-level tables would be:
// a root of `rootWidth` bits, and sub-tables no wider than the root that
// grow while their codes cannot fill them, cut to end at the end-of-block
// code's length `endLength`. Stores in SortedReach, for each of the `codes`
// real codes, the end of the table its walk ends in (how far the rule
// fetches for it); `lengthCount` includes the filler codes of the longest
// length. Returns the most bits a code's reach lies past its own end.
static uint32_t MeasureReach(const uint32_t* lengthCount, uint32_t shortest, uint32_t longest, uint32_t codes,
                             uint32_t rootWidth, uint32_t endLength) {
  // The codes that fit the root all reach its end; the next code follows
  // the root's share of the code space.
  uint32_t inRoot = 0, space = 0;
  for (uint32_t length = shortest; length <= rootWidth; length++) {
    inRoot += lengthCount[length];
    space += lengthCount[length] << (rootWidth - length);
  }
  uint32_t index = inRoot < codes ? inRoot : codes;
  memset(SortedReach, (int)rootWidth, index);
  uint32_t excess = rootWidth - shortest;
  uint32_t code = space >= (1u << rootWidth) ? 0 : ReverseBits(space, rootWidth);
  RuleLevel levels[MAX_CODE_LENGTH + 1];
  int level = 0;
  levels[0] = {0, rootWidth, 0};
  for (uint32_t length = rootWidth + 1; length <= longest && index < codes; length++) {
    for (uint32_t remaining = lengthCount[length]; remaining > 0 && index < codes; remaining--) {
      while (level > 0 && (code & ((1u << levels[level].depth) - 1)) != levels[level].prefix) level--;
      while (length > levels[level].depth + levels[level].width) {
        const RuleLevel* parent = &levels[level];
        uint32_t depth = parent->depth + parent->width;
        uint32_t limit = longest - depth < rootWidth ? longest - depth : rootWidth;
        uint32_t width = SubTableWidth(lengthCount, length, remaining, depth, limit);
        if (endLength != 0 && depth < endLength && depth + width > endLength) width = endLength - depth;
        levels[level + 1] = {depth, width, code & ((1u << depth) - 1)};
        level++;
      }
      uint32_t reach = levels[level].depth + levels[level].width;
      SortedReach[index++] = (uint8_t)reach;
      if (reach - length > excess) excess = reach - length;
      code = NextReversedCode(code, length);
    }
  }
  return excess;
}

// The entry of the symbol at `index` of the sorted codes, for a code with
// `bits` bits at its level.
static inline uint32_t SymbolEntry(const uint16_t* sorted, uint32_t index, uint32_t bits,
                                   uint32_t simpleBound, const uint16_t* bases, const uint8_t* extraBits) {
  uint32_t symbol = sorted[index];
  uint32_t head = (uint32_t)SortedReach[index] << 12 | bits << 8;
  if (symbol < simpleBound) {
    if (symbol == END_OF_BLOCK) return DECODE_EXCEPTIONAL | DECODE_END | head | bits;
    return DECODE_LITERAL | symbol << 16 | head | bits;
  }
  uint32_t extra = extraBits[symbol - simpleBound];
  if (extra == INVALID_EXTRA) return DECODE_EXCEPTIONAL | DECODE_INVALID | head | bits;
  return (uint32_t)bases[symbol - simpleBound] << 16 | head | (bits + extra);
}

// Stores `entry` at every index of a table of 2^width entries whose low
// `bits` bits are `code`.
static inline void Repeat(uint32_t* table, uint32_t width, uint32_t code, uint32_t bits, uint32_t entry) {
  for (uint32_t i = code; i < (1u << width); i += 1u << bits) table[i] = entry;
}

// Fills the first level with the codes that fit it and the sub-tables with
// the longer ones; returns 0, or 3 when the storage is too small.
static int32_t FillTable(DecodeTable* table, const uint16_t* sorted, const uint32_t* lengthCount,
                         uint32_t shortest, uint32_t longest, uint32_t simpleBound, const uint16_t* bases,
                         const uint8_t* extraBits, bool complete) {
  uint32_t* entries = table->entries;
  const uint32_t first = table->lookupBits;
  uint32_t code = 0, index = 0;
  // Codes up to the first level's width, each stored once at its own length
  // and the table doubled between lengths, since a code of length k repeats
  // every 2^k entries.
  uint32_t size = 1u << shortest;
  for (uint32_t length = shortest; length <= first; length++) {
    if (length > shortest) {
      memcpy(entries + size, entries, size * sizeof *entries);
      size <<= 1;
    }
    for (uint32_t remaining = lengthCount[length]; remaining > 0; remaining--) {
      entries[code] = SymbolEntry(sorted, index++, length, simpleBound, bases, extraBits);
      code = NextReversedCode(code, length);
    }
  }
  // Longer codes: one sub-table per first-level prefix, wide enough for
  // every code under it.
  uint32_t next = 1u << first, prefix = ~0u, start = 0, width = 0;
  for (uint32_t length = first + 1; length <= longest; length++) {
    for (uint32_t remaining = lengthCount[length]; remaining > 0; remaining--) {
      if ((code & ((1u << first) - 1)) != prefix) {
        prefix = code & ((1u << first) - 1);
        width = SubTableWidth(lengthCount, length, remaining, first, longest - first);
        if (width > longest - first) width = longest - first;
        start = next;
        next += 1u << width;
        if (next > table->capacity) return INFLATE_NO_MEMORY;
        entries[prefix] = DECODE_EXCEPTIONAL | start << 12 | width << 8 | first;
      }
      Repeat(entries + start, width, code >> first, length - first,
             SymbolEntry(sorted, index++, length - first, simpleBound, bases, extraBits));
      code = NextReversedCode(code, length);
    }
  }
  if (complete) return 0;
  // The unused code space follows the last code: blocks of invalid entries,
  // each as short as its alignment allows, so that the byte-by-byte loop
  // knows a code is invalid as soon as its bits say so.
  uint32_t canonical = index == 0 ? 0 : ReverseBits(code, longest);
  if (index > 0 && code == 0) return 0;  // the code space is used up after all
  uint32_t reach = (uint32_t)table->rootWidth;
  while (canonical < (1u << longest)) {
    uint32_t span = canonical == 0 ? longest : (uint32_t)__builtin_ctz(canonical);
    uint32_t length = longest - span;
    uint32_t reversed = ReverseBits(canonical >> span, length);
    uint32_t head = (length > reach ? length : reach) << 12;
    if (length <= first) {
      Repeat(entries, first, reversed, length,
             DECODE_EXCEPTIONAL | DECODE_INVALID | head | length << 8 | length);
    } else {
      uint32_t link = entries[reversed & ((1u << first) - 1)];
      uint32_t bits = length - first;
      Repeat(entries + EntrySubTable(link), EntryCodeBits(link), reversed >> first, bits,
             DECODE_EXCEPTIONAL | DECODE_INVALID | head | bits << 8 | bits);
    }
    canonical += 1u << span;
  }
  return 0;
}

int32_t BuildDecodeTable(const uint8_t* lengths, uint32_t count, uint32_t simpleBound, const uint16_t* bases,
                         const uint8_t* extraBits, DecodeTable* table) {
  table->present = false;
  table->excess = 0;
  // Eight lengths at a time: a word of zeros (most of a small code's
  // lengths) at once, the others in four interleaved sets, so that repeated
  // lengths do not wait on each other's increments.
  uint32_t counts[4][MAX_CODE_LENGTH + 1] = {};
  uint32_t i = 0, zeros = 0;
  uint64_t all = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word = LoadLengths(lengths + i);
    if (word == 0) {
      zeros += 8;
      continue;
    }
    all |= word;
    for (uint32_t j = 0; j < 8; j++) counts[j & 3][lengths[i + j] & MAX_CODE_LENGTH]++;
  }
  for (; i < count; i++) {
    counts[0][lengths[i] & MAX_CODE_LENGTH]++;
    all |= lengths[i];
  }
  if (all & 0xF0F0F0F0F0F0F0F0ull) return INFLATE_BAD_CODE;  // a length above 15
  uint32_t lengthCount[MAX_CODE_LENGTH + 1];
  for (uint32_t length = 0; length <= MAX_CODE_LENGTH; length++)
    lengthCount[length] = counts[0][length] + counts[1][length] + counts[2][length] + counts[3][length];
  lengthCount[0] += zeros;
  if (lengthCount[0] == count) {
    table->rootWidth = 0;
    return 0;
  }
  uint32_t shortest = 1, longest = MAX_CODE_LENGTH;
  while (lengthCount[shortest] == 0) shortest++;
  while (lengthCount[longest] == 0) longest--;
  uint32_t width = table->rootWidth < (int32_t)shortest ? shortest : (uint32_t)table->rootWidth;
  if (width > longest) width = longest;
  uint32_t endLength = simpleBound > END_OF_BLOCK && count > END_OF_BLOCK ? lengths[END_OF_BLOCK] : 0;
  if (endLength != 0 && width > endLength) width = endLength;

  int32_t left = 1;  // unused codes of the current length
  for (uint32_t length = 1; length <= longest; length++) {
    left = (left << 1) - (int32_t)lengthCount[length];
    if (left < 0) return INFLATE_BAD_CODE;
  }
  uint32_t codes = count - lengthCount[0];

  // Symbols by length, those without a code in front of the others, where
  // they are passed over: words of zeros are skipped, the rest placed
  // without a branch.
  uint32_t offsets[MAX_CODE_LENGTH + 1];
  offsets[0] = 0;
  for (uint32_t length = 0; length < MAX_CODE_LENGTH; length++)
    offsets[length + 1] = offsets[length] + lengthCount[length];
  uint32_t symbol = 0;
  for (; symbol + 8 <= count; symbol += 8) {
    if (LoadLengths(lengths + symbol) == 0) continue;
    for (uint32_t j = 0; j < 8; j++) SortedSymbols[offsets[lengths[symbol + j]]++] = (uint16_t)(symbol + j);
  }
  for (; symbol < count; symbol++) SortedSymbols[offsets[lengths[symbol]]++] = (uint16_t)symbol;
  const uint16_t* sorted = SortedSymbols + lengthCount[0];

  // The rule's layout counts the unused code space as codes of the longest
  // length; the table itself stores it as invalid entries.
  uint32_t ruleCount[MAX_CODE_LENGTH + 1];
  memcpy(ruleCount, lengthCount, sizeof ruleCount);
  ruleCount[longest] += (uint32_t)left;
  table->excess = MeasureReach(ruleCount, shortest, longest, codes, width, endLength);
  table->rootWidth = (int32_t)width;
  if (table->lookupBits > longest) table->lookupBits = longest;
  if ((1u << table->lookupBits) > table->capacity) return INFLATE_NO_MEMORY;
  int32_t result =
      FillTable(table, sorted, lengthCount, shortest, longest, simpleBound, bases, extraBits, left == 0);
  if (result != 0) return result;
  table->present = true;
  return left != 0 && longest > 1 ? 1 : 0;
}

// ---- Looking codes up ----

// Looks the next code up by the fetch rule and returns its entry, the
// first level's bits consumed when it sits in a sub-table. The rule fetches
// as far as the code's reach; bytes are fetched one at a time until the
// bits pending decide the code, which never passes that reach.
static uint32_t LookUpCode(const uint32_t* table, uint32_t lookupBits, uint32_t rootWidth) {
  NeedBits(rootWidth);
  const uint64_t mask = (1ull << lookupBits) - 1;
  uint32_t entry;
  bool linked;
  for (;;) {
    uint64_t bits = InflateState.bitBuffer;  // zeros above the pending bits
    entry = table[bits & mask];
    uint32_t known = EntryCodeBits(entry);
    linked = EntryIsLink(entry);
    if (linked) {
      entry = table[EntrySubTable(entry) + LowBits(bits >> lookupBits, EntryCodeBits(entry))];
      known = lookupBits + EntryCodeBits(entry);
    }
    if (known <= InflateState.bitCount) break;
    FetchByte();
  }
  NeedBits(EntryReach(entry));
  if (linked) DropBits(lookupBits);
  return entry;
}

// Consumes a length or distance entry's code and extra bits by the fetch
// rule; returns its base plus the extra.
static inline uint32_t ReadCodeValue(uint32_t entry) {
  uint32_t codeBits = EntryCodeBits(entry);
  DropBits(codeBits);
  return (entry >> 16) + ReadBits(EntryConsume(entry) - codeBits);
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

static inline void Copy16(uint8_t* to, const uint8_t* from) {
  uint8_t block[16];
  memcpy(block, from, sizeof block);
  memcpy(to, block, sizeof block);
}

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

// ---- Copying references in words ----

// Copies `length` bytes from `distance` back, all of them behind `out` or
// written by the copy itself. Writes up to 31 bytes past the end, and reads
// as far past the source.
static ALWAYS_INLINE void CopyReference(uint8_t* out, uint32_t length, uint32_t distance) {
  const uint8_t* source = out - distance;
  uint8_t* end = out + length;
  if (LIKELY(distance >= 16)) {
    Copy16(out, source);
    Copy16(out + 16, source + 16);
    while (out + 32 < end) {
      out += 32;
      source += 32;
      Copy16(out, source);
      Copy16(out + 16, source + 16);
    }
  } else if (distance >= 8) {
    // Each word is read after the store that wrote it.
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
      StoreWord(out + 16, word);
      StoreWord(out + 24, word);
      out += 32;
    } while (out < end);
  } else {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The period's bytes repeated through a word (the copies do not overlap,
    // so the product carries nothing), stored at whole periods.
    static const uint64_t Spread[8] = {0,
                                       0,
                                       0x0001000100010001ull,
                                       0x0001000001000001ull,
                                       0x0000000100000001ull,
                                       0x0000010000000001ull,
                                       0x0001000000000001ull,
                                       0x0100000000000001ull};
    static const uint8_t Step[8] = {0, 0, 8, 6, 8, 5, 6, 7};
    uint64_t word = (LoadWord(source) & (~0ull >> (64 - 8 * distance))) * Spread[distance];
    uint32_t step = Step[distance];
    do {
      StoreWord(out, word);
      StoreWord(out + step, word);
      out += 2 * step;
    } while (out < end);
#else
    for (uint32_t i = 0; i < length; i++) out[i] = source[i];
#endif
  }
}

// ---- Symbols ----
//
// One body, built as the careful loop and as the fast one. The careful
// build fetches by the rule, writes byte by byte and flushes as the window
// fills; it hands over to the fast build as soon as there is room for it
// again. The fast build keeps its bit buffer, input and output pointers in
// registers, takes the next symbol's first-level entry before it copies a
// reference or refills, and stops in front of anything unusual (an invalid
// code, a length without distance code) for the careful build to meet it.

// What a loop ends with, besides a failure (1).
#define SYMBOLS_END 0       // the end-of-block code was consumed
#define SYMBOLS_HANDOFF -1  // the other loop goes on from the next symbol

// The codes of a block and how its loops may run.
struct BlockCode {
  const uint32_t* literals;
  const uint32_t* distances;  // NoDistances when the block has no distance code
  uint32_t literalBits;       // first-level widths of the tables
  uint32_t distanceBits;
  uint32_t literalWidth;  // the rule's root widths
  uint32_t distanceWidth;
  bool fast;  // the fast loop's fetches match the rule's
};

// The careful loop's cursor: the fetch rule on InflateState.
struct CarefulCursor {
  bool first = true;

  bool Begin(const BlockCode*) { return true; }
  // 0 to go on, a result to stop with.
  int32_t Room(const BlockCode* code) {
    if (CompressedLeft < -INFLATE_OVERRUN_LIMIT) return INFLATE_BAD_DATA;
    if (!first && code->fast && !InflateCarefulOnly && InputAvailable() > FAST_INPUT_MARGIN)
      return SYMBOLS_HANDOFF;
    first = false;
    return 0;
  }
  void Mark() {}
  uint32_t LookUpLiteral(const BlockCode* code) {
    return LookUpCode(code->literals, code->literalBits, code->literalWidth);
  }
  uint32_t LookUpDistance(const BlockCode* code) {
    return LookUpCode(code->distances, code->distanceBits, code->distanceWidth);
  }
  uint32_t SubEntry(const uint32_t*, uint32_t entry) { return entry; }  // the lookups follow links themselves
  void Consume(uint32_t entry) { DropBits(EntryCodeBits(entry)); }
  uint32_t Value(uint32_t entry) { return ReadCodeValue(entry); }
  int32_t Literals(uint32_t entry, const BlockCode*) {
    DropBits(EntryCodeBits(entry));
    return PutByte((uint8_t)(entry >> 16)) != 0 ? INFLATE_BAD_DATA : 0;
  }
  int32_t Copy(uint32_t length, uint32_t distance, const BlockCode*) {
    if (distance > InflateState.windowPosition && !InflateState.historyReady) ZeroHistory();
    while (length-- > 0) {
      uint8_t* window = InflateState.window;
      if (PutByte(window[(int32_t)InflateState.windowPosition - (int32_t)distance]) != 0)
        return INFLATE_BAD_DATA;
    }
    return 0;
  }
  int32_t Stop() { return INFLATE_BAD_DATA; }
  int32_t Finish(int32_t result) { return result; }
};

// Flushes the full window for the fast loop, whose last step of the round
// ran `over` bytes past its end: those bytes start the next round. Returns
// 0, or 1 when the flush failed.
static int32_t FlushRound(uint32_t over) {
  InflateState.windowPosition = WINDOW_SIZE;
  if (FlushWindow(true, over) != 0) return INFLATE_BAD_DATA;
  InflateState.windowPosition = over;
  return 0;
}

// The fast loop's cursor. The bit buffer is refilled to 56..63 bits at the
// start of every step, enough for a literal/length code with its extra bits
// and a distance code with its extra bits (48) and the next first-level
// lookup, or for three literals. Bits above `count` are the following input
// bytes, so ORing them in again later changes nothing. Only the low byte of
// `count` is kept exact: whole entries are subtracted from it.
struct FastCursor {
  const uint8_t* in;
  const uint8_t* inLimit;
  uint8_t* window;
  uint8_t* out;
  uint64_t bits;
  uint32_t count;
  uint32_t next;  // the next symbol's first-level entry
  bool historyReady;
  uint64_t markBits;
  uint32_t markCount;
  BlockCode code;  // a copy the window's stores cannot alias

  ALWAYS_INLINE void Refill() {
    bits |= LoadInputWord(in) << (count & 63);
    in += 7 - ((count >> 3) & 7);
    count |= 56;
  }
  ALWAYS_INLINE void Drop(uint32_t entry) {
    bits >>= (entry & 0xFF);
    count -= entry;
  }
  ALWAYS_INLINE uint32_t FirstLevel() const { return code.literals[bits & ((1ull << code.literalBits) - 1)]; }
  ALWAYS_INLINE bool Begin(const BlockCode* block) {
    int32_t available = InputAvailable();
    if (available <= FAST_INPUT_MARGIN) return false;
    code = *block;
    in = InflateState.inputPointer;
    inLimit = in + available - FAST_INPUT_MARGIN;
    window = InflateState.window;
    out = window + InflateState.windowPosition;
    bits = InflateState.bitBuffer;
    count = InflateState.bitCount;
    historyReady = InflateState.historyReady;
    Refill();
    next = FirstLevel();
    return true;
  }
  // The window is flushed here, after the step that filled it.
  ALWAYS_INLINE int32_t Room(const BlockCode*) {
    if (UNLIKELY(out >= window + WINDOW_SIZE)) {
      if (FlushRound((uint32_t)(out - window - WINDOW_SIZE)) != 0) {
        out = window + InflateState.windowPosition;
        return INFLATE_BAD_DATA;
      }
      window = InflateState.window;
      out = window + InflateState.windowPosition;
      historyReady = true;
    }
    return LIKELY(in < inLimit) ? 0 : SYMBOLS_HANDOFF;
  }
  ALWAYS_INLINE void Mark() {
    markBits = bits;
    markCount = count;
  }
  // The first-level entries; a link is followed by SubEntry.
  ALWAYS_INLINE uint32_t LookUpLiteral(const BlockCode*) { return next; }
  ALWAYS_INLINE uint32_t LookUpDistance(const BlockCode*) {
    return code.distances[bits & ((1ull << code.distanceBits) - 1)];
  }
  ALWAYS_INLINE uint32_t SubEntry(const uint32_t* table, uint32_t link) {
    Drop(link);
    return table[EntrySubTable(link) + LowBits(bits, EntryCodeBits(link))];
  }
  ALWAYS_INLINE void Consume(uint32_t entry) { Drop(entry); }
  ALWAYS_INLINE uint32_t Value(uint32_t entry) {
    uint64_t saved = bits;
    Drop(entry);
    return (entry >> 16) + (uint32_t)(LowBits(saved, entry & 0xFF) >> EntryCodeBits(entry));
  }
  // The literal, and up to two more while the next entries are literals of
  // the first level.
  ALWAYS_INLINE int32_t Literals(uint32_t entry, const BlockCode*) {
    Drop(entry);
    *out++ = (uint8_t)(entry >> 16);
    entry = FirstLevel();
    if (entry & DECODE_LITERAL) {
      Drop(entry);
      *out++ = (uint8_t)(entry >> 16);
      entry = FirstLevel();
      if (entry & DECODE_LITERAL) {
        Drop(entry);
        *out++ = (uint8_t)(entry >> 16);
        entry = FirstLevel();
      }
    }
    next = entry;
    Refill();
    return 0;
  }
  ALWAYS_INLINE int32_t Copy(uint32_t length, uint32_t distance, const BlockCode*) {
    next = FirstLevel();
    Refill();
    if (UNLIKELY(!historyReady) && distance > (uint64_t)(out - window)) {
      ZeroHistory();
      historyReady = true;
    }
    CopyReference(out, length, distance);
    out += length;
    return 0;
  }
  ALWAYS_INLINE int32_t Stop() {
    bits = markBits;
    count = markCount;
    InflateFastStops++;
    return SYMBOLS_HANDOFF;
  }
  ALWAYS_INLINE int32_t Finish(int32_t result) {
    // Every lookup so far looked no further than the next symbol's will, or
    // than the end-of-block code: the consumed position is as far as counts.
    uint32_t pending = count & 0xFF;
    SettleInput(in, bits, pending, (int64_t)(in - InflateState.inputPointer) * 8 - pending);
    InflateState.windowPosition = (uint32_t)(out - window);
    if (out >= window + WINDOW_SIZE && result != INFLATE_BAD_DATA &&
        FlushRound((uint32_t)(out - window - WINDOW_SIZE)) != 0)
      return INFLATE_BAD_DATA;
    return result;
  }
};

// Decodes symbols up to the end-of-block code, or until the other loop is to
// go on. Returns SYMBOLS_END, SYMBOLS_HANDOFF, or 1 for invalid data or a
// failed flush.
template <class Cursor>
static ALWAYS_INLINE int32_t RunSymbols(const BlockCode* code) {
  Cursor cursor;
  if (!cursor.Begin(code)) return SYMBOLS_HANDOFF;
  for (;;) {
    int32_t result = cursor.Room(code);
    if (result != 0) return cursor.Finish(result);
    cursor.Mark();
    uint32_t entry = cursor.LookUpLiteral(code);
    if (LIKELY(entry & DECODE_LITERAL)) {
    literal:
      result = cursor.Literals(entry, code);
      if (result != 0) return cursor.Finish(result);
      continue;
    }
    if (UNLIKELY(entry & DECODE_EXCEPTIONAL)) {
      if (EntryIsLink(entry)) {
        entry = cursor.SubEntry(code->literals, entry);
        if (entry & DECODE_LITERAL) goto literal;
      }
      if (entry & DECODE_EXCEPTIONAL) {
        if (entry & DECODE_END) {
          cursor.Consume(entry);
          return cursor.Finish(SYMBOLS_END);
        }
        return cursor.Finish(cursor.Stop());
      }
    }
    uint32_t length = cursor.Value(entry);
    entry = cursor.LookUpDistance(code);
    if (UNLIKELY(entry & DECODE_EXCEPTIONAL)) {
      if (EntryIsLink(entry)) entry = cursor.SubEntry(code->distances, entry);
      if (entry & DECODE_EXCEPTIONAL) return cursor.Finish(cursor.Stop());
    }
    uint32_t distance = cursor.Value(entry);
    result = cursor.Copy(length, distance, code);
    if (result != 0) return cursor.Finish(result);
  }
}

FAST_LOOP_CLONES static int32_t DecodeSymbolsFast(const BlockCode* code) {
  return RunSymbols<FastCursor>(code);
}

static int32_t DecodeSymbolsCarefully(const BlockCode* code) { return RunSymbols<CarefulCursor>(code); }

// Decodes symbols up to the end-of-block code. Returns 0, or 1 for invalid
// data or a failed flush.
static int32_t DecodeSymbols(const BlockCode* code) {
  bool fast = code->fast && !InflateCarefulOnly;
  for (;;) {
    int32_t result = fast ? DecodeSymbolsFast(code) : SYMBOLS_HANDOFF;
    if (result == SYMBOLS_HANDOFF) result = DecodeSymbolsCarefully(code);
    if (result != SYMBOLS_HANDOFF) return result;
  }
}

// The fast loop's fetches match the rule's when no code's lookups reach
// further past its end than the next literal/length lookup will.
static bool FastLoopFits(const DecodeTable* literals, const DecodeTable* distances) {
  uint32_t bound = (uint32_t)literals->rootWidth;
  return literals->excess <= bound && (!distances->present || distances->excess <= bound);
}

// The distance table of a block without distance code: every code invalid,
// known so without a bit.
static const uint32_t NoDistances[1] = {DECODE_EXCEPTIONAL | DECODE_INVALID};

static BlockCode CodeOf(const DecodeTable* literals, const DecodeTable* distances) {
  BlockCode code;
  code.literals = literals->entries;
  code.distances = distances->present ? distances->entries : NoDistances;
  code.literalBits = literals->lookupBits;
  code.distanceBits = distances->present ? distances->lookupBits : 0;
  code.literalWidth = (uint32_t)literals->rootWidth;
  code.distanceWidth = (uint32_t)distances->rootWidth;
  code.fast = FastLoopFits(literals, distances);
  return code;
}

// ---- Blocks ----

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

// The fixed code never changes: its tables are built once for the process.
static uint32_t FixedLiteralEntries[1u << 9];
static uint32_t FixedDistanceEntries[1u << 5];
static BlockCode FixedCode;
static bool FixedCodeBuilt = false;

static void BuildFixedCode(void) {
  SetFixedLengths();
  DecodeTable literals = {FixedLiteralEntries, 1u << 9, DECODE_LITERAL_BITS, 7, 0, false};
  BuildDecodeTable(FixedLengths, 288, 257, LengthBases, LengthExtra, &literals);
  DecodeTable distances = {FixedDistanceEntries, 1u << 5, DECODE_DISTANCE_BITS, 5, 0, false};
  BuildDecodeTable(FixedDistanceLengths, 30, 0, DistanceBases, DistanceExtra, &distances);
  FixedCode = CodeOf(&literals, &distances);
  FixedCodeBuilt = true;
}

static int32_t DecodeFixedBlock(void) {
  if (!FixedCodeBuilt) BuildFixedCode();
  return DecodeSymbols(&FixedCode) != 0 ? INFLATE_BAD_DATA : 0;
}

// Reads code lengths into DynamicLengths from *index on, while the input
// buffer holds plenty, with the word-at-a-time bit buffer. Stops in front of
// an invalid symbol or a repeat that runs past `total`, for the careful loop
// to meet them. The code-length code's codes are at most 7 bits long, so
// they all sit in the first level, and the rule's lookup is `width` bits.
static void ReadCodeLengthsFast(const DecodeTable* table, uint32_t total, uint32_t* index,
                                uint8_t* previous) {
  int32_t available = InputAvailable();
  if (available <= FAST_INPUT_MARGIN || InflateCarefulOnly) return;
  const uint8_t* const start = InflateState.inputPointer;
  const uint8_t* in = start;
  const uint8_t* const inLimit = start + available - FAST_INPUT_MARGIN;
  uint64_t bits = InflateState.bitBuffer;
  uint32_t count = InflateState.bitCount;
  const uint32_t* entries = table->entries;
  const uint64_t mask = (1ull << table->lookupBits) - 1;
  const uint32_t width = (uint32_t)table->rootWidth;
  int64_t reach = -(int64_t)count;
  uint32_t at = *index;
  uint8_t last = *previous;
  while (at < total && in < inLimit) {
    bits |= LoadInputWord(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
    int64_t symbolStart = (int64_t)(in - start) * 8 - count;
    uint32_t entry = entries[bits & mask];
    if (entry & DECODE_EXCEPTIONAL) break;
    uint32_t symbol = (entry >> 16) & 0x1F;
    uint32_t codeLength = EntryCodeBits(entry);
    uint64_t codeBits = bits >> codeLength;
    if (symbol < 16) {
      bits = codeBits;
      count -= codeLength;
      DynamicLengths[at++] = last = (uint8_t)symbol;
    } else {
      static const uint8_t extraBits[3] = {2, 3, 7};
      static const uint8_t repeatBase[3] = {3, 3, 11};
      uint32_t extra = extraBits[symbol - 16];
      uint32_t repeat = repeatBase[symbol - 16] + (uint32_t)LowBits(codeBits, extra);
      if (at + repeat > total) break;
      uint8_t length = symbol == 16 ? last : 0;
      memset(DynamicLengths + at, length, repeat);
      at += repeat;
      last = length;
      bits = codeBits >> extra;
      count -= codeLength + extra;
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
static int32_t ReadCodeLengths(const DecodeTable* table, uint32_t total) {
  uint32_t index = 0;
  uint8_t previous = 0;
  ReadCodeLengthsFast(table, total, &index, &previous);
  while (index < total) {
    if (CompressedLeft < -INFLATE_OVERRUN_LIMIT) return INFLATE_BAD_DATA;
    uint32_t entry = LookUpCode(table->entries, table->lookupBits, (uint32_t)table->rootWidth);
    if (entry & DECODE_EXCEPTIONAL) return INFLATE_BAD_DATA;
    DropBits(EntryCodeBits(entry));
    uint32_t symbol = (entry >> 16) & 0x1F;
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
  DecodeTable table = {InflateState.tables + DECODE_LITERAL_ENTRIES + DECODE_DISTANCE_ENTRIES,
                       DECODE_CODE_LENGTH_ENTRIES,
                       DECODE_CODE_LENGTH_BITS,
                       7,
                       0,
                       false};
  int32_t result = BuildDecodeTable(codeLengths, 19, 19, nullptr, nullptr, &table);
  if (result == 1 || (result == 0 && !table.present)) return INFLATE_BAD_DATA;
  if (result != 0) return result;
  return ReadCodeLengths(&table, total);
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

  DecodeTable literals = {InflateState.tables, DECODE_LITERAL_ENTRIES, DECODE_LITERAL_BITS, 9, 0, false};
  result = BuildDecodeTable(DynamicLengths, literalCount, 257, LengthBases, LengthExtra, &literals);
  if (result == 1 || (result == 0 && !literals.present)) return INFLATE_BAD_DATA;
  if (result != 0) return result;
  DecodeTable distances = {InflateState.tables + DECODE_LITERAL_ENTRIES,
                           DECODE_DISTANCE_ENTRIES,
                           DECODE_DISTANCE_BITS,
                           6,
                           0,
                           false};
  result = BuildDecodeTable(DynamicLengths + literalCount, distanceCount, 0, DistanceBases, DistanceExtra,
                            &distances);
  if (result > 1) return result;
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
