// Whole host files as text, through the C library's calls (the installer
// program links no C++ stream library).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::host {

// What a read of a whole file may meet. A file named by a user's setting or
// found in the user's configuration may be anything: a FIFO that never
// answers, a device without end, a link to either.
struct ReadLimits {
  size_t maxBytes = 1u << 20;  // a larger file is refused, not read
  bool followLinks = true;     // false: a symbolic link at the name is refused
};

// The bytes of the regular file at `hostPath`, read with a non-blocking open
// (a FIFO or device is never waited on) and at most `limits.maxBytes` of
// them. False when the file cannot be opened or read, is not a regular file,
// or is larger; then `reason`, when given, says which in a few words
// ("not a regular file", "larger than 1048576 bytes", the system's text).
bool ReadWholeFile(const std::string& hostPath, std::string& out, const ReadLimits& limits = {},
                   std::string* reason = nullptr);
// The same for the file `name` in the open directory `directory` (or
// AT_FDCWD). `error`, when given, receives the system's error number of a
// failed open or read (ENOENT for a missing file, ENOTDIR, ELOOP for a
// refused link), or 0 for a success or a refusal of what was opened.
bool ReadWholeFileAt(int directory, const std::string& name, std::string& out, const ReadLimits& limits = {},
                     std::string* reason = nullptr, int* error = nullptr);

// The program's own inputs (its own file, its script): nothing it writes on
// the user's behalf (the trace, a screenshot) may be one of them, under any
// name. NoteOwnInput remembers the device and inode `hostPath` has now
// (nothing when it cannot be looked at); IsOwnInput compares with them.
void NoteOwnInput(const std::string& hostPath);
bool IsOwnInput(const struct stat& file);

// What kind of file `mode` describes, in a few words for a message: "a
// directory", "a symbolic link", "a FIFO", "a device", "a socket".
const char* KindOf(mode_t mode);

// Why whatever is at `hostPath` may not be replaced by a file the program
// writes for the user, or "" when it may: nothing is there, or a regular
// file that is none of the program's own inputs. Links are not followed.
std::string CheckReplaceable(const std::string& hostPath);

// The lines of `text` split at line feeds, as std::getline reads them: the
// line feed is not kept, and a last line without one counts, an empty one
// behind the last line feed does not.
std::vector<std::string_view> Lines(std::string_view text);

}  // namespace vorn::host
