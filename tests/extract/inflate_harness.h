// Test support for the DEFLATE decoder: a bit writer that builds streams
// field by field, canonical codes, and a run of Inflate through hooks that
// read from and write to memory and record every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Writes fields least significant bit first, as DEFLATE packs them; Huffman
// codes go most significant bit first.
struct BitWriter {
  Bytes bytes;
  uint64_t pending = 0;
  int pendingCount = 0;

  BitWriter& Bits(uint32_t value, int count);
  BitWriter& Code(uint32_t code, int length);
  BitWriter& Align();  // zero bits up to the next byte boundary
  BitWriter& Byte(uint8_t value);  // a whole byte, the writer being aligned
  Bytes Finish();  // pads the last byte with zero bits
};

// A stored block of `data`; `complement` is NLEN as sent.
void PutStored(BitWriter& w, bool final, const Bytes& data, uint32_t complement);
void PutStored(BitWriter& w, bool final, const Bytes& data);  // NLEN the complement of LEN

// Canonical codes of a list of lengths (0 = no code), as the format assigns them.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths);

// Symbols of the fixed code, and lengths/distances written with their extra bits.
void PutFixedSymbol(BitWriter& writer, int symbol);
void PutFixedLength(BitWriter& writer, int length);  // 3..258
void PutFixedDistance(BitWriter& writer, int distance);  // 1..32768
// A length or distance in a code given by its codes and lengths.
void PutLength(BitWriter& writer, const std::vector<uint32_t>& codes, const std::vector<int>& lengths, int length);
void PutDistance(BitWriter& writer, const std::vector<uint32_t>& codes, const std::vector<int>& lengths,
                 int distance);

// One element of a dynamic block's code-length sequence: a symbol 0..18 and
// the value of its extra bits.
struct LengthSymbol {
  int symbol;
  int extra;
};

// A dynamic block header: HLIT, HDIST, HCLEN, the code-length code lengths
// (in symbol order 0..18; only the first hclen+4 in sending order are sent)
// and the code-length sequence coded with them.
void PutDynamicHeader(BitWriter& writer, int hlit, int hdist, int hclen, const std::vector<int>& codeLengthLengths,
                      const std::vector<LengthSymbol>& sequence);
// A dynamic block header that sends the given literal/length and distance
// lengths plainly: one code-length symbol per length, in a code-length code
// that gives symbols 0..15 four bits each.
void PutDynamicLengths(BitWriter& writer, const std::vector<int>& literalLengths,
                       const std::vector<int>& distanceLengths);

// How a run feeds and drains the decoder.
struct RunOptions {
  int32_t storedLength = -1;      // CompressedLeft before Inflate; -1: the stream's size
  uint32_t chunk = 8192;          // most bytes FillInput delivers per call
  int failFlushAt = -1;           // index of the FlushOutput call that fails
  int32_t failResult = 50;        // what that call returns
  uint32_t failWrites = 0;        // bytes that failing call still keeps
  bool emptyFillFirst = false;    // the first FillInput call delivers nothing
};

struct RunResult {
  int32_t result = 0;
  int32_t compressedLeft = 0;
  Bytes output;                   // every byte FlushOutput kept
  std::vector<uint32_t> flushes;  // the count of every FlushOutput call
  int fills = 0;                  // FillInput calls
  size_t consumed = 0;            // source bytes handed to the decoder
  bool badFlush = false;          // a flush not of the window, or of 0 or > 32768 bytes
};

// Runs BeginInflate, Inflate and EndInflate over `source` (the stream,
// possibly followed by bytes that are not part of it).
RunResult RunInflate(const Bytes& source, const RunOptions& options = RunOptions());

// Runs one stream and leaves the bracket open (the caller calls EndInflate).
RunResult RunInflateOpen(const Bytes& source, const RunOptions& options = RunOptions());

// Counts the decoder's allocations, and makes the one with the given index
// (counting from 0 after Arm) fail.
struct AllocationSpy {
  static int count;
  static int released;
  static int failAt;
  static void Arm(int failAtIndex = -1);
  static void Disarm();
};

// The bytes of a file that every Debian machine has, or empty.
Bytes ReadFileBytes(const std::string& path);

// Decodes `stream` (its size as the stored length) with the fast loops and
// with the byte-by-byte loop alone, in 8192-byte and in 7-byte chunks.
// Returns what differs between the runs or breaks a rule of the decoder
// (bounded output, flushes of the window only, CompressedLeft bounded below),
// or "" when all agree.
std::string CheckBothWays(const Bytes& stream);

// The files of a directory, sorted by name (none when it does not exist).
std::vector<std::string> ListDirectory(const std::string& directory);
