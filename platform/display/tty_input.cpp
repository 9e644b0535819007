// Decoding of terminal input: control bytes, CSI and SS3 key sequences with
// their modifier parameter, SGR mouse reports, Escape as the Alt prefix, and
// UTF-8 (or Latin-1) text turned into code page 850.
#include "platform/display/tty_input.h"

#include <algorithm>
#include <cstdlib>

#include "platform/dos/paths.h"
#include "platform/pmwin.h"

namespace vorn::tty {
namespace {

TermInput KeyOf(uint16_t vkey, uint16_t ch = 0, uint16_t kc = 0) {
  TermInput t;
  t.kind = TermInput::Key;
  t.vkey = vkey;
  t.ch = ch;
  t.kc = kc;
  return t;
}

// xterm's modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
uint16_t Modifiers(int param) {
  if (param < 2) return 0;
  int m = param - 1;
  uint16_t kc = 0;
  if (m & 1) kc |= KC_SHIFT;
  if (m & 2) kc |= KC_ALT;
  if (m & 4) kc |= KC_CTRL;
  return kc;
}

// The key of a control byte (below 0x20, or DEL).
bool ControlKey(unsigned char b, uint16_t kc, TermInput& t) {
  switch (b) {
    case '\r': case '\n': t = KeyOf(VK_NEWLINE, '\r', kc); return true;
    case '\t': t = KeyOf(VK_TAB, '\t', kc); return true;
    case 0x7F: case 0x08: t = KeyOf(VK_BACKSPACE, 8, kc); return true;
    case 0x1B: t = KeyOf(VK_ESC, 0x1B, kc); return true;
    case 0x00: t = KeyOf(VK_SPACE, ' ', kc | KC_CTRL); return true;
    default:
      if (b < 0x20) {  // Ctrl and a letter
        t.kind = TermInput::Char;
        t.ch = (uint16_t)('a' + b - 1);
        t.kc = kc | KC_CTRL;
        return true;
      }
      return false;
  }
}

// A plain character as the platform receives it: space is a key of its own,
// as the script's `key space` gives it.
TermInput CharOf(uint16_t cp850, uint16_t kc) {
  if (cp850 == ' ') return KeyOf(VK_SPACE, ' ', kc);
  TermInput t;
  t.kind = TermInput::Char;
  t.ch = cp850;
  t.kc = kc;
  return t;
}

bool TildeKey(int code, uint16_t kc, TermInput& t) {
  switch (code) {
    case 1: case 7: t = KeyOf(VK_HOME, 0, kc); return true;
    case 4: case 8: t = KeyOf(VK_END, 0, kc); return true;
    case 2: t = KeyOf(VK_INSERT, 0, kc); return true;
    case 3: t = KeyOf(VK_DELETE, 0, kc); return true;
    case 5: t = KeyOf(VK_PAGEUP, 0, kc); return true;
    case 6: t = KeyOf(VK_PAGEDOWN, 0, kc); return true;
    case 11: case 12: case 13: case 14: case 15: t = KeyOf((uint16_t)(VK_F1 + code - 11), 0, kc); return true;
    case 17: case 18: case 19: case 20: case 21: t = KeyOf((uint16_t)(VK_F5 + 1 + code - 17), 0, kc); return true;  // F6..F10
    default: return false;
  }
}

bool LetterKey(char final, uint16_t kc, TermInput& t) {
  switch (final) {
    case 'A': t = KeyOf(VK_UP, 0, kc); return true;
    case 'B': t = KeyOf(VK_DOWN, 0, kc); return true;
    case 'C': t = KeyOf(VK_RIGHT, 0, kc); return true;
    case 'D': t = KeyOf(VK_LEFT, 0, kc); return true;
    case 'H': t = KeyOf(VK_HOME, 0, kc); return true;
    case 'F': t = KeyOf(VK_END, 0, kc); return true;
    case 'P': t = KeyOf(VK_F1, 0, kc); return true;
    case 'Q': t = KeyOf(VK_F2, 0, kc); return true;
    case 'R': t = KeyOf(VK_F3, 0, kc); return true;
    case 'S': t = KeyOf(VK_F4, 0, kc); return true;
    case 'Z': t = KeyOf(VK_BACKTAB, 0, (uint16_t)(kc | KC_SHIFT)); return true;
    case 'M': t = KeyOf(VK_ENTER, '\r', kc); return true;  // keypad Enter (SS3 M)
    default: return false;
  }
}

// Parameters of a CSI sequence: numbers separated by ';'.
std::vector<int> Params(const std::string& s) {
  std::vector<int> p;
  int v = 0;
  bool any = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      if (v > 100000) v = 100000;
      any = true;
    } else if (c == ';') {
      p.push_back(any ? v : 0);
      v = 0;
      any = false;
    }
  }
  p.push_back(any ? v : 0);
  return p;
}

void Mouse(const std::vector<int>& p, bool release, std::vector<TermInput>& out) {
  if (p.size() < 3) return;
  int b = p[0];
  TermInput t;
  t.kind = TermInput::Mouse;
  t.col = std::max(0, p[1] - 1);
  t.row = std::max(0, p[2] - 1);
  if (b & 4) t.kc |= KC_SHIFT;
  if (b & 8) t.kc |= KC_ALT;
  if (b & 16) t.kc |= KC_CTRL;
  int base = b & 3;
  if (b & 64) {
    if (release || base > 1) return;
    t.action = TermInput::Wheel;
    t.wheel = base == 0 ? 1 : -1;
  } else {
    if (base == 3) return;  // motion with no button held
    t.button = base == 0 ? 1 : base == 1 ? 3 : 2;
    t.action = (b & 32) ? TermInput::Motion : release ? TermInput::Release : TermInput::Press;
  }
  out.push_back(t);
}

}  // namespace

void Decoder::Feed(const char* data, size_t n, std::vector<TermInput>& out) {
  held_.append(data, n);
  while (!held_.empty()) {
    size_t used = DecodeOne(false, out);
    if (!used) break;
    held_.erase(0, used);
  }
}

void Decoder::Flush(std::vector<TermInput>& out) {
  while (!held_.empty()) {
    size_t used = DecodeOne(true, out);
    if (!used) used = 1;
    held_.erase(0, used);
  }
}

size_t Decoder::DecodeOne(bool final, std::vector<TermInput>& out) {
  const std::string& s = held_;
  unsigned char b = (unsigned char)s[0];
  TermInput t;
  if (b == 0x1B) {
    if (s.size() == 1) {
      if (!final) return 0;
      out.push_back(KeyOf(VK_ESC, 0x1B));
      return 1;
    }
    unsigned char c = (unsigned char)s[1];
    if (c == '[' || c == 'O') {
      // CSI: parameters, then one final byte from 0x40 to 0x7E.
      size_t i = 2;
      while (i < s.size() && ((unsigned char)s[i] < 0x40 || (unsigned char)s[i] > 0x7E)) {
        if ((unsigned char)s[i] < 0x20 || i > 40) {  // not a sequence after all
          out.push_back(KeyOf(VK_ESC, 0x1B));
          return 1;
        }
        ++i;
      }
      if (i >= s.size()) {
        if (!final) return 0;
        if (s.size() == 2) {  // Escape then '[' or 'O': Alt and the key
          out.push_back(CharOf(c, KC_ALT));
          return 2;
        }
        return s.size();  // a cut-off sequence: dropped
      }
      std::string body = s.substr(2, i - 2);
      char fin = s[i];
      if (c == '[' && !body.empty() && body[0] == '<' && (fin == 'M' || fin == 'm')) {
        Mouse(Params(body.substr(1)), fin == 'm', out);
        return i + 1;
      }
      std::vector<int> p = Params(body);
      uint16_t kc = Modifiers(p.size() >= 2 ? p[1] : (c == 'O' && !body.empty() ? p[0] : 0));
      if (fin == '~') {
        if (TildeKey(p[0], kc, t)) out.push_back(t);
      } else if (LetterKey(fin, kc, t)) {
        out.push_back(t);
      }
      return i + 1;
    }
    // Escape and one more key: that key with Alt (how many terminals send Alt).
    if (c == 0x1B) {
      out.push_back(KeyOf(VK_ESC, 0x1B));
      return 1;
    }
    std::vector<TermInput> one;
    std::string saved = held_;
    held_ = saved.substr(1);
    size_t used = DecodeOne(final, one);
    held_ = saved;
    if (!used) return 0;
    for (TermInput& x : one) {
      x.kc |= KC_ALT;
      out.push_back(x);
    }
    return used + 1;
  }
  if (b < 0x20 || b == 0x7F) {
    if (ControlKey(b, 0, t)) out.push_back(t);
    return 1;
  }
  if (b < 0x80) {
    out.push_back(CharOf(b, 0));
    return 1;
  }
  if (!utf8_) {
    std::string u8;
    u8 += (char)(0xC0 | (b >> 6));
    u8 += (char)(0x80 | (b & 0x3F));
    auto cp = paths::Utf8ToCp850(u8);
    if (cp && cp->size() == 1) out.push_back(CharOf((unsigned char)(*cp)[0], 0));
    return 1;
  }
  size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (len == 1) return 1;  // a stray continuation byte
  if (s.size() < len) return final ? s.size() : 0;
  for (size_t i = 1; i < len; ++i)
    if (((unsigned char)s[i] & 0xC0) != 0x80) return i;  // broken: dropped up to the next lead byte
  auto cp = paths::Utf8ToCp850(s.substr(0, len));
  // A character with no code page 850 form cannot be typed: dropped.
  if (cp && cp->size() == 1) out.push_back(CharOf((unsigned char)(*cp)[0], 0));
  return len;
}

}  // namespace vorn::tty
