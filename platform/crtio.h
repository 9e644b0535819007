// The C library's file calls under the platform's path rules: drive letters,
// backslashes, code page 850 names. Streams are the host C library's own.
#pragma once

#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>
#include <utime.h>

FILE* CrtOpen(const char* path, const char* mode);
int CrtSeek(FILE* file, long offset, int origin);
long CrtTell(FILE* file);
size_t CrtRead(void* buffer, size_t size, size_t count, FILE* file);
size_t CrtWrite(const void* buffer, size_t size, size_t count, FILE* file);
int CrtClose(FILE* file);
int CrtStat(const char* path, struct stat* info);
int CrtMkdir(const char* path);
int CrtUtime(const char* path, const struct utimbuf* times);
int CrtRemove(const char* path);
int CrtRename(const char* from, const char* to);

// Descriptor calls relative to an open directory, for writing files so that
// no symbolic link is ever followed and no existing file is ever reused.
// `name` is one component (CP850, no separator, not "." or ".."); a name
// with a character the platform refuses fails with EINVAL. Where a call
// looks a name up, the exact name is taken when it exists and otherwise the
// one entry that matches it but for case, as the path layer does; when more
// than one matches it but for case, the call fails with ENOTUNIQ.
//
// Opens a directory by platform path for use with the calls below; the path
// itself may pass through links, as the user chose it. Returns a descriptor,
// -1 with errno set.
int CrtOpenDirectory(const char* path);
// The host form (UTF-8) of a platform path, and the platform form of a host
// path, as the drives map them, into `out` of `size` bytes. 0, or -1 with
// errno: ENOENT for a path no drive maps, ERANGE when `out` is too small.
int CrtHostPath(const char* path, char* out, size_t size);
int CrtPlatformPath(const char* hostPath, char* out, size_t size);
// Opens the subdirectory `name` of `directory`; a symbolic link at `name`
// fails (ELOOP), so does anything that is not a directory (ENOTDIR).
int CrtOpenSubdirectory(int directory, const char* name);
// Creates the new file `name` for writing, with `mode` less the umask: fails
// with EEXIST when anything stands there, a dangling link included. The file
// is locked for as long as it stays open, so that CrtRemoveUnlockedFile of
// another process leaves it alone.
int CrtCreateFile(int directory, const char* name, mode_t mode);
// The entry `name` itself (a link is not followed).
int CrtStatAt(int directory, const char* name, struct stat* info);
// Renames `from` (exact) over `to` within the directory, replacing an
// existing entry of that name (a link is replaced, not followed).
int CrtRenameAt(int directory, const char* from, const char* to);
// Removes the entry `name` (exact) itself. Makes no allocation for an ASCII
// name, so it may be called from a signal handler.
int CrtRemoveAt(int directory, const char* name);
// Removes `name` (exact) only when it is a regular file that no process
// holds locked (see CrtCreateFile) and this call could lock itself; opens
// nothing but a regular file. Returns 0 when it was removed, -1 when it was
// left (EBUSY: locked by someone; EINVAL: not a regular file; ENOLCK: the
// file system does not lock files, so nothing can be told of it).
int CrtRemoveUnlockedFile(int directory, const char* name);
// CrtRemoveAt for the ordinary paths, where a test may make it fail
// (VORN_FAULTS "unlink"); not for signal handlers.
int CrtRemoveFileAt(int directory, const char* name);
// Opens a new file without a name in the directory (O_TMPFILE), locked as
// CrtCreateFile's are. Fails with EOPNOTSUPP (or EISDIR, EINVAL) where the
// file system cannot make one or cannot lock it.
int CrtOpenUnnamedFile(int directory, mode_t mode);
// Gives the unnamed file `file` the new name `name` in the directory; fails
// with EEXIST when anything stands there.
int CrtLinkFile(int file, int directory, const char* name);
// A second descriptor of the same open file or directory.
int CrtDuplicateFile(int file);
// 1 when two names (CP850, '\\' or '/' between parts) resolve to the same
// entry: equal but for case.
int CrtNamesMatch(const char* first, const char* second);
// While kept (keep = 1), a lookup of a missing name lists each directory
// once and keeps an index of its names, instead of listing it for every
// missing name; an entry that someone else adds meanwhile in another case
// is then not seen. keep = 0 drops the indexes.
void CrtKeepNameIndexes(int keep);
// Calls visit(name, data) for every entry of the directory that has a CP850
// name, "." and ".." left out; stops when visit returns nonzero. Returns 0,
// -1 when the directory cannot be read.
int CrtListDirectory(int directory, int (*visit)(const char* name, void* data), void* data);
// Writes all `count` bytes with as few system calls as the kernel allows
// (one for a regular file), going on after a short write. Returns the count
// written, smaller than `count` when a write failed (errno set).
size_t CrtWriteFile(int file, const void* buffer, size_t count);
int CrtStatFile(int file, struct stat* info);
int CrtSetFileMode(int file, mode_t mode);
// Sets the modification time; the access time becomes 0.
int CrtStampFile(int file, time_t modified);
int CrtStampFileTimes(int file, time_t accessed, time_t modified);
// Hands what was written to the file system as a close would, reporting its
// failure, but keeps the file open.
int CrtFlushFile(int file);
int CrtCloseFile(int file);
