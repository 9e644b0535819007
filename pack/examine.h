// Reading a built package back: its check, its chain, its entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "package/records.h"
#include "platform/exitcodes.h"

namespace vornpack {

struct PackageEntry {
  std::string name;         // CP850, the description in front of its first '!'
  char kind = 0;            // the letter behind the '!', or 0
  std::string objectTitle;  // CP850
  uint32_t timeStamp = 0;
  bool haveInfo = false;
  uint64_t dataOffset = 0;
  uint32_t dataLength = 0;
  bool haveData = false;
};

struct PackageView {
  FILE* file = nullptr;
  ChainSource source{};
  std::vector<ChainRecord> records;  // in package order
  int32_t chainResult = CHAIN_END;   // CHAIN_END when the chain was read to its start
  uint64_t breakPosition = 0;        // where the walk stopped otherwise
  uint32_t breakLink = 0;
  bool haveTitle = false, haveIntro = false, haveLicence = false, haveDefaultDir = false;
  std::string title, intro, defaultDir;  // CP850, up to their end markers
  uint32_t licenceLength = 0;
  std::vector<PackageEntry> entries;  // in package order
  std::vector<std::string> notes;     // records out of place
};

// Opens `path` and reads its chain. Returns false (with `error`) only when the
// file cannot be opened; a damaged chain is told by chainResult.
bool OpenPackageView(const std::string& path, PackageView& view, std::string& error);
void ClosePackageView(PackageView& view);
// Reads at most `limit` payload bytes of `record`.
bool ReadPayload(PackageView& view, const ChainRecord& record, uint32_t limit, std::string& out);
// Where and why the chain walk stopped, in words, or "" when it was complete.
std::string DescribeChainBreak(const PackageView& view);

// The outcome of the installer's own check of `path`, in words; `exitCode`
// gets PACK_EXIT_OK, PACK_EXIT_DAMAGED or PACK_EXIT_UNREADABLE.
std::string DescribeVerification(const std::string& path, int& exitCode);

// CP850 text from a package as UTF-8 for a terminal: its control characters
// (0x00 to 0x1F and 0x7F) written as \xHH, so that a package cannot send
// escape sequences to the terminal.
std::string Printable(std::string_view cp850);

// What the installer's DEFLATE decoder made of one entry's stored data.
struct DecodeOutcome {
  int32_t result = 0;        // the decoder's result, INFLATE_OK (0) when it ended well
  uint64_t decoded = 0;      // the bytes it produced (written, or only counted)
  bool readPast = false;     // it wanted more than the stored data
  bool writeFailed = false;  // the output took fewer bytes than it was given
  bool clean = false;        // result 0, not read past the data, every byte written
  bool noMemory = false;     // the decoder's input buffer could not be had
};

// Runs the decoder over `entry`'s stored data to its end, writing what it
// decodes to the descriptor `output`, or only counting it when `output` is -1.
DecodeOutcome DecodeEntry(PackageView& view, const PackageEntry& entry, int output);

// "1 file", "6 files": `n` with the word that fits it.
std::string CountOf(size_t n, const char* one, const char* many);

int VerifyCommand(const std::string& path);
int ListCommand(const std::string& path);
// Checks the package as VerifyCommand does and refuses a damaged one, unless
// `force`: then writes what decodes cleanly and exits PACK_EXIT_DAMAGED.
int ExtractCommand(const std::string& path, const std::string& directory, bool force = false);
// Prints a script of user actions that installs the package unattended into
// `destination` (empty: the default directory on the boot drive), or that
// declines the licence; see pack/script.cpp.
int ScriptCommand(const std::string& path, const std::string& destination, bool declineLicence);

}  // namespace vornpack
