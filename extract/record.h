// The install record: what one installation into one destination wrote, kept
// under $XDG_DATA_HOME/vorn/installed/ (~/.local/share when unset) for the
// uninstaller and for the next installation into the same destination.
//
// One file per destination, named after a hash of the destination's drive
// path, in a small subset of TOML that a person can read and that is written
// and read here by hand (the installer links nothing but the C library):
// "key = value" lines with strings in double quotes (\\, \", \t, \n and
// \u00XX escapes), decimal integers, an octal mode (0o644), an RFC 3339 time,
// "#" comments, a one-line array of strings, and [[file]], [[directory]],
// [[object]] and [[icon]] tables. Keys a reader does not know are passed
// over, so that what later versions add (the signer, the icon directories)
// leaves a record readable by an earlier uninstaller.
// The record is written to a new temporary beside it (O_CREAT | O_EXCL |
// O_NOFOLLOW) and renamed over it, so that it is always whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The digest functions of OpenSSL 1.1, which 3.0 still has.
#define OPENSSL_API_COMPAT 0x10100000L
#include <openssl/sha.h>

struct InstallCatalogue;

struct RecordedFile {
  std::string name;    // below the destination, '/' between its parts
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
  unsigned mode = 0;   // permission bits
  long long mtime = 0;
};

struct RecordedObject {
  std::string id;        // the desktop object's ID, "<...>"
  std::string exported;  // the host path the user's desktop shows it at, or empty
};

struct InstallRecord {
  std::string title;
  std::string destination;  // host path, absolute, no trailing slash
  std::string drivePath;    // the destination as the wizard accepted it ("C:\APPS\TEST\")
  std::string time;         // when it was written, UTC
  std::string packageSha256;
  std::vector<RecordedFile> files;
  std::vector<std::string> directories;  // below the destination, deepest last; "." is the destination
  std::vector<RecordedObject> objects;   // in the order they were made
  std::vector<std::string> icons;        // host paths of the icons the desktop export installed
  std::string uninstaller;               // host path of the uninstaller's copy, or empty
  // The key that signed the package, empty for an unsigned one (and in a
  // record written before signers were kept): an installation into this
  // destination from a package signed otherwise asks first.
  std::string signer;               // the signer's name, as the signature's trusted comment gives it
  std::string signerKeyId;          // 16 upper-case hex digits, as minisign prints it
  std::string signerPublicKey;      // the public key's base64 line
  // Directories the desktop export made for its icons (host paths, outermost
  // first); each is removed at uninstall once it is empty.
  std::vector<std::string> iconDirectories;
};

// The SHA-256 of some bytes, as 64 lower-case hex digits, and the context to
// compute one piecewise.
struct Sha256 {
  SHA256_CTX state;
};
void Sha256Begin(Sha256* sha);
void Sha256Add(Sha256* sha, const void* bytes, size_t count);
std::string Sha256End(Sha256* sha);
// The SHA-256 of the whole open file (read with pread: its offset stays);
// empty on a read error.
std::string Sha256OfFile(int file);

// The directory the records live in; empty when neither XDG_DATA_HOME nor
// HOME gives one.
std::string RecordDirectory();
// The record's file name for a destination (its drive path, in any case,
// with or without the final backslash): "dest-" and 16 hex digits of its
// hash, ".toml".
std::string RecordFileName(const std::string& drivePath);

// The record's text, and the record read back from it. ParseRecord fails
// (with why in `error`) on a line it does not take, a value of the wrong
// kind, a destination that is not an absolute host path without "." or ".."
// parts, and a file or directory name that is absolute, empty or climbs.
std::string RecordText(const InstallRecord& record);
bool ParseRecord(const std::string& text, InstallRecord& record, std::string& error);
// Reads the record file `name` of the record directory (a regular file,
// not through a link). False with `error` when it is missing or unsound, or
// when its name is not that of its drive path or the drive path does not
// lead to its host destination (a record edited to point elsewhere).
bool ReadRecordFile(const std::string& name, InstallRecord& record, std::string& error);
// Writes the record atomically under its name (a new file renamed over it);
// with `sync`, flushed to the disk before and after the rename. False when
// any step failed.
bool WriteRecordFile(const InstallRecord& record, bool sync);
// Removes the record of a destination (its drive path). True when it is gone.
bool RemoveRecordFile(const std::string& drivePath);

// The record of a destination (its drive path), when one is there and sound.
bool ReadDestinationRecord(const std::string& drivePath, InstallRecord& record);

// Opens `name` (parts separated by '/') below the open directory `root`,
// every part reached without following a link; the last one with `flags`
// (O_NOFOLLOW added). -1 with errno when it cannot be.
int OpenBelow(int root, const std::string& name, int flags);

// What removing a recorded file found.
enum RemoveOutcome {
  REMOVE_DONE,     // it matched its record and was removed
  REMOVE_GONE,     // it was not there (or is no regular file of the record's: nothing to do)
  REMOVE_CHANGED,  // its content differs from the record's: kept
  REMOVE_FAILED,   // it matched, but could not be removed (errno)
};
// Removes a recorded file below `root` when its size and content still match
// the record; never follows a link.
RemoveOutcome RemoveUnchangedFile(int root, const RecordedFile& file);

// The length of the installer program alone at the start of the open file
// (its ELF image: its section table comes last); 0 when the file starts with
// no such program.
uint64_t ProgramImageLength(int file);
// Writes the uninstaller's copy for a destination (a platform path) into the
// record directory: the installer program alone, without the package, made
// under a new name and renamed into place. Returns its platform path, empty
// when it could not be written. FinishInstallRecord names it in the record.
std::string WriteUninstallerCopy(const char* destinationPath);

// What the record keeps of a written file, read from `file`, open on it:
// its size, mode, time stamp and SHA-256 (read with pread, or `sha256` when
// the caller has it). False when it cannot be read.
bool DescribeWrittenFile(int file, RecordedFile& recorded, const char* sha256 = nullptr);

// The installation's hooks (extract/extract.cpp): a file was written (the
// file `leaf` in the open directory `directory`, which it was written
// through: it is hashed from there, not found again by its path), and the
// installation has ended. FinishInstallRecord removes, in an upgrade,
// the unchanged files of the earlier record that the new package no longer
// holds (each told in the message list; changed ones are kept and told),
// then writes the record. It returns the count of lines that told of errors.
// InstallRecordKept is 1 for an installation, 0 for an extraction
// (--extract), which writes files and keeps no record of them.
// RecordWrittenFile takes the content's SHA-256 (64 hex digits) when the
// caller has it, as a decoding worker computes it while writing the file;
// with none it is computed from the file.
extern int InstallRecordKept;
void RecordWrittenFile(const char* destinationPath, const char* name, int directory, const char* leaf,
                       const char* sha256 = nullptr);
int FinishInstallRecord(InstallCatalogue* catalogue, const char* destinationPath);
// Begins the run's record before the first file (the earlier record read,
// the package's hash started); RecordWrittenFile begins it otherwise.
void StartInstallRecord(const char* destinationPath);
