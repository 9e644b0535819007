#include "pack/text.h"

#include <cstdio>

#include "platform/dos/paths.h"

namespace vornpack {

// The byte length of the UTF-8 sequence led by `lead`, or 0 for a byte that
// cannot lead one.
static size_t SequenceLength(unsigned char lead) {
  // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and leads
  // above 0xF4 would pass U+10FFFF; all of these fall through to 0.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Lines count from 1 and only LF advances them, so a lone CR does not; an LF itself belongs to the
// line it ends.
static int LineAt(std::string_view text, size_t offset) {
  int line = 1;
  for (size_t i = 0; i < offset && i < text.size(); i++)
    if (text[i] == '\n') line++;
  return line;
}

static std::string DescribeCharacter(std::string_view sequence) {
  unsigned long code = 0;
  unsigned char lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1)
    code = lead;
  else if (sequence.size() == 2)
    code = lead & 0x1F;
  else if (sequence.size() == 3)
    code = lead & 0x0F;
  else
    code = lead & 0x07;
  // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
  for (size_t i = 1; i < sequence.size(); i++) code = code << 6 | (sequence[i] & 0x3F);
  char buffer[64];
  snprintf(buffer, sizeof buffer, "U+%04lX '", code);
  return std::string(buffer) + std::string(sequence) + "'";
}

bool ToCp850(std::string_view utf8, std::string& out, std::string& problem) {
  // The loop below runs only after this fails, to locate the culprit; `out` is then left
  // untouched.
  if (auto whole = vorn::paths::Utf8ToCp850(utf8)) {
    out = *whole;
    return true;
  }
  for (size_t i = 0; i < utf8.size();) {
    size_t length = SequenceLength(static_cast<unsigned char>(utf8[i]));
    // The length test comes first, so a sequence cut off by the end of the text is never read past
    // it.
    bool complete = length != 0 && i + length <= utf8.size();
    for (size_t k = 1; complete && k < length; k++)
      complete = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    char where[48];
    snprintf(where, sizeof where, " at line %d", LineAt(utf8, i));
    if (!complete) {
      char byte[32];
      snprintf(byte, sizeof byte, "malformed UTF-8 byte 0x%02X", static_cast<unsigned char>(utf8[i]));
      problem = std::string(byte) + where;
      return false;
    }
    std::string_view sequence = utf8.substr(i, length);
    if (!vorn::paths::Utf8ToCp850(sequence)) {
      problem = "character " + DescribeCharacter(sequence) + " has no code page 850 form" + where;
      return false;
    }
    i += length;
  }
  problem = "text cannot be converted to code page 850";
  return false;
}

std::string ToUtf8(std::string_view cp850) { return vorn::paths::Cp850ToUtf8(cp850); }

std::string WithCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skipping the LF of a pair keeps CR LF one line end; CR CR LF gives two.
      if (i + 1 < text.size() && text[i + 1] == '\n') i++;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string FindControl(std::string_view text, std::string_view allowed) {
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass, so UTF-8 and CP850 text both work here.
    if ((c < 0x20 || c == 0x7F) && allowed.find(char(c)) == std::string_view::npos) {
      char buffer[64];
      snprintf(buffer, sizeof buffer, "control character 0x%02X at line %d", c, LineAt(text, i));
      return buffer;
    }
  }
  return "";
}

std::string EscapeControls(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c != 0x7F) {
      out += char(c);
      continue;
    }
    char hex[5];
    snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
  }
  return out;
}

std::string CheckFileName(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "is '" + std::string(name) + "', not a file name";
  if (name.size() > 255) return "is longer than 255 characters";
  // The first offending character decides the message: "C:\A" is reported for its colon, not its
  // backslash.
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/') return "has a directory part";
    if (c == ':') return "has a drive or a ':'";
    if (u < 0x20 || u == 0x7F) return "has a control character";
    if (std::string_view("*?\"<>|").find(c) != std::string_view::npos)
      return std::string("has the character '") + c + "', which file names cannot hold";
    if (c == '!') return "has a '!', which separates the name from its kind in the package";
  }
  return "";
}

}  // namespace vornpack
