// Fuzz driver: the whole installation, headless, over a damaged package,
// through the real installer program. The installer's process state (its
// window system, its single instances, its exit) cannot be reset between
// inputs, so each input is one run of the installer as a subprocess, in a
// fresh sandbox with its own drive C and desktop store; libFuzzer sees the
// coverage of this driver only, and mutates blindly as far as the installer
// is concerned. About 10 to 50 inputs a second.
//
// The input: one flag byte, then everything that follows the program image
// (the record chain and the trailer). Flag bit 0 set: the trailer is made to
// match again, so that the check passes and the wizard runs without the
// corrupt-file box. Flag bit 1 set: the destination is not empty; the next
// byte counts (modulo 9) the things planted in it, each described by two
// bytes, what (a dangling link, a link to a file or a directory outside, a
// file, a read-only file, a directory, a FIFO, a stale temporary) and where
// (one of a few names that packages use, the temporary names among them;
// with bit 7 of `what` set, the name in the other case: ".~V00", "sub", a
// second directory beside "SUB" that matches it but for case); then the
// chain and trailer follow. Outside the destination stands a
// directory with a file and a subdirectory that the links point at; it must
// come out of the run unchanged. The driver predicts the check's verdict, answers the box
// with Cancel when it is due, walks the wizard into C:\APPS\TEST and applies
// the same rules as the mutation tests: no signal, no hang, exit 0 or 2,
// nothing written outside the destination and the desktop store, no
// temporary file left, every file in the destination reported installed with
// its size, no desktop object naming a file that was not installed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/reliability/support.h"

// The package CRC (polynomial 0xA097, MSB first, no reflection) carried on
// from `crc` over more bytes: the image's CRC is computed once.
static uint16_t ContinueCrc(uint16_t crc, const std::string& bytes, size_t from) {
  static uint16_t table[256];
  static bool built = false;
  if (!built) {
    for (int n = 0; n < 256; ++n) {
      uint16_t r = (uint16_t)(n << 8);
      for (int i = 0; i < 8; ++i) r = (r & 0x8000) ? (uint16_t)((r << 1) ^ 0xA097) : (uint16_t)(r << 1);
      table[n] = r;
    }
    built = true;
  }
  for (size_t i = from; i < bytes.size(); ++i) crc = (uint16_t)((crc << 8) ^ table[(crc >> 8) ^ (uint8_t)bytes[i]]);
  return crc;
}

static uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | (uint8_t)bytes[at + (size_t)i];
  return v;
}

// Names relative to the destination that planted things take.
static const char* const kPlantNames[] = {"F00.TXT", "SUB", "SUB/IN.TXT", ".~v00", ".~v01", "SUB/.~v00", "f01.txt", "TWO"};

// `name` with the case of every letter turned.
static std::string OtherCase(const char* name) {
  std::string turned = name;
  for (char& c : turned)
    if (c >= 'a' && c <= 'z')
      c = (char)(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = (char)(c - 'A' + 'a');
  return turned;
}

// Plants one thing of kind `what` at `name` (in the other case with bit 7
// of `what`), unless its directory is missing or the name is taken; lists
// it in `planted`.
static void PlantOne(const std::string& destination, const std::string& outside, uint8_t what,
                     const char* plain, std::vector<std::string>& planted) {
  std::string name = (what & 0x80) ? OtherCase(plain) : std::string(plain);
  std::string path = destination + "/" + name;
  std::string parent = path.substr(0, path.rfind('/'));
  struct stat info;
  if (lstat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || lstat(path.c_str(), &info) == 0) return;
  bool made = false;
  switch (what % 8) {
    case 0: made = symlink((outside + "/pwned").c_str(), path.c_str()) == 0; break;
    case 1: made = symlink((outside + "/victim").c_str(), path.c_str()) == 0; break;
    case 2: made = symlink((outside + "/dir").c_str(), path.c_str()) == 0; break;
    case 3: e2e::WriteFile(path, "a file of the user's\n"); made = true; break;
    case 4: e2e::WriteFile(path, "a read-only file\n"); made = chmod(path.c_str(), 0444) == 0; break;
    case 5: made = mkdir(path.c_str(), 0755) == 0; break;
    case 6: made = mkfifo(path.c_str(), 0644) == 0; break;
    default: e2e::WriteFile(path, "left by a killed run"); made = true; break;
  }
  if (made) planted.push_back(name);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  static std::string image = e2e::ReadFile(rel::CompactStub());
  static uint16_t imageCrc = ContinueCrc(0, image, 0);
  size_t at = 1;
  std::vector<std::pair<uint8_t, uint8_t>> plants;
  if (data[0] & 2) {
    if (size < 2) return 0;
    size_t count = data[1] % 9;
    at = 2 + 2 * count;
    if (size < at) return 0;
    for (size_t i = 0; i < count; ++i) plants.push_back({data[2 + 2 * i], data[3 + 2 * i]});
  }
  std::string tail((const char*)data + at, size - at);
  // The trailer made to match: signature, the CRC of everything in front, the covered length.
  if ((data[0] & 1) && tail.size() >= 50) {
    std::string chain = tail.substr(0, tail.size() - 50);
    uint16_t crc = ContinueCrc(imageCrc, chain, 0);
    uint32_t covered = (uint32_t)(image.size() + chain.size());
    std::string trailer = "Zantic archive signature ";
    trailer += (char)(crc & 0xFF);
    trailer += (char)(crc >> 8);
    for (int i = 0; i < 4; ++i) trailer += (char)((covered >> (8 * i)) & 0xFF);
    trailer += tail.substr(tail.size() - 19);
    tail = chain + trailer;
  }
  std::string bytes = image + tail;
  // What the installer's check will say: corrupt unless the signature, the
  // stored CRC and the covered length all match.
  size_t t = bytes.size() - 50;
  bool corrupt = true;
  if (bytes.compare(t, 24, "Zantic archive signature") == 0) {
    uint16_t stored = (uint16_t)((uint8_t)bytes[t + 25] | ((uint8_t)bytes[t + 26] << 8));
    uint16_t crc = t >= image.size() ? ContinueCrc(imageCrc, bytes.substr(image.size(), t - image.size()), 0)
                                     : ContinueCrc(0, bytes.substr(0, t), 0);
    corrupt = !(U32At(bytes, t + 27) == t && stored == crc);
  }
  e2e::TempDir dir;
  std::string program = dir / "setup";
  if (!rel::WriteProgram(program, bytes)) return 0;
  rel::Rules rules;
  rules.exitCodes = {0, 2};
  rules.corruptBox = corrupt;
  rules.prepare = [&plants](const e2e::Sandbox& box, std::vector<std::string>& planted) {
    std::string outside = rel::OutsideDirectory(box);
    e2e::WriteFile(outside + "/victim", "the victim's own bytes\n");
    e2e::WriteFile(outside + "/dir/inner", "inside the linked directory\n");
    std::string destination = box.DriveC() + "/" + rel::kHostDestination;
    for (const auto& [what, where] : plants)
      PlantOne(destination, outside, what, kPlantNames[where % (sizeof kPlantNames / sizeof kPlantNames[0])], planted);
  };
  rel::Outcome outcome = rel::RunChecked(program, rel::InstallScript(corrupt), rules, {}, 30);
  if (!outcome.problems.empty()) {
    fprintf(stderr, "fuzz_install: an unsafe run:\n%s\n", outcome.Describe().c_str());
    abort();
  }
  return 0;
}
