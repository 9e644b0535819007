// Code page 850 (multilingual Latin 1) against Unicode. The lower half is
// ASCII, control bytes included; the upper half is the table below.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos/paths.h"

namespace vorn::paths {
namespace {

// Unicode code points of the bytes 0x80..0xFF.
constexpr uint16_t kUpperHalf[128] = {
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    // 0xD0
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    // 0xE0
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    // 0xF0
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

uint32_t CodePoint(unsigned char byte) { return byte < 0x80 ? byte : kUpperHalf[byte - 0x80]; }

// The byte of a code point, -1 when code page 850 has no form for it.
int ByteOf(uint32_t cp) {
  if (cp < 0x80) return (int)cp;
  for (int i = 0; i < 128; ++i)
    if (kUpperHalf[i] == cp) return 0x80 + i;
  return -1;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xE0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `at`, advancing it. Fails on truncated,
// overlong and surrogate sequences and on stray continuation bytes.
std::optional<uint32_t> DecodeUtf8(std::string_view s, size_t& at) {
  unsigned char lead = (unsigned char)s[at];
  int extra;
  uint32_t cp, min;
  if (lead < 0x80) { ++at; return lead; }
  if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; min = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; min = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; min = 0x10000; }
  else return std::nullopt;
  if (at + extra >= s.size()) return std::nullopt;
  for (int i = 1; i <= extra; ++i) {
    unsigned char c = (unsigned char)s[at + i];
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  at += 1 + extra;
  return cp;
}

// Upper-case partner of each byte; itself when it has none in the code page.
struct UpperTable {
  unsigned char map[256];
  UpperTable() {
    for (int b = 0; b < 256; ++b) {
      map[b] = (unsigned char)b;
      uint32_t cp = CodePoint((unsigned char)b);
      uint32_t up = cp;
      if (cp >= 'a' && cp <= 'z') up = cp - 0x20;
      else if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) up = cp - 0x20;
      if (up != cp) {
        int ub = ByteOf(up);
        if (ub >= 0) map[b] = (unsigned char)ub;
      }
    }
  }
};

}  // namespace

std::string Cp850ToUtf8(std::string_view cp850) {
  std::string out;
  out.reserve(cp850.size());
  for (unsigned char c : cp850) AppendUtf8(out, CodePoint(c));
  return out;
}

std::optional<std::string> Utf8ToCp850(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    std::optional<uint32_t> cp = DecodeUtf8(utf8, at);
    if (!cp) return std::nullopt;
    int byte = ByteOf(*cp);
    if (byte < 0) return std::nullopt;
    out += (char)byte;
  }
  return out;
}

uint32_t Cp850CodePoint(unsigned char byte) { return CodePoint(byte); }

std::string Cp850Upper(std::string_view cp850) {
  static const UpperTable table;
  std::string out(cp850);
  for (char& c : out) c = (char)table.map[(unsigned char)c];
  return out;
}

}  // namespace vorn::paths
