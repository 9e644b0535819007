// The symbol loops: one loop body for a block's literals, lengths and
// distances, and one for a dynamic block's code lengths, each built as a
// careful loop that follows the fetch rule (inflate_symbols.h) byte by byte
// and as a fast one that runs while plenty of input and window space remain:
// it refills a 64-bit bit buffer eight bytes at a time, takes up to three
// literals per refill and copies references in words, and gives back the
// whole bytes it read ahead whenever it stops.
#include "extract/inflate_symbols.h"

#include <cstring>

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
// Not in the sanitizers' builds: the clones' resolver runs before their
// run time is set up.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FAST_LOOP_CLONES
#elif defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 11
#define FAST_LOOP_CLONES __attribute__((target_clones("bmi2", "default")))
#elif defined(__x86_64__) && defined(__GNUC__)
#define FAST_LOOP_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define FAST_LOOP_CLONES
#endif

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
      entry = table[EntryLinkStart(entry) + LowBits(bits >> lookupBits, EntryLinkWidth(entry))];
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
  return EntryValue(entry) + ReadBits(EntryConsume(entry) - codeBits);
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
// fetch rule would after looking as far as bit `reach` (counted from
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

// Copies a long reference of a period of 9 to 31 bytes up to `end`, one
// period a step from its first and its last 16 (or 8) bytes, loaded once: no
// load waits for bytes the copy itself has just stored, as the word copies'
// loads would. Writes up to 31 bytes past the end. Kept out of the fast loop,
// whose registers it would cost.
__attribute__((noinline)) static void CopyPeriod(uint8_t* out, uint8_t* end, uint32_t distance) {
  if (distance >= 16) {
    uint8_t head[16], tail[16];
    memcpy(head, out - distance, sizeof head);
    memcpy(tail, out - 16, sizeof tail);
    do {
      memcpy(out, head, sizeof head);
      memcpy(out + distance - 16, tail, sizeof tail);
      out += distance;
    } while (out < end);
    return;
  }
  uint64_t head = LoadWord(out - distance), tail = LoadWord(out - 8);
  do {
    StoreWord(out, head);
    StoreWord(out + distance - 8, tail);
    out += distance;
  } while (out < end);
}

// Copies `length` bytes from `distance` back, all of them behind `out` or
// written by the copy itself. Writes up to 31 bytes past the end, and reads
// as far past the source.
static ALWAYS_INLINE void CopyReference(uint8_t* out, uint32_t length, uint32_t distance) {
  const uint8_t* source = out - distance;
  uint8_t* end = out + length;
  if (LIKELY(distance >= 16)) {
    if (UNLIKELY(distance < 32 && length >= 64)) {
      CopyPeriod(out, end, distance);
      return;
    }
    Copy16(out, source);
    Copy16(out + 16, source + 16);
    while (out + 32 < end) {
      out += 32;
      source += 32;
      Copy16(out, source);
      Copy16(out + 16, source + 16);
    }
  } else if (distance >= 8) {
    if (UNLIKELY(distance > 8 && length >= 64)) {
      CopyPeriod(out, end, distance);
      return;
    }
    // Each word is read after the store that wrote it.
    do {
      StoreWord(out, LoadWord(source));
      StoreWord(out + 8, LoadWord(source + 8));
      out += 16;
      source += 16;
    } while (out < end);
  } else if (distance == 1) {
    // 16-byte stores kept apart: a 32-byte one would have the AVX clone
    // realign its stack and give up the register that holds its frame.
    typedef uint8_t Bytes16 __attribute__((vector_size(16)));
    Bytes16 block = (Bytes16){} + source[0];
    do {
      memcpy(out, &block, sizeof block);
      __asm__("" : "+r"(out));
      memcpy(out + 16, &block, sizeof block);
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

// ---- Cursors ----
//
// One loop body for a block's symbols (RunSymbols) and one for a dynamic
// block's code lengths (RunCodeLengths), each built with a careful cursor
// and with a fast one. The careful loop fetches by the rule, writes byte by
// byte and flushes as the window fills; it hands over to the fast loop as
// soon as there is room for it again. The fast loop keeps its bit buffer,
// input and output pointers in registers, takes the next symbol's
// first-level entry before it copies a reference or refills, and stops in
// front of anything unusual (an invalid code, a length without distance
// code, a repeat past the last length) for the careful loop to meet it.
//
// The cursor contract: what a loop body may ask of its cursor, and what
// each answer leaves.
//   Begin(code)    false when this cursor cannot run now (the fast one: too
//                  little input); nothing is changed then.
//   Room(code)     before each symbol: 0 to go on, or the result to end the
//                  loop with (SYMBOLS_HANDOFF: the other cursor goes on from
//                  this symbol; INFLATE_BAD_DATA: past the overrun limit, or
//                  a flush of a full window failed).
//   Mark()         remembers the position in front of the symbol, where Stop
//                  goes back to.
//   LookUpLiteral, LookUpDistance, LookUpCodeLength(code)
//                  the next code's entry. The careful cursor follows links
//                  and fetches by the rule, with the first level's bits
//                  consumed when the code sits in a sub-table; the fast one
//                  returns the first-level entry and SubEntry follows a link.
//   Consume(entry) drops the entry's code bits (a literal, the end-of-block
//                  code, a code length).
//   Value(entry)   drops a length's or distance's code and extra bits and
//                  returns its base plus the extra.
//   Extra(count)   reads and drops `count` bits (a repeat's extra bits).
//   Literals, Copy store a literal (the fast one up to three) or a
//                  reference; 0, or the result to end the loop with.
//   EndStep()      after each code length, before the next one's lookup.
//   Stop()         the symbol in front of the mark is unusual: the careful
//                  cursor ends with INFLATE_BAD_DATA, the fast one goes back
//                  to the mark and hands off.
//   Finish(result) ends the loop: InflateState then holds exactly what the
//                  fetch rule leaves at this point (bit buffer, input pointer
//                  and count, CompressedLeft, window position, a full window
//                  flushed); returns the result, or INFLATE_BAD_DATA when
//                  that flush failed.

// What a loop ends with, besides a failure (INFLATE_BAD_DATA).
#define SYMBOLS_END 0       // the end-of-block code was consumed, or the last code length read
#define SYMBOLS_HANDOFF -1  // the other cursor goes on from the next symbol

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
  uint32_t LookUpCodeLength(const BlockCode* code) { return LookUpLiteral(code); }
  uint32_t SubEntry(const uint32_t*, uint32_t entry) { return entry; }  // the lookups follow links themselves
  void Consume(uint32_t entry) { DropBits(EntryCodeBits(entry)); }
  uint32_t Value(uint32_t entry) { return ReadCodeValue(entry); }
  uint32_t Extra(uint32_t count) { return ReadBits(count); }
  void EndStep() {}
  int32_t Literals(uint32_t entry, const BlockCode*) {
    DropBits(EntryCodeBits(entry));
    return PutByte((uint8_t)EntrySymbol(entry)) != 0 ? INFLATE_BAD_DATA : 0;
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
// 0, or INFLATE_BAD_DATA when the flush failed.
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
    return table[EntryLinkStart(link) + LowBits(bits, EntryLinkWidth(link))];
  }
  ALWAYS_INLINE void Consume(uint32_t entry) { Drop(entry); }
  ALWAYS_INLINE uint32_t Extra(uint32_t extra) {
    uint32_t value = (uint32_t)LowBits(bits, extra);
    bits >>= extra;
    count -= extra;
    return value;
  }
  ALWAYS_INLINE void EndStep() {
    Refill();
    next = FirstLevel();
  }
  ALWAYS_INLINE uint32_t Value(uint32_t entry) {
    uint64_t saved = bits;
    Drop(entry);
    return EntryValue(entry) + (uint32_t)(LowBits(saved, EntryConsume(entry)) >> EntryCodeBits(entry));
  }
  // The literal, and up to two more while the next entries are literals of
  // the first level.
  ALWAYS_INLINE int32_t Literals(uint32_t entry, const BlockCode*) {
    Drop(entry);
    *out++ = (uint8_t)EntrySymbol(entry);
    entry = FirstLevel();
    if (entry & DECODE_LITERAL) {
      Drop(entry);
      *out++ = (uint8_t)EntrySymbol(entry);
      entry = FirstLevel();
      if (entry & DECODE_LITERAL) {
        Drop(entry);
        *out++ = (uint8_t)EntrySymbol(entry);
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
    // Every symbol lookup so far looked no further than the next symbol's
    // will, or than the end-of-block code: the consumed position is as far
    // as counts.
    return FinishReaching(result, INT64_MIN);
  }
  // The same when a lookup may have looked as far as bit `reach`, counted
  // from the loop's first input byte.
  ALWAYS_INLINE int32_t FinishReaching(int32_t result, int64_t reach) {
    uint32_t pending = count & 0xFF;
    int64_t consumed = (int64_t)(in - InflateState.inputPointer) * 8 - pending;
    SettleInput(in, bits, pending, consumed > reach ? consumed : reach);
    InflateState.windowPosition = (uint32_t)(out - window);
    if (out >= window + WINDOW_SIZE && result != INFLATE_BAD_DATA &&
        FlushRound((uint32_t)(out - window - WINDOW_SIZE)) != 0)
      return INFLATE_BAD_DATA;
    return result;
  }
};

// The fast cursor of the code-length loop: the code-length code's codes all
// sit in the first level, and the rule's lookup of one fetches a whole root
// width, which may reach past the next lookups of the block's own codes, so
// it keeps the furthest reach for Finish.
struct FastLengthCursor : FastCursor {
  int64_t reach;  // counted from the loop's first input byte

  ALWAYS_INLINE bool Begin(const BlockCode* block) {
    reach = -(int64_t)InflateState.bitCount;
    return FastCursor::Begin(block);
  }
  ALWAYS_INLINE uint32_t LookUpCodeLength(const BlockCode*) {
    int64_t start = (int64_t)(in - InflateState.inputPointer) * 8 - (count & 0xFF);
    reach = start + code.literalWidth;
    return next;
  }
  ALWAYS_INLINE int32_t Finish(int32_t result) { return FinishReaching(result, reach); }
};

// Decodes symbols up to the end-of-block code, or until the other cursor is
// to go on. Returns SYMBOLS_END, SYMBOLS_HANDOFF, or INFLATE_BAD_DATA for
// invalid data or a failed flush.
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

int32_t DecodeSymbols(const BlockCode* code) {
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

BlockCode CodeOf(const DecodeTable* literals, const DecodeTable* distances) {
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

BlockCode CodeLengthCodeOf(const DecodeTable* table) {
  BlockCode code;
  code.literals = table->entries;
  code.distances = NoDistances;
  code.literalBits = table->lookupBits;
  code.literalWidth = (uint32_t)table->rootWidth;
  code.fast = true;  // FastLengthCursor keeps each lookup's reach itself
  return code;
}

// ---- Code lengths ----

// How far a dynamic block's code lengths have been read.
struct CodeLengthProgress {
  uint32_t index;    // lengths read
  uint8_t previous;  // the last length, which symbol 16 repeats (0 at first)
};

// Reads code lengths into lengths[progress->index] on up to `total`, or until
// the other cursor is to go on. Symbols 0 to 15 are lengths; 16 repeats the
// previous length 3 to 6 times, 17 writes 3 to 10 zeros and 18 11 to 138.
// Returns SYMBOLS_END when all are read, SYMBOLS_HANDOFF, or INFLATE_BAD_DATA
// for an invalid code or a repeat that runs past `total`.
template <class Cursor>
static ALWAYS_INLINE int32_t RunCodeLengths(const BlockCode* code, uint8_t* lengths, uint32_t total,
                                            CodeLengthProgress* progress) {
  static const uint8_t RepeatExtra[3] = {2, 3, 7};
  static const uint8_t RepeatBase[3] = {3, 3, 11};
  Cursor cursor;
  if (!cursor.Begin(code)) return SYMBOLS_HANDOFF;
  uint32_t at = progress->index;
  uint8_t previous = progress->previous;
  int32_t result = SYMBOLS_END;
  while (at < total) {
    result = cursor.Room(code);
    if (result != 0) break;
    cursor.Mark();
    uint32_t entry = cursor.LookUpCodeLength(code);
    if (entry & DECODE_EXCEPTIONAL) {
      result = cursor.Stop();
      break;
    }
    cursor.Consume(entry);
    uint32_t symbol = EntrySymbol(entry);
    if (symbol < 16) {
      lengths[at++] = previous = (uint8_t)symbol;
    } else {
      uint32_t repeat = RepeatBase[symbol - 16] + cursor.Extra(RepeatExtra[symbol - 16]);
      if (at + repeat > total) {
        result = cursor.Stop();
        break;
      }
      uint8_t length = symbol == 16 ? previous : 0;
      memset(lengths + at, length, repeat);
      at += repeat;
      previous = length;
    }
    cursor.EndStep();
  }
  progress->index = at;
  progress->previous = previous;
  return cursor.Finish(result);
}

static int32_t ReadCodeLengthsFast(const BlockCode* code, uint8_t* lengths, uint32_t total,
                                   CodeLengthProgress* progress) {
  return RunCodeLengths<FastLengthCursor>(code, lengths, total, progress);
}

static int32_t ReadCodeLengthsCarefully(const BlockCode* code, uint8_t* lengths, uint32_t total,
                                        CodeLengthProgress* progress) {
  return RunCodeLengths<CarefulCursor>(code, lengths, total, progress);
}

int32_t ReadCodeLengths(const BlockCode* code, uint8_t* lengths, uint32_t total) {
  CodeLengthProgress progress = {.index = 0, .previous = 0};
  bool fast = code->fast && !InflateCarefulOnly;
  for (;;) {
    int32_t result = fast ? ReadCodeLengthsFast(code, lengths, total, &progress) : SYMBOLS_HANDOFF;
    if (result == SYMBOLS_HANDOFF) result = ReadCodeLengthsCarefully(code, lengths, total, &progress);
    if (result != SYMBOLS_HANDOFF) return result;
  }
}
