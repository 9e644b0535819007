/*
 * Writes tab-separated event lines to one shared stream, which Open picks from the environment and
 * Close gives up. While no stream is open, Event returns at once, so callers need no check of
 * their own. Text fields pass through Escape, so a tab or newline inside one cannot split the
 * line.
 */
#include "platform/dos/trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/paths.h"

namespace vorn::trace {
namespace {

FILE* g_out = nullptr;
// Stays false for stderr, which is borrowed and must survive Close.
bool g_ownsFile = false;

}  // namespace

bool Enabled() { return g_out != nullptr; }

void Close() {
  if (g_out && g_ownsFile) fclose(g_out);
  g_out = nullptr;
  g_ownsFile = false;
}

void Open() {
  // Dropping the earlier stream first means an unset variable or a failed fopen leaves tracing
  // off.
  Close();
  const char* path = getenv("VORN_TRACE");
  if (!path || !*path) return;
  if (std::string(path) == "-") {
    g_out = stderr;
    return;
  }
  g_out = fopen(path, "w");
  if (!g_out) {
    fprintf(stderr, "vorn: cannot write the trace file %s\n", path);
    return;
  }
  g_ownsFile = true;
}

std::string EscapeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        // Byte 0x1B, for example, becomes the four characters \x1B.
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += (char)c;
        }
    }
  }
  return out;
}

// Control bytes and the separators are escaped after the text has become UTF-8,
// so that a CP850 byte above 0x7F is never mistaken for one.
std::string Escape(std::string_view cp850) { return EscapeBytes(paths::Cp850ToUtf8(cp850)); }

void Event(std::string_view event, std::initializer_list<Field> fields) {
  if (!g_out) return;
  std::string line(event);
  for (const Field& f : fields) {
    line += '\t';
    // Raw fields skip escaping, so their text must already be free of tabs and newlines.
    line += f.isText ? Escape(f.text) : f.text;
  }
  line += '\n';
  fwrite(line.data(), 1, line.size(), g_out);
  fflush(g_out);
}

void Note(std::string_view text) { Event("note", {Field(text)}); }

}  // namespace vorn::trace
