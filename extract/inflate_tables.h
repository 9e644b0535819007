// The decoder's tables: the format's length and distance alphabets, the
// layout of a decoding table and its entries, and the builder that makes
// one from a canonical code's lengths.
#pragma once

#include <cstdint>

#define MAX_CODE_LENGTH 15
#define END_OF_BLOCK 256
#define INVALID_EXTRA 99  // extra bits of a symbol that must not occur

// Base lengths and extra bits of length symbols 257 to 287 (286 and 287 are
// invalid codes), and of distance symbols 0 to 31 (30 and 31 are invalid).
extern const uint16_t LengthBases[31];
extern const uint8_t LengthExtra[31];
extern const uint16_t DistanceBases[32];
extern const uint8_t DistanceExtra[32];

// A decoding table is one array of 32-bit entries: a first level indexed by
// the next `lookupBits` input bits (least significant first), then the
// sub-tables of the codes longer than that, each linked from its first-level
// entry. Every code's entry is repeated at every index that shares its bits,
// and the code space a code leaves unused holds invalid entries, so every
// index is defined.
//
// An entry that decodes a code:
//   bits 0-7    consume: the code's bits at this level, plus the extra bits
//               of a length or distance (at most 15 + 13, and whole entries
//               are subtracted from the fast loop's bit count, whose low byte
//               this field must fit)
//   bits 8-11   code bits: the code's bits at this level (at most 15)
//   bits 12-15  reach: how far, counted from the code's first bit, the fetch
//               rule fetches before the code is taken (the end of the table
//               that the rule's multi-level walk ends in; at most 15)
//   bits 16-29  value: the literal, the code-length symbol, or the base of a
//               length (at most 258); a distance's base takes bits 16-30
//               (at most 24577)
//   bit 30      DECODE_LITERAL (literal/length and code-length tables only)
// With bit 31 (DECODE_EXCEPTIONAL) set, the entry is the end-of-block code
// (DECODE_END) or an invalid one (DECODE_INVALID), with bits 0-15 as above,
// or else a link: bits 0-7 the first-level width, bits 8-11 the sub-table's
// width, bits 12-27 the index at which the sub-table starts (below 2^16:
// no table holds more entries than DECODE_LITERAL_ENTRIES).
#define DECODE_LITERAL 0x40000000u
#define DECODE_EXCEPTIONAL 0x80000000u
#define DECODE_END 0x20000000u
#define DECODE_INVALID 0x10000000u

#define ENTRY_CONSUME_SHIFT 0
#define ENTRY_CODE_BITS_SHIFT 8
#define ENTRY_REACH_SHIFT 12
#define ENTRY_VALUE_SHIFT 16
#define ENTRY_LINK_WIDTH_SHIFT 8
#define ENTRY_LINK_START_SHIFT 12

// Entries a table may need: literal/length codes of 288 symbols with an
// 11-bit first level, distance codes of 32 symbols (also incomplete ones)
// with an 8-bit one, code-length codes with a 7-bit one.
#define DECODE_LITERAL_BITS 11
#define DECODE_LITERAL_ENTRIES 3072
#define DECODE_DISTANCE_BITS 8
#define DECODE_DISTANCE_ENTRIES 1024
#define DECODE_CODE_LENGTH_BITS 7
#define DECODE_CODE_LENGTH_ENTRIES 128

// The fields of an entry.
static inline uint32_t EntryConsume(uint32_t entry) { return entry & 0xFF; }
static inline uint32_t EntryCodeBits(uint32_t entry) { return (entry >> ENTRY_CODE_BITS_SHIFT) & 0xF; }
static inline uint32_t EntryReach(uint32_t entry) { return (entry >> ENTRY_REACH_SHIFT) & 0xF; }
static inline uint32_t EntryValue(uint32_t entry) { return entry >> ENTRY_VALUE_SHIFT; }
static inline uint32_t EntrySymbol(uint32_t entry) { return (entry >> ENTRY_VALUE_SHIFT) & 0xFF; }
static inline uint32_t EntryLinkWidth(uint32_t entry) { return (entry >> ENTRY_LINK_WIDTH_SHIFT) & 0xF; }
static inline uint32_t EntryLinkStart(uint32_t entry) { return (entry >> ENTRY_LINK_START_SHIFT) & 0xFFFF; }
static inline bool EntryIsLink(uint32_t entry) {
  return (entry & (DECODE_EXCEPTIONAL | DECODE_END | DECODE_INVALID)) == DECODE_EXCEPTIONAL;
}
static inline bool EntryIsInvalid(uint32_t entry) {
  return (entry & (DECODE_EXCEPTIONAL | DECODE_INVALID)) == (DECODE_EXCEPTIONAL | DECODE_INVALID);
}

// One code's table, built by BuildDecodeTable into storage of the caller's.
struct DecodeTable {
  uint32_t* entries = nullptr;  // room for `capacity` entries
  uint32_t capacity = 0;
  uint32_t lookupBits = 0;  // in: the widest first level wanted; out: the one built
  int32_t rootWidth = 0;    // in: the requested root width; out: the one built
  uint32_t excess = 0;      // out: the most bits the rule fetches past a code's end
  bool present = false;     // out: false for a code without lengths
};

// What BuildDecodeTable found. Each caller decides what an incomplete code
// means for its block (the decoder's own result codes are in inflate.h).
enum DecodeTableResult : int32_t {
  TABLE_COMPLETE = 0,         // a complete code, a single 1-bit code, or no
                              // lengths at all (then the table is not present)
  TABLE_INCOMPLETE = 1,       // unused code space, held by invalid entries
  TABLE_OVER_SUBSCRIBED = 2,  // more codes than the code space holds; nothing built
  TABLE_TOO_SMALL = 3,        // the storage cannot hold the table
};

// Builds the table of a canonical code from `count` lengths (0 to 15, 0 = no
// code). Symbols below `simpleBound` become literals (256: end of block);
// the others take bases[s - bound] and extraBits[s - bound] (INVALID_EXTRA:
// an invalid code). The root width is the width of the fetch rule's first
// lookup: the requested one clamped to the shortest and longest length, and
// cut to the end-of-block code's length when the code has one; the rule's
// sub-tables follow from it.
DecodeTableResult BuildDecodeTable(const uint8_t* lengths, uint32_t count, uint32_t simpleBound,
                                   const uint16_t* bases, const uint8_t* extraBits, DecodeTable* table);
