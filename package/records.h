// The package format: the record chain behind the program image and the
// 50-byte trailer at the very end of the file. Shared by the installer and the
// packing tool. All integers are little-endian and unaligned.
#pragma once

#include <cstdint>

// Record tags.
#define TAG_TITLE 0x97979797u
#define TAG_INTRO 0x12121212u
#define TAG_LICENCE 0x13131313u
#define TAG_DEFAULT_DIR 0x11221122u
#define TAG_FILE_INFO 0x12345677u
#define TAG_FILE_DATA 0x12345678u
// The decoded size of every file, in package order: u32 count, u32 0, then
// count u64 sizes (the record is a multiple of 8 bytes long). Written directly behind the chain start word, so that a reader
// that knows no such tag meets it only after every other record.
#define TAG_FILE_SIZES 0x5A53564Eu
#define TAG_CHAIN_END 0x98765432u  // also the chain start word in front of the first record

// A record: u32 tag, payload, u32 link = total length L (>= 8).
#define RECORD_OVERHEAD 8u
#define FILE_INFO_FIXED 4u  // the u32 time stamp in front of the description

// Desktop-object kinds: the letter behind the first '!' of a file description.
#define KIND_PROGRAM 'P'
#define KIND_HELP 'H'
#define KIND_TEXT 'T'
#define KIND_COMMAND 'V'
#define KIND_SHADOW 'D'
#define KIND_NONE 'U'

#define PACKAGE_MAX_FILES 40

// The trailer.
#define TRAILER_SIZE 50u
#define TRAILER_SIGNATURE "Zantic archive signature "  // 25 characters, no zero
#define TRAILER_SIGNATURE_SIZE 25u
#define TRAILER_SIGNATURE_COMPARED 24u
#define TRAILER_CRC_OFFSET 25u     // u16 package CRC
#define TRAILER_LENGTH_OFFSET 27u  // u32 covered length = file size - 50
#define TRAILER_FREE_OFFSET 31u    // 19 bytes of free text, never read
#define TRAILER_FREE_SIZE 19u

// Text payload markers.
#define TEXT_EOF 0x1A  // Ctrl-Z

// The safe backward reader of the record chain, for inspection tools. It reads
// only through the source's ReadAt, never outside [0, size), and stops at the
// first link that cannot be a record's.
struct ChainSource {
  void* handle;
  uint64_t size;  // the file size
  // Reads `count` bytes at `offset` into `buffer`; returns 0 when all were read.
  int32_t (*ReadAt)(void* handle, uint64_t offset, void* buffer, uint32_t count);
};

struct ChainRecord {
  uint32_t tag;
  uint64_t start;          // file offset of the tag
  uint64_t payloadOffset;  // start + 4
  uint32_t payloadLength;  // link - 8
};

// Results of NextChainRecord (and BeginChainWalk, which gives 0 or an error).
enum {
  CHAIN_RECORD = 0,        // *record holds the next record, walking backwards
  CHAIN_END = 1,           // the chain start word (or a TAG_CHAIN_END record) was reached
  CHAIN_TOO_SHORT = 2,     // the file cannot hold a trailer and a link word
  CHAIN_LINK_SMALL = 3,    // a link below 8
  CHAIN_LINK_OUTSIDE = 4,  // a link leading in front of the file's start
  CHAIN_READ_FAILED = 5,   // the source could not be read
  CHAIN_TOO_LONG = 6,      // a chain or a record too large for 32-bit offsets
};

struct ChainWalk {
  const ChainSource* source;
  uint64_t linkPosition;  // file offset of the next link word to read
  uint32_t link;          // the last link word read
  int32_t result;         // the last result; the walk stays stopped once it is not 0
};

// Positions the walk at the link word in front of the trailer (size - 54).
int32_t BeginChainWalk(ChainWalk* walk, const ChainSource* source);
// Steps to the record in front of the last one. On a break, walk->linkPosition
// and walk->link tell where and what.
int32_t NextChainRecord(ChainWalk* walk, ChainRecord* record);
// A short English text for a CHAIN_ result.
const char* DescribeChainResult(int32_t result);
