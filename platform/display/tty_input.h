// The terminal front end's input decoder: the bytes a terminal sends for
// keys and for the mouse (xterm SGR reports), as keys and mouse reports in
// cells. Knows nothing of windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::tty {

struct TermInput {
  enum Kind { Key, Char, Mouse };
  Kind kind = Key;
  // Key: a VK_* code with its character where the platform gives one (Enter
  // '\r', Tab '\t'...); Char: a CP850 character. kc holds KC_SHIFT, KC_CTRL,
  // KC_ALT.
  uint16_t vkey = 0, ch = 0, kc = 0;
  // Mouse: cell (0-based), button 1 left 2 right 3 middle; press, release,
  // motion with a button held, or wheel (+1 away from the user, -1 toward).
  enum MouseAction { Press, Release, Motion, Wheel };
  MouseAction action = Press;
  int col = 0, row = 0, button = 1, wheel = 0;
  bool operator==(const TermInput&) const = default;
};

class Decoder {
 public:
  // utf8: the terminal sends UTF-8; otherwise bytes above 0x7F are Latin-1.
  explicit Decoder(bool utf8) : utf8_(utf8) {}
  // Adds bytes; complete keys and reports are appended to `out`.
  void Feed(const char* data, size_t n, std::vector<TermInput>& out);
  // No more bytes came for a while: what is held is taken as it stands (a
  // lone Escape is the Escape key, Escape and a letter are Alt and the letter).
  void Flush(std::vector<TermInput>& out);
  bool Holding() const { return !held_.empty(); }

 private:
  // Decodes one item from the front of held_; answers the bytes used, or 0
  // when more bytes are needed (final: take what is there).
  size_t DecodeOne(bool final, std::vector<TermInput>& out);
  bool utf8_;
  std::string held_;
};

}  // namespace vorn::tty
