// Writing one installed file: see writefile.h for the rules.
#include "extract/writefile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "package/records.h"
#include "platform/crtio.h"
#include "platform/doscalls.h"

#define TEMP_TRIES 100
// Mode of a new file before the umask; the execute bits are taken away again
// from a file that is no program.
#define NEW_FILE_MODE 0777
#define EXECUTE_BITS 0111

// The temporary file that exists now, for RemoveActiveTemporary.
static volatile int ActiveDirectory = -1;
static char ActiveName[WRITE_TEMP_NAME_SIZE];

int IsTemporaryName(const char* name) {
  return name != nullptr && strlen(name) == 5 && name[0] == '.' && name[1] == '~' &&
         (name[2] == 'v' || name[2] == 'V') && name[3] >= '0' && name[3] <= '9' && name[4] >= '0' &&
         name[4] <= '9';
}

int IsProgramFile(char kindLetter, const uint8_t* head, uint32_t headLength) {
  switch (kindLetter) {
    case KIND_HELP:
    case KIND_TEXT:
    case KIND_COMMAND:
    case KIND_SHADOW:
    case KIND_NONE:
      break;
    default:
      return 1;
  }
  if (headLength >= 4 && memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0)
    return 1;
  return headLength >= 2 && head[0] == '#' && head[1] == '!';
}

// How the target may be replaced: WRITE_OK when it does not exist, is a
// link (replaced, never followed) or a regular file the rules let go (its
// mode bits kept); otherwise why not.
static int CheckTarget(WrittenFile* out, int directory, const char* leaf, const WriteRules* rules) {
  struct stat info;
  out->keepMode = 0;
  if (CrtStatAt(directory, leaf, &info) != 0) {
    if (errno == ENOENT) return WRITE_OK;
    return errno == ENOTUNIQ ? WRITE_AMBIGUOUS : WRITE_IN_THE_WAY;
  }
  if (S_ISLNK(info.st_mode)) return WRITE_OK;
  if (!S_ISREG(info.st_mode)) return WRITE_IN_THE_WAY;
  if ((info.st_mode & S_IWUSR) == 0 && !rules->replaceReadOnly) return WRITE_IN_THE_WAY;
  out->keepMode = 1;
  out->keptMode = info.st_mode & 0777;
  return WRITE_OK;
}

// Creates the temporary: unnamed and locked, then linked under the first
// free name; or, where that cannot be done, created exclusively under it.
// Returns the descriptor, or -1 with errno set.
// Links the unnamed file under the first free temporary name. Returns 0, or
// -1 with errno (EEXIST: every name taken).
static int LinkTemporary(int file, int directory, char* name) {
  for (unsigned n = 0; n < TEMP_TRIES; n++) {
    snprintf(name, WRITE_TEMP_NAME_SIZE, ".~v%02u", n);
    if (CrtLinkFile(file, directory, name) == 0) return 0;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

static int CreateTemporary(int directory, char* name) {
  int file = CrtOpenUnnamedFile(directory, NEW_FILE_MODE);
  if (file < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
  if (file >= 0) {
    if (LinkTemporary(file, directory, name) == 0) return file;
    int error = errno;
    CrtCloseFile(file);
    // Every name taken: so it is for the named way too.
    if (error == EEXIST) {
      errno = EEXIST;
      return -1;
    }
    // No link could be made (no /proc, a file system that refuses it): the
    // named way instead.
  }
  for (unsigned n = 0; n < TEMP_TRIES; n++) {
    snprintf(name, WRITE_TEMP_NAME_SIZE, ".~v%02u", n);
    file = CrtCreateFile(directory, name, NEW_FILE_MODE);
    if (file >= 0) return file;
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

// Clears `out` for `leaf` in `directory` and checks the target; then, in
// the must-complete section, makes its temporary with `place` (which
// returns its descriptor, or -1 with errno set) and names it as the
// temporary a stop removes.
template <class Place>
static int StartWrittenFile(WrittenFile* out, int directory, const char* leaf, const WriteRules* rules,
                            Place place) {
  memset(out, 0, sizeof *out);
  out->directory = directory;
  out->file = -1;
  int target = CheckTarget(out, directory, leaf, rules);
  if (target != WRITE_OK) return target;
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  out->file = place();
  int error = errno;
  if (out->file >= 0) {
    memcpy(ActiveName, out->temporaryName, WRITE_TEMP_NAME_SIZE);
    ActiveDirectory = directory;
  }
  DosExitMustComplete(&nesting);
  errno = error;
  return out->file >= 0 ? WRITE_OK : WRITE_NOT_CREATED;
}

int BeginWrittenFile(WrittenFile* out, int directory, const char* leaf, const WriteRules* rules) {
  return StartWrittenFile(out, directory, leaf, rules,
                          [&] { return CreateTemporary(directory, out->temporaryName); });
}

int AdoptWrittenFile(WrittenFile* out, int directory, const char* leaf, const WriteRules* rules, int file) {
  return StartWrittenFile(out, directory, leaf, rules,
                          [&] { return LinkTemporary(file, directory, out->temporaryName) == 0 ? file : -1; });
}

int WriteFileBytes(WrittenFile* out, const uint8_t* bytes, uint32_t count) {
  size_t put = 0;
  if (count > 0 && out->file >= 0) put = CrtWriteFile(out->file, bytes, count);
  int error = errno;
  for (size_t i = 0; i < put && out->headLength < sizeof out->head; i++)
    out->head[out->headLength++] = bytes[i];
  out->bytesWritten += put;
  if (put == count) return WRITE_OK;
  if (!out->writeFailed) out->writeError = out->file >= 0 ? error : EBADF;
  out->writeFailed = 1;
  errno = out->writeError;
  return WRITE_FAILED;
}

// Gives the finished temporary its mode bits and time stamp.
static void SetAttributes(WrittenFile* out, char kindLetter, time_t stamp, const WriteRules* rules) {
  struct stat info;
  if (out->keepMode)
    CrtSetFileMode(out->file, out->keptMode);
  else if (!IsProgramFile(kindLetter, out->head, out->headLength) && CrtStatFile(out->file, &info) == 0)
    CrtSetFileMode(out->file, info.st_mode & 0777 & ~EXECUTE_BITS);
  if (rules->stampAccessTime)
    CrtStampFileTimes(out->file, stamp, stamp);
  else
    CrtStampFile(out->file, stamp);
}

// 1 when the temporary's name still is the file written (a file system
// without unnamed files leaves a moment in which another could take it).
static int StillOurs(const WrittenFile* out) {
  struct stat named, opened;
  return CrtStatAt(out->directory, out->temporaryName, &named) == 0 && CrtStatFile(out->file, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

int FinishWrittenFile(WrittenFile* out, const char* leaf, int complete, char kindLetter, time_t stamp,
                      const WriteRules* rules) {
  if (out->file < 0) return WRITE_NOT_CREATED;
  int result = WRITE_OK;
  int error = 0;
  if (!complete || out->writeFailed) {
    result = WRITE_FAILED;
    error = out->writeError;
  } else if (CrtFlushFile(out->file) != 0) {
    result = WRITE_FAILED;
    error = errno;
  } else {
    SetAttributes(out, kindLetter, stamp, rules);
  }
  // The temporary stays open until it is renamed or removed: while a file is
  // open for writing, its file system cannot be made read-only underneath.
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
  int ours = StillOurs(out);
  if (result == WRITE_OK) {
    if (!ours) {
      result = WRITE_NOT_PLACED;
      error = EBUSY;
    } else if (CrtRenameAt(out->directory, out->temporaryName, leaf) != 0) {
      result = WRITE_NOT_PLACED;
      error = errno;
    }
  }
  if (result != WRITE_OK && ours && CrtRemoveFileAt(out->directory, out->temporaryName) != 0) {
    result = WRITE_TEMPORARY_LEFT;
    error = errno;
  }
  ActiveDirectory = -1;
  DosExitMustComplete(&nesting);
  CrtCloseFile(out->file);
  out->file = -1;
  errno = error;
  return result;
}

void RemoveActiveTemporary(void) {
  int directory = ActiveDirectory;
  if (directory >= 0) CrtRemoveAt(directory, ActiveName);
  ActiveDirectory = -1;
}
