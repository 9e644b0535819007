// Writing one installed file: the rules that the installer and vorn-pack
// extract share, in one place.
//
//   - The file is written into a new temporary beside its target, named
//     ".~v00" to ".~v99", and renamed over the target only when every byte
//     was decoded and written; on every other path the temporary is removed
//     and whatever stood at the target before is untouched.
//   - The temporary is created without a name (O_TMPFILE), locked, and only
//     then linked under its name, so that no other installer's sweep of
//     stale temporaries can take it; where the file system cannot make a
//     file without a name, it is created exclusively and locked at once, and
//     the rename checks that the name still is the file written.
//   - Nothing existing is opened for writing and no link is followed: a
//     link at the target is replaced; a directory, FIFO or device there
//     stays, and so does a read-only file where the rules say so.
//   - Modes: a replaced regular file's mode bits are kept; a new file gets
//     0777 less the umask, with the execute bits taken away from a file that
//     is no program (IsProgramFile).
//   - Stamp: the entry's time as the modification time; the access time 0
//     or the same stamp, as the rules say.
//   - The temporary being written is known to RemoveActiveTemporary, which
//     a signal handler may call; it is set and cleared only inside a
//     must-complete section, so a stop request sees it whole or not at all,
//     and never names a temporary after its file was finished.
//
// The differences between the two writers are the fields of WriteRules.
// Every call returns a WriteResult and leaves errno telling why.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>

#define WRITE_TEMP_NAME_SIZE 6

struct WriteRules {
  int replaceReadOnly;  // 1: a read-only regular file at the target is replaced; 0: it stays
  int stampAccessTime;  // 1: the access time becomes the stamp too; 0: it becomes 0
};

enum WriteResult {
  WRITE_OK = 0,
  WRITE_IN_THE_WAY,      // the target may not be replaced (a directory, FIFO, device, read-only file)
  WRITE_AMBIGUOUS,       // more than one entry has the target's name but for case
  WRITE_NOT_CREATED,     // no temporary could be made
  WRITE_FAILED,          // a write or the flush failed (errno: ENOSPC for a full disk)
  WRITE_NOT_PLACED,      // the rename over the target failed; the temporary was removed
  WRITE_TEMPORARY_LEFT,  // the temporary could not be removed (TemporaryName tells which)
};

// One file being written. Plain data: the caller keeps it, the calls fill it.
struct WrittenFile {
  int directory;  // the target's directory, open
  int file;       // the temporary, open for writing; -1 when there is none
  char temporaryName[WRITE_TEMP_NAME_SIZE];
  int keepMode;  // a regular file is replaced: its mode bits in keptMode
  mode_t keptMode;
  uint8_t head[4];  // the first bytes written, for IsProgramFile
  uint32_t headLength;
  uint64_t bytesWritten;
  int writeFailed;  // a write was short; errno of it in writeError
  int writeError;
};

// 1 for a name of the temporaries' form, ".~v" and two digits, in any case
// (names resolve without regard to case).
int IsTemporaryName(const char* name);

// 1 when a file is a program: of a kind that gets a program object (P, a
// lower-case or unknown letter, or no letter at all: 0), or starting with an
// ELF header or "#!". H, T, V, D and U files are no programs by their kind.
int IsProgramFile(char kindLetter, const uint8_t* head, uint32_t headLength);

// Checks the target `leaf` in the open directory and creates the temporary
// beside it, which becomes the active one. WRITE_OK with out->file open.
int BeginWrittenFile(WrittenFile* out, int directory, const char* leaf, const WriteRules* rules);

// As BeginWrittenFile, for a temporary written elsewhere: `file` is an
// unnamed file (O_TMPFILE, locked) in the directory's file system, written
// whole; it is linked under the first free temporary name and becomes the
// active one. On WRITE_OK out->file is `file` (the caller fills head,
// headLength and bytesWritten); otherwise `file` stays the caller's.
int AdoptWrittenFile(WrittenFile* out, int directory, const char* leaf, const WriteRules* rules, int file);

// Writes all bytes to the temporary. WRITE_OK, or WRITE_FAILED (the count
// actually written is added to bytesWritten all the same).
int WriteFileBytes(WrittenFile* out, const uint8_t* bytes, uint32_t count);

// Ends the file: with `complete`, flushes it, gives it its mode and stamp and
// renames it over `leaf`; otherwise, and whenever a step fails, removes the
// temporary. The temporary is closed and no longer active afterwards.
// Returns WRITE_OK only when the file stands at `leaf`. On
// WRITE_TEMPORARY_LEFT the temporary's name stays in out->temporaryName.
int FinishWrittenFile(WrittenFile* out, const char* leaf, int complete, char kindLetter, time_t stamp,
                      const WriteRules* rules);

// Removes the temporary being written, if there is one. Allocates nothing
// and takes no lock: a signal handler may call it.
void RemoveActiveTemporary(void);
