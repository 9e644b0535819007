// Text handling of the packing tool: UTF-8 on the host, code page 850 in the
// package, CR LF line ends, and the rules for names of installed files.
#pragma once

#include <string>
#include <string_view>

namespace vornpack {

// Converts UTF-8 to code page 850. On failure returns false and sets `problem`
// to a text naming the first character without a CP850 form (or the first
// malformed byte) and its line.
bool ToCp850(std::string_view utf8, std::string& out, std::string& problem);
std::string ToUtf8(std::string_view cp850);

// Every line end (CR LF, LF, lone CR) becomes CR LF.
std::string WithCrLf(std::string_view text);

// The first control character of `text` not in `allowed`, as a description
// ("control character 0x1A at line 3"), or "" when there is none.
std::string FindControl(std::string_view text, std::string_view allowed);

// `bytes` with each control byte (0x00 to 0x1F and 0x7F) written as \xHH and
// everything else unchanged: host text (UTF-8 names, paths) made safe to
// print on a line of its own, in a script or on a terminal.
std::string EscapeControls(std::string_view bytes);

// Why `name` (CP850) cannot name an installed file, or "" when it can: empty,
// "." or "..", a directory part or drive, a character of \ / : * ? " < > | !,
// a control character, or longer than 255 characters.
std::string CheckFileName(std::string_view name);

}  // namespace vornpack
