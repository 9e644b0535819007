// The desktop shell's object store and its export to the host desktop, for
// the shell's own files and their tests. Text is CP850 unless said otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os2def.h"

namespace vorn::shell {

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
// The setup string of the pairs, escaped so that ParseSetup gives them back.
std::string FormatSetup(const Setup& setup);
// The value of a key, empty when it is not there.
std::string SetupValue(const Setup& setup, std::string_view key);
// Sets the pairs of `changes` in `setup`, keeping the order of existing keys.
void MergeSetup(Setup& setup, const Setup& changes);

struct Object {
  HOBJECT handle = 0;
  std::string className;  // WPFolder, WPProgram or WPShadow
  std::string location;   // "<WP_DESKTOP>" or a folder's object ID
  std::string id;         // "<...>", empty for an object without one
  std::string title;
  Setup setup;
  std::string exported;   // UTF-8 host path of what the export last wrote, or empty
};

struct Store {
  std::vector<Object> objects;
  HOBJECT next = kFirstHandle;
};

// The store's directory: VORN_DESKTOP, else $XDG_DATA_HOME/vorn/desktop, with
// XDG_DATA_HOME defaulting to ~/.local/share. Empty when neither gives one.
std::string StoreDirectory();

// Reads the store file. A missing file is an empty store. A damaged one is
// read up to its first unsound line; `damage` then tells where (else it is
// left empty).
Store LoadStore(const std::string& file, std::string& damage);
// Writes the store to a temporary file beside `file`, syncs it and renames it
// over `file`. False, with nothing changed, when any step fails.
bool SaveStore(const std::string& file, const Store& store);

Object* FindObject(Store& store, std::string_view id);

// The host directory the desktop folder is shown in: VORN_DESKTOP_EXPORT, else
// XDG_DESKTOP_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else ~/Desktop. Empty
// when the export is off (VORN_DESKTOP_EXPORT=0) or no directory is known.
std::string ExportDirectory();
// Shows one object on the host desktop, below `root`: a folder as a directory,
// a program as a launcher, a shadow as a symbolic link; objects not reachable
// from the desktop folder are not shown. Records in `object.exported` what it
// wrote. Failures are trace notes.
void ExportObject(Store& store, Object& object, const std::string& root);

// The launcher of a program object (the text of its .desktop file).
std::string LauncherText(const Object& program);
// One argument of a launcher's Exec line, quoted when it needs to be.
std::string QuoteExecArgument(std::string_view utf8);
// A UTF-8 host path as CP850 text for a trace note: its CP850 form, or the
// text with '?' for every byte beyond ASCII when it has none.
std::string HostText(std::string_view utf8);
// A host file name showing `utf8`: never empty, ".", "..", hidden, nor holding
// a slash or a control character.
std::string SafeFileName(std::string_view utf8);

}  // namespace vorn::shell
