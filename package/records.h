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
#define TRAILER_CRC_OFFSET 25u      // u16 package CRC
#define TRAILER_LENGTH_OFFSET 27u   // u32 covered length = file size - 50
#define TRAILER_FREE_OFFSET 31u     // 19 bytes of free text, never read
#define TRAILER_FREE_SIZE 19u

// Text payload markers.
#define TEXT_EOF 0x1A  // Ctrl-Z
