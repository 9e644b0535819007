// The launchers of program objects: how the host starts a program object
// (its command, working directory, terminal and icon) and the freedesktop
// desktop entry (.desktop file) that says so, with the format's string
// escapes and the quoting rules of its Exec key. Names are kept exactly:
// what a desktop entry cannot hold gets no launcher, never a changed one.
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/paths.h"
#include "platform/dos/trace.h"
#include "platform/wp/shell.h"

namespace vorn::wp {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = (char)std::tolower((unsigned char)c);
  return out;
}

bool IsDrivePath(std::string_view s) {
  return s.size() >= 3 && std::isalpha((unsigned char)s[0]) && s[1] == ':' && (s[2] == '\\' || s[2] == '/');
}

// The words of a PARAMETERS string: blanks separate, double quotes group.
// Words in drive form become host paths; the others stay, in UTF-8.
std::vector<std::string> ParameterWords(std::string_view params) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : params) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  for (std::string& w : words) w = IsDrivePath(w) ? HostFormOf(w) : paths::Cp850ToUtf8(w);
  return words;
}

// The one value of a PARAMETERS string that names a file, as the viewer, the
// editor and the command processor take it: the whole string, or what a
// pair of double quotes around all of it holds. Blanks are kept: they are
// part of the name.
std::string FileParameter(std::string_view params) {
  if (params.size() >= 2 && params.front() == '"' && params.back() == '"') params = params.substr(1, params.size() - 2);
  return std::string(params);
}

// A value of a desktop entry key: the string escapes of the format. A blank
// at either end is written "\\s", so that no reader that trims values loses
// it.
std::string EntryValue(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 || i + 1 == utf8.size() ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

// Whether a string value of a desktop entry can hold `utf8` exactly: valid
// UTF-8 with no control character but those the escapes write (TAB, LF, CR).
bool FitsEntryValue(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = (unsigned char)utf8[i];
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
      ++i;
      continue;
    }
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (length == 0 || i + length > utf8.size()) return false;
    uint32_t code = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      unsigned char more = (unsigned char)utf8[i + k];
      if ((more & 0xC0) != 0x80) return false;
      code = code << 6 | (more & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

// The Exec value of a launch, its arguments quoted by the launcher rules;
// nullopt when an argument cannot be written in a desktop entry. A program
// path with '%' or '=' is run through sh: the format allows neither in the
// program (readers look "100%%" up as it stands), but any argument may hold
// them.
std::optional<std::string> ExecValue(const Launch& l) {
  std::vector<std::string> argv = l.argv;
  if (!argv.empty() && argv[0].find_first_of("%=") != std::string::npos)
    argv.insert(argv.begin(), {"sh", "-c", "exec \"$0\" \"$@\""});
  std::string exec;
  for (const std::string& arg : argv) {
    if (!FitsEntryValue(arg)) return std::nullopt;
    exec += (exec.empty() ? "" : " ") + QuoteExecArgument(arg);
  }
  return exec;
}

}  // namespace

std::string TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string_view::npos ? "" : std::string(s.substr(b, e - b + 1));
}

// A platform path in host form; a path the layer cannot map (UNC, unmapped
// drive) is kept as it is, after a note.
std::string HostFormOf(const std::string& platformPath) {
  if (std::optional<std::string> host = paths::ToHost(platformPath)) return *host;
  trace::Note("desktop export: no host form for " + platformPath);
  return paths::Cp850ToUtf8(platformPath);
}

// How the host starts a program object. The viewer and the editor open their
// file with xdg-open; the command processor's "/K FILE" (or "/C FILE") runs
// the command file with sh. Names are taken exactly as the setup string
// gives them, trailing blanks included: "HELLO " is another program than
// "HELLO".
Launch LaunchOf(const Object& program) {
  Launch l;
  std::string exe = SetupValue(program.setup, "EXENAME");
  std::string params = SetupValue(program.setup, "PARAMETERS");
  std::string type = Lower(SetupValue(program.setup, "PROGTYPE"));
  std::string base = Lower(exe.substr(exe.find_last_of("\\/:") + 1));
  l.terminal = type == "windowablevio" || type == "vio" || type == "fullscreen";
  auto file = [&](const std::string& path) {
    l.paths.push_back(path);
    return HostFormOf(path);
  };
  if (base == "view.exe" || base == "e.exe") {
    l.argv = {"xdg-open"};
    l.icon = base == "view.exe" ? ObjectIcon::Help : ObjectIcon::Text;
    if (!TrimBlanks(params).empty()) l.argv.push_back(file(FileParameter(params)));
  } else if (base == "cmd.exe") {
    std::string lowered = Lower(params.substr(0, 3));
    l.argv = {"sh"};
    if (lowered == "/k " || lowered == "/c ") l.argv.push_back(file(FileParameter(params.substr(3))));
    else if (!TrimBlanks(params).empty()) l.argv.push_back(file(FileParameter(params)));
  } else {
    bool hasPath = exe.find_first_of("\\/:") != std::string::npos;
    l.argv = {hasPath ? file(exe) : paths::Cp850ToUtf8(exe)};
    for (std::string& w : ParameterWords(params)) l.argv.push_back(std::move(w));
  }
  std::string startup = SetupValue(program.setup, "STARTUPDIR");
  if (!TrimBlanks(startup).empty()) l.workDir = file(startup);
  return l;
}

// The Name and Exec values of a launcher, the two that tell whether two
// launchers are the same.
std::string LauncherKey(const Object& program) {
  std::optional<std::string> exec = ExecValue(LaunchOf(program));
  return "Name=" + EntryValue(paths::Cp850ToUtf8(program.title)) + "\nExec=" + EntryValue(exec.value_or("")) + "\n";
}

std::string QuoteExecArgument(std::string_view utf8) {
  bool plain = !utf8.empty() && utf8.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string_view::npos;
  std::string out = plain ? "" : "\"";
  for (char c : utf8) {
    if (!plain && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';  // a field code otherwise
    out += c;
  }
  if (!plain) out += '"';
  return out;
}

std::string LauncherText(const Object& program, const std::string& icon) {
  Launch l = LaunchOf(program);
  std::optional<std::string> exec = ExecValue(l);
  if (!exec || !FitsEntryValue(l.workDir)) return "";
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EntryValue(paths::Cp850ToUtf8(program.title)) + "\n";
  text += "Exec=" + EntryValue(*exec) + "\n";
  if (!l.workDir.empty()) text += "Path=" + EntryValue(l.workDir) + "\n";
  if (!icon.empty()) text += "Icon=" + EntryValue(icon) + "\n";
  text += std::string("Terminal=") + (l.terminal ? "true" : "false") + "\n";
  return text;
}

}  // namespace vorn::wp
