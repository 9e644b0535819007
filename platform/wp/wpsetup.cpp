// Setup strings: "KEY=value;" pairs with "^" escapes, the form in which
// WinCreateObject takes an object's settings and the store keeps them. Two
// readers of the one format: ParseSetup builds the pairs, IsSoundSetup only
// tells whether ParseSetup would take the string (the store's lazy reading
// checks every line so and builds the pairs of the objects it uses only).
#include <cctype>
#include <string>
#include <vector>

#include "platform/wp/shell.h"

namespace vorn::wp {
namespace {

bool IsKeyChar(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_'; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (char)std::toupper((unsigned char)c);
  return out;
}

// Splits a setup string at its unescaped semicolons, undoing "^;" and "^^".
std::vector<std::string> SplitSetup(std::string_view setup) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < setup.size(); ++i) {
    char c = setup[i];
    if (c == '^' && i + 1 < setup.size() && (setup[i + 1] == ';' || setup[i + 1] == '^')) {
      parts.back() += setup[++i];
    } else if (c == ';') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

}  // namespace

std::optional<Setup> ParseSetup(std::string_view setup) {
  Setup pairs;
  bool plain = setup.find('^') == std::string_view::npos;  // no escapes: split in place
  std::vector<std::string> escaped = plain ? std::vector<std::string>() : SplitSetup(setup);
  size_t next = 0, index = 0;
  while (plain ? next <= setup.size() : index < escaped.size()) {
    std::string_view part;
    if (plain) {
      size_t semi = setup.find(';', next);
      if (semi == std::string_view::npos) semi = setup.size();
      part = setup.substr(next, semi - next);
      next = semi + 1;
    } else {
      part = escaped[index++];
    }
    if (part.empty()) continue;
    size_t eq = part.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    std::string key = Upper(part.substr(0, eq));
    for (char c : key)
      if (!IsKeyChar(c)) return std::nullopt;
    bool found = false;
    for (SetupPair& p : pairs) {
      if (p.key == key) {
        p.value = part.substr(eq + 1);
        found = true;
      }
    }
    if (!found) pairs.push_back({std::move(key), std::string(part.substr(eq + 1))});
  }
  return pairs;
}

// Whether ParseSetup takes the setup string, found without building it.
bool IsSoundSetup(std::string_view setup) {
  size_t partLength = 0, keyLength = 0;
  bool sawEquals = false, keyOk = true;
  auto endPart = [&] {
    bool ok = partLength == 0 || (sawEquals && keyLength > 0 && keyOk);
    partLength = keyLength = 0;
    sawEquals = false;
    keyOk = true;
    return ok;
  };
  for (size_t i = 0; i < setup.size(); ++i) {
    char c = setup[i];
    if (c == '^' && i + 1 < setup.size() && (setup[i + 1] == ';' || setup[i + 1] == '^')) {
      c = setup[++i];  // a character of the value, not a separator
    } else if (c == ';') {
      if (!endPart()) return false;
      continue;
    }
    ++partLength;
    if (sawEquals) continue;
    if (c == '=') sawEquals = true;
    else ++keyLength, keyOk = keyOk && IsKeyChar(c);
  }
  return endPart();
}

std::string FormatSetup(const Setup& setup) {
  std::string out;
  for (const SetupPair& p : setup) {
    out += p.key + "=";
    for (char c : p.value) {
      if (c == ';' || c == '^') out += '^';
      out += c;
    }
    out += ';';
  }
  return out;
}

std::string SetupValue(const Setup& setup, std::string_view key) {
  for (const SetupPair& p : setup)
    if (p.key == key) return p.value;
  return "";
}

void MergeSetup(Setup& setup, const Setup& changes) {
  for (const SetupPair& change : changes) {
    bool found = false;
    for (SetupPair& p : setup) {
      if (p.key == change.key) {
        p.value = change.value;
        found = true;
      }
    }
    if (!found) setup.push_back(change);
  }
}

}  // namespace vorn::wp
