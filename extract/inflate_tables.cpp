// Building decoding tables from canonical codes: counting and sorting the
// lengths, laying out the first level and the sub-tables, filling the unused
// code space with invalid entries, and measuring how far the fetch rule
// reaches for each code (see inflate_symbols.h for the rule).
#include "extract/inflate_tables.h"

#include "extract/inflate.h"  // INFLATE_THREAD

#include <cstring>

const uint16_t LengthBases[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
// clang-format off
const uint8_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, INVALID_EXTRA, INVALID_EXTRA};
// clang-format on
const uint16_t DistanceBases[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,   33,
                                    49,   65,   97,   129,  193,  257,   385,   513,   769, 1025, 1537,
                                    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0,   0};
// clang-format off
const uint8_t DistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                   7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, INVALID_EXTRA, INVALID_EXTRA};
// clang-format on

// Scratch arrays of the table being built: symbols sorted by code length,
// and the fetch reach of each of them.
static INFLATE_THREAD uint16_t SortedSymbols[288];
static INFLATE_THREAD uint8_t SortedReach[288];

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

// Lays the code out as the fetch rule's multi-level tables would be:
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
  levels[0] = {.depth = 0, .width = rootWidth, .prefix = 0};
  for (uint32_t length = rootWidth + 1; length <= longest && index < codes; length++) {
    for (uint32_t remaining = lengthCount[length]; remaining > 0 && index < codes; remaining--) {
      while (level > 0 && (code & ((1u << levels[level].depth) - 1)) != levels[level].prefix) level--;
      while (length > levels[level].depth + levels[level].width) {
        const RuleLevel* parent = &levels[level];
        uint32_t depth = parent->depth + parent->width;
        uint32_t limit = longest - depth < rootWidth ? longest - depth : rootWidth;
        uint32_t width = SubTableWidth(lengthCount, length, remaining, depth, limit);
        if (endLength != 0 && depth < endLength && depth + width > endLength) width = endLength - depth;
        levels[level + 1] = {.depth = depth, .width = width, .prefix = code & ((1u << depth) - 1)};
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

// An entry that decodes a code: its kind (DECODE_LITERAL, DECODE_END or
// DECODE_INVALID with DECODE_EXCEPTIONAL, or 0 for a length or distance),
// its value, the code's bits at this level, the fetch rule's reach and the
// bits it consumes (the code's bits plus its extra bits).
static inline uint32_t CodeEntry(uint32_t kind, uint32_t value, uint32_t codeBits, uint32_t reach,
                                 uint32_t consume) {
  return kind | value << ENTRY_VALUE_SHIFT | reach << ENTRY_REACH_SHIFT | codeBits << ENTRY_CODE_BITS_SHIFT |
         consume << ENTRY_CONSUME_SHIFT;
}

// A first-level entry that links to the sub-table of 2^width entries at
// `start`, behind a first level of `first` bits.
static inline uint32_t LinkEntry(uint32_t start, uint32_t width, uint32_t first) {
  return DECODE_EXCEPTIONAL | start << ENTRY_LINK_START_SHIFT | width << ENTRY_LINK_WIDTH_SHIFT | first;
}

// The entry of the symbol at `index` of the sorted codes, for a code with
// `bits` bits at its level.
static inline uint32_t SymbolEntry(const uint16_t* sorted, uint32_t index, uint32_t bits,
                                   uint32_t simpleBound, const uint16_t* bases, const uint8_t* extraBits) {
  uint32_t symbol = sorted[index];
  uint32_t reach = SortedReach[index];
  if (symbol < simpleBound) {
    if (symbol == END_OF_BLOCK) return CodeEntry(DECODE_EXCEPTIONAL | DECODE_END, 0, bits, reach, bits);
    return CodeEntry(DECODE_LITERAL, symbol, bits, reach, bits);
  }
  uint32_t extra = extraBits[symbol - simpleBound];
  if (extra == INVALID_EXTRA) return CodeEntry(DECODE_EXCEPTIONAL | DECODE_INVALID, 0, bits, reach, bits);
  return CodeEntry(0, bases[symbol - simpleBound], bits, reach, bits + extra);
}

// Stores `entry` at every index of a table of 2^width entries whose low
// `bits` bits are `code`.
static inline void Repeat(uint32_t* table, uint32_t width, uint32_t code, uint32_t bits, uint32_t entry) {
  for (uint32_t i = code; i < (1u << width); i += 1u << bits) table[i] = entry;
}

// Fills the first level with the codes that fit it and the sub-tables with
// the longer ones; returns TABLE_COMPLETE, or TABLE_TOO_SMALL.
static DecodeTableResult FillTable(DecodeTable* table, const uint16_t* sorted, const uint32_t* lengthCount,
                                   uint32_t shortest, uint32_t longest, uint32_t simpleBound,
                                   const uint16_t* bases, const uint8_t* extraBits, bool complete) {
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
        if (next > table->capacity) return TABLE_TOO_SMALL;
        entries[prefix] = LinkEntry(start, width, first);
      }
      Repeat(entries + start, width, code >> first, length - first,
             SymbolEntry(sorted, index++, length - first, simpleBound, bases, extraBits));
      code = NextReversedCode(code, length);
    }
  }
  if (complete) return TABLE_COMPLETE;
  // The unused code space follows the last code: blocks of invalid entries,
  // each as short as its alignment allows, so that the careful loop
  // knows a code is invalid as soon as its bits say so.
  uint32_t canonical = index == 0 ? 0 : ReverseBits(code, longest);
  if (index > 0 && code == 0) return TABLE_COMPLETE;  // the code space is used up after all
  uint32_t reach = (uint32_t)table->rootWidth;
  while (canonical < (1u << longest)) {
    uint32_t span = canonical == 0 ? longest : (uint32_t)__builtin_ctz(canonical);
    uint32_t length = longest - span;
    uint32_t reversed = ReverseBits(canonical >> span, length);
    uint32_t invalidReach = length > reach ? length : reach;
    if (length <= first) {
      Repeat(entries, first, reversed, length,
             CodeEntry(DECODE_EXCEPTIONAL | DECODE_INVALID, 0, length, invalidReach, length));
    } else {
      uint32_t link = entries[reversed & ((1u << first) - 1)];
      uint32_t bits = length - first;
      Repeat(entries + EntryLinkStart(link), EntryLinkWidth(link), reversed >> first, bits,
             CodeEntry(DECODE_EXCEPTIONAL | DECODE_INVALID, 0, bits, invalidReach, bits));
    }
    canonical += 1u << span;
  }
  return TABLE_COMPLETE;
}

DecodeTableResult BuildDecodeTable(const uint8_t* lengths, uint32_t count, uint32_t simpleBound,
                                   const uint16_t* bases, const uint8_t* extraBits, DecodeTable* table) {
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
  if (all & 0xF0F0F0F0F0F0F0F0ull) return TABLE_OVER_SUBSCRIBED;  // a length above 15
  uint32_t lengthCount[MAX_CODE_LENGTH + 1];
  for (uint32_t length = 0; length <= MAX_CODE_LENGTH; length++)
    lengthCount[length] = counts[0][length] + counts[1][length] + counts[2][length] + counts[3][length];
  lengthCount[0] += zeros;
  if (lengthCount[0] == count) {
    table->rootWidth = 0;
    return TABLE_COMPLETE;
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
    if (left < 0) return TABLE_OVER_SUBSCRIBED;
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
  if ((1u << table->lookupBits) > table->capacity) return TABLE_TOO_SMALL;
  DecodeTableResult result =
      FillTable(table, sorted, lengthCount, shortest, longest, simpleBound, bases, extraBits, left == 0);
  if (result != TABLE_COMPLETE) return result;
  table->present = true;
  return left != 0 && longest > 1 ? TABLE_INCOMPLETE : TABLE_COMPLETE;
}
