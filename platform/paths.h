// The path layer behind crtio.h, for the platform's own use (file dialog,
// desktop export, start-up). Platform paths are code page 850 text in the
// drive form ("C:\DIR\FILE"); host paths are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::paths {

// Code page 850 <-> UTF-8. Utf8ToCp850 fails on a character without a CP850 form
// or on malformed UTF-8.
std::string Cp850ToUtf8(std::string_view cp850);
std::optional<std::string> Utf8ToCp850(std::string_view utf8);
// The Unicode code point of one CP850 byte (ASCII below 0x80).
uint32_t Cp850CodePoint(unsigned char byte);
// Upper case of CP850 text: ASCII letters and the accented letters whose
// partner the code page has; other bytes unchanged.
std::string Cp850Upper(std::string_view cp850);

// Drive map, from VORN_DRIVE_<L> (defaults C = $HOME, Z = /; an empty setting
// leaves the drive unmapped); read once, on first use, and again after
// ReloadDriveMap().
struct Drive {
  char letter;            // 'A'..'Z'
  std::string hostRoot;   // absolute host directory, no trailing slash ("/" for Z:)
};
// C: without VORN_DRIVE_C is $HOME, and with HOME unset or empty the home
// directory /etc/passwd gives the user running the program.
std::vector<Drive> Drives();
void ReloadDriveMap();
// Why drive `letter` cannot take an installation, as one line naming the
// setting behind it ("Drive C: is not available: VORN_DRIVE_C=/x is not a
// directory"), or "" when it can: it is mapped to an existing directory the
// program may write in.
std::string DriveProblem(char letter);

// A platform path resolved: the drive, the components below its root after
// '.' and '..' were applied lexically (never above the root).
struct Resolved {
  char drive;
  std::vector<std::string> parts;  // CP850 components
};
// Fails for UNC names ("\\server\share"), unmapped drives and empty paths.
// A relative path is taken against the current directory.
std::optional<Resolved> Resolve(std::string_view platformPath);
// The host form: drive root + parts, converted to UTF-8, each component
// matched case-insensitively against the host when exactly one entry matches
// and the exact name does not exist.
std::optional<std::string> ToHost(std::string_view platformPath);
// The platform form of an absolute host path: under the mapped drive with the
// longest matching root, else on Z:. Fails for names without a CP850 form.
std::optional<std::string> FromHost(std::string_view hostPath);
// The current directory in platform form, ending in a backslash ("C:\WORK\");
// empty when no mapped drive holds the host's working directory.
std::string CurrentDirectory();

}  // namespace vorn::paths
