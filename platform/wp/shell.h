// The desktop shell's object store and its export to the host desktop, for
// the shell's own files and their tests. Text is CP850 unless said otherwise.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os2def.h"

namespace vorn::wp {

// The desktop folder itself: a predefined object with a fixed handle.
inline constexpr const char* kDesktopId = "<WP_DESKTOP>";
inline constexpr HOBJECT kDesktopHandle = 0x10000;
inline constexpr HOBJECT kFirstHandle = 0x10001;

struct SetupPair {
  std::string key;  // upper case
  std::string value;
};
using Setup = std::vector<SetupPair>;

// Parses "KEY=value;KEY=value;": "^;" is a semicolon inside a value and "^^" a
// caret; a caret before anything else stays as it is; the last ';' may be
// missing and empty pairs (";;") are skipped. Keys are taken in upper case; a
// key given twice keeps its last value. Fails on a pair without '=' and on an
// empty key or one with characters other than letters, digits and '_'.
std::optional<Setup> ParseSetup(std::string_view setup);
// Whether ParseSetup takes the setup string, found without building it.
bool IsSoundSetup(std::string_view setup);
// The setup string of the pairs, escaped so that ParseSetup gives them back.
std::string FormatSetup(const Setup& setup);
// The value of a key, empty when it is not there.
std::string SetupValue(const Setup& setup, std::string_view key);
// Sets the pairs of `changes` in `setup`, keeping the order of existing keys.
void MergeSetup(Setup& setup, const Setup& changes);

// The classes of objects the shell knows: WPFolder, WPProgram, WPShadow.
bool IsKnownClass(std::string_view name);
// An object ID is text in angle brackets with something between them.
bool IsObjectId(std::string_view id);

struct Object {
  HOBJECT handle = 0;
  std::string className;  // WPFolder, WPProgram or WPShadow
  std::string location;   // "<WP_DESKTOP>" or a folder's object ID
  std::string id;         // "<...>", empty for an object without one
  std::string title;
  Setup setup;
  std::string exported;   // UTF-8 host path of what the export last wrote, or empty
  // The store line the object was read from, while its title, setup and
  // exported path are not yet taken from it (they are empty until then):
  // the process's own store reads those of the objects it uses only.
  // FindObject and ObjectsIn fill them in; LoadStore gives them filled. It
  // points into the text its store keeps.
  std::string_view line;
};

// Positions in a store by the hash of a text (an object ID, a location):
// (hash, position) pairs in order, so that the positions of one text come in
// increasing order. Built in one sort, without a node per entry.
class KeyIndex {
 public:
  static uint64_t Hash(std::string_view key);
  // Takes pairs in any order.
  void Build(std::vector<std::pair<uint64_t, size_t>> entries);
  void Add(std::string_view key, size_t position);
  // The positions whose key has the hash of `key`, increasing (the caller
  // compares the texts).
  std::vector<size_t> Candidates(std::string_view key) const;
  const std::vector<std::pair<uint64_t, size_t>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<uint64_t, size_t>> entries_;
};

struct Store {
  std::vector<Object> objects;  // in the order they were made
  HOBJECT next = kFirstHandle;
  // Positions in `objects` by object ID and by location, kept by AddObject
  // and RemoveObject (and LoadStore).
  KeyIndex byId, byLocation;
  std::shared_ptr<const std::string> text;  // what the lines of lazily read objects point into
};

// Appends an object and indexes it; returns it (valid until the next change).
Object& AddObject(Store& store, Object object);
// Removes the object at `position`; the positions after it move down.
void RemoveObject(Store& store, size_t position);
// The objects whose location is `location`, in the order they were made.
std::vector<Object*> ObjectsIn(Store& store, const std::string& location);

// The store's directory: VORN_DESKTOP, else $XDG_DATA_HOME/vorn/desktop, with
// XDG_DATA_HOME defaulting to ~/.local/share. Empty when neither gives one.
std::string StoreDirectory();

// The largest store file read; a larger one is left as it is.
inline constexpr size_t kMaxStoreBytes = size_t(256) << 20;
// Reads the store file. A missing file is an empty store. A damaged one is
// read up to its first unsound line; `damage` then tells where (else it is
// left empty). A file that cannot be read (a symbolic link, no regular
// file, larger than kMaxStoreBytes, a read error, a directory that is none)
// is an empty store too, and `refused`, when given, says why in a trace
// note's words (else it is left empty); it is neither damaged nor to be
// replaced.
Store LoadStore(const std::string& file, std::string& damage, std::string* refused = nullptr);
// The same, with the objects' title, setup and exported path left in their
// lines until FindObject or ObjectsIn needs them (the process's own store
// reads it so); the lines are checked as LoadStore checks them.
Store LoadStoreLazily(const std::string& file, std::string& damage, std::string* refused = nullptr);
// Writes the store to a new temporary file beside `file`, syncs it and
// renames it over `file`. False, with nothing changed, when any step fails.
bool SaveStore(const std::string& file, const Store& store);
// The text SaveStore writes.
std::string StoreText(const Store& store);
// Writes `text` to the new temporary `temp` (open as `fd`) in `dirFd`, syncs
// it and renames it over `name`; the directory is synced after. Closes `fd`;
// removes the temporary on failure.
bool CommitStoreFile(int dirFd, int fd, const std::string& temp, const std::string& name, std::string_view text);

// How long a change waits for another process's lock on the store before it
// fails.
inline constexpr int kLockWaitMs = 3000;
// Writes the changes made since the last write, at once (the window system
// asks for it before it waits for input, and DosExit before the process
// ends), and lets go of the store's lock. False when they could not be
// written; they are then lost, after a trace note.
bool SaveChanges();
// How often this process has read the store file.
long StoreReads();

// Files for the store and the export. Every file is made under a new name
// with O_EXCL | O_NOFOLLOW, relative to an open directory, so that no planted
// link is followed and no existing file is reused.
//
// Makes a directory and the ones above it that are missing. True when `path`
// is a directory in the end (a link the user set up to one counts). With
// `made`, the directories this call made are added to it, outermost first.
bool MakeDirectories(const std::string& path, std::vector<std::string>* made = nullptr);
// Creates a new file in directory `dirFd` named `prefix` + a number +
// `suffix`, trying further numbers while the name is taken by anything.
// Returns its descriptor (open for writing) and sets `name`; -1 on failure.
int CreateExclusive(int dirFd, const std::string& prefix, const std::string& suffix, mode_t mode, std::string& name);
// Writes all of `text`; false on a failed or short write.
bool WriteAll(int fd, std::string_view text);
// Puts `text` into the file `name` of directory `dirFd` through a new
// temporary file renamed over it (a link at `name` is replaced, not
// followed). `sync` flushes the file before the rename.
bool ReplaceFile(int dirFd, const std::string& name, std::string_view text, mode_t mode, bool sync);

// The temporaries WpRemoveTemporaries removes: RememberTemporary names one
// that exists from now on (the directory's descriptor is duplicated) and
// returns its slot, -1 when it cannot be kept (it then stays after a stop);
// ForgetTemporary lets go of the slot once the file was renamed or removed.
int RememberTemporary(int dirFd, const std::string& name);
void ForgetTemporary(int slot);
// Whether `name` is one of the temporaries the export writes (".vorn-PID.tmp",
// ".vorn-PID-N.tmp", ".vorn-PID-N.link"); sets `pid`.
bool IsExportTemporaryName(std::string_view name, long& pid);
// Removes from `dirFd` the export's temporaries of processes that no longer
// run: regular files of the .tmp names, symbolic links of the .link names,
// nothing else. Once per directory and process; the caller holds the
// store's lock (the export writes only under it).
void SweepStaleExportTemporaries(int dirFd);

Object* FindObject(Store& store, std::string_view id);

// The host directory the desktop folder is shown in: VORN_DESKTOP_EXPORT, else
// XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop. Empty
// when the export is off (VORN_DESKTOP_EXPORT=0) or no directory is known.
std::string ExportDirectory();
// Shows one object on the host desktop, below `root`: a folder as a directory,
// a program as a launcher, a shadow as a symbolic link; objects not reachable
// from the desktop folder are not shown. Records in `object.exported` what it
// wrote. Nothing is written, moved or removed anywhere but in real
// directories below `root` (reached without following a link): a planted
// link is refused, never followed. A program or shadow whose file path climbs
// with ".." (or holds another drive or an empty component) is not shown.
// Failures are trace notes. Returns EXPORT_SHOWN (also for an object not
// reachable from the desktop folder) or why the object is not shown
// (EXPORT_UNEXPRESSIBLE, EXPORT_OUTSIDE, EXPORT_FAILED of pmwp.h).
ULONG ExportObject(Store& store, Object& object, const std::string& root);
// Removes what ExportObject showed for `object` below `root`, when it is
// still there and of the kind the export writes: a launcher (a regular
// .desktop file), a link, or a folder's directory when nothing but its
// .directory file is in it. Nothing outside real directories below the
// root is touched. True when nothing of it is left.
bool UnexportObject(const Object& object, const std::string& root);
// Marks the launchers ExportObject wrote trusted (gio), after the store's
// lock is let go: nothing that can take seconds runs while it is held.
void MarkLaunchersTrusted();

// The platform's icons for what the export shows, as PNG files. The window
// system's layer above hands them over (the shell itself draws nothing);
// until it does, launchers name no icon.
enum class ObjectIcon { Program, Folder, Text, Help };
inline constexpr int kObjectIcons = 4;
// The PNG bytes of one icon, false when it cannot be had.
using IconSource = bool (*)(ObjectIcon icon, std::string& png);
void SetIconSource(IconSource source);
// The icon theme name of an icon ("vorn-program", ...).
std::string IconName(ObjectIcon icon);
// The directory the icons are installed in: $XDG_DATA_HOME (else
// ~/.local/share) + /icons/hicolor/32x32/apps. Empty when neither is known.
std::string IconDirectory();
// The host path of an icon file InstallIcons put into IconDirectory() in
// this process, empty when it installed none; RemoveIcons removes them.
std::string InstalledIcon(ObjectIcon icon);
void RemoveIcons();
// The directories InstallIcons made to put the icons in (host paths,
// outermost first), empty when they were there already.
const std::vector<std::string>& IconDirectoriesMade();

// How the host starts a program object.
struct Launch {
  std::vector<std::string> argv;  // UTF-8
  std::string workDir;            // UTF-8 host path, or empty
  bool terminal = false;
  ObjectIcon icon = ObjectIcon::Program;
  std::vector<std::string> paths;  // the platform paths it names
};
// The launch of a program object. The viewer and the editor open their file
// with xdg-open; the command processor's "/K FILE" (or "/C FILE") runs the
// command file with sh. Names are taken exactly as the setup string gives
// them, trailing blanks included.
Launch LaunchOf(const Object& program);
// The Name and Exec lines of a program object's launcher, the two that tell
// whether two launchers are the same.
std::string LauncherKey(const Object& program);
// A platform path in host form; a path the layer cannot map (UNC, unmapped
// drive) is kept as it is, after a note.
std::string HostFormOf(const std::string& platformPath);
// `s` without the blanks and TABs at its ends.
std::string TrimBlanks(std::string_view s);
// The launcher of a program object (the text of its .desktop file), naming
// `icon` when it is not empty; empty when its command or working directory
// holds what a desktop entry cannot (a control character other than TAB,
// LF and CR, or bytes that are not UTF-8).
std::string LauncherText(const Object& program, const std::string& icon = "");
// One argument of a launcher's Exec line, quoted when it needs to be.
std::string QuoteExecArgument(std::string_view utf8);
// A UTF-8 host path as CP850 text for a trace note: its CP850 form, or the
// text with '?' for every byte beyond ASCII when it has none.
std::string HostText(std::string_view utf8);
// A host file name showing `utf8`: never empty, ".", "..", hidden, nor holding
// a slash or a control character.
std::string SafeFileName(std::string_view utf8);

}  // namespace vorn::wp

// The name the display layer and the fuzz driver know the library by.
namespace vorn {
namespace shell = wp;
}
