#include "platform/dos/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/hostfile.h"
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

namespace {

// Opens the trace file at `path` for writing, or returns -1 with `why` set.
// A regular file is emptied only after it was checked to be none of the
// program's own inputs (the script, the program's file); a missing one is
// created anew, never through a link. A FIFO or a character device (a pipe
// given as /dev/fd/N, /dev/stderr, a terminal) is written to as a stream and
// nothing is emptied; a FIFO that nobody reads is refused, not waited on.
int OpenTraceFile(const char* path, std::string& why) {
  struct stat named;
  bool exists = lstat(path, &named) == 0;
  if (!exists && errno != ENOENT) return why = std::strerror(errno), -1;
  if (!exists) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) why = std::strerror(errno);
    return fd;
  }
  if (S_ISDIR(named.st_mode) || S_ISBLK(named.st_mode) || S_ISSOCK(named.st_mode))
    return why = std::string("it is ") + host::KindOf(named.st_mode) + ", not a regular file", -1;
  const char* ownInput = "it is one of the program's own inputs (the script or the program's file)";
  if (S_ISREG(named.st_mode) && host::IsOwnInput(named)) return why = ownInput, -1;
  int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (S_ISREG(named.st_mode)) flags |= O_NOFOLLOW;
  int fd = open(path, flags);
  if (fd < 0) {
    if (errno == ELOOP) return why = "it is a symbolic link to a regular file; name the file itself", -1;
    if (errno == ENXIO) return why = "it is a FIFO that nobody reads", -1;
    return why = std::strerror(errno), -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (S_ISREG(st.st_mode) && !S_ISREG(named.st_mode)) {
    why = "it is a symbolic link to a regular file; name the file itself";
  } else if (S_ISREG(st.st_mode) && host::IsOwnInput(st)) {
    why = ownInput;
  } else if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
    why = std::string("it is ") + host::KindOf(st.st_mode) + ", not a regular file";
  } else {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  close(fd);
  return -1;
}

std::string g_path;  // the trace file's name, for the message when a write fails

}  // namespace

void Open() {
  Close();
  const char* path = getenv("VORN_TRACE");
  if (!path || !*path) return;
  if (std::string(path) == "-") {
    g_out = stderr;
    return;
  }
  std::string why;
  int fd = OpenTraceFile(path, why);
  g_out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!g_out) {
    if (fd >= 0) why = std::strerror(errno), close(fd);
    fprintf(stderr, "vorn: cannot write the trace file %s: %s\n", Shown(path, 4096).c_str(), why.c_str());
    return;
  }
  g_path = path;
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

std::string Shown(std::string_view raw, size_t maxBytes) {
  if (raw.size() <= maxBytes) return EscapeBytes(raw);
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(raw[cut]) & 0xC0) == 0x80) cut--;
  return EscapeBytes(raw.substr(0, cut)) + "... (" + std::to_string(raw.size()) + " bytes)";
}

std::string Quoted(std::string_view raw, size_t maxBytes) {
  std::string shown = Shown(raw, maxBytes);
  size_t cut = shown.rfind("... (");
  if (raw.size() > maxBytes && cut != std::string::npos)
    return "\"" + shown.substr(0, cut) + "...\"" + shown.substr(cut + 3);
  return "\"" + shown + "\"";
}

// Control bytes and the separators are escaped after the text has become UTF-8,
// so that a CP850 byte above 0x7F is never mistaken for one.
std::string Escape(std::string_view cp850) { return EscapeBytes(paths::Cp850ToUtf8(cp850)); }

void Event(std::string_view event, std::initializer_list<Field> fields) {
  if (!g_out) return;
  std::string line(event);
  for (const Field& f : fields) {
    line += '\t';
    line += f.isText ? Escape(f.text) : f.text;
  }
  line += '\n';
  bool written = fwrite(line.data(), 1, line.size(), g_out) == line.size();
  if (fflush(g_out) == 0 && written) return;
  // A trace that cannot be written (a full disk, /dev/full) is said once on
  // standard error, with the reason, and not tried again.
  int error = errno;
  if (g_out != stderr)
    fprintf(stderr, "vorn: cannot write the trace file %s: %s\n", Shown(g_path, 4096).c_str(), std::strerror(error));
  Close();
}

void Note(std::string_view text) { Event("note", {Field(text)}); }

}  // namespace vorn::trace
