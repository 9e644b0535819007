// The exit codes of platform/exitcodes.h against everything that tells them:
// the tables of README.md, docs/installer.md, docs/packing.md and
// docs/vorn-pack.1, and the --help of vorn-setup and of vorn-pack's
// commands. A table lists every code of its program, and no other; a column
// or a help text that names codes by the way names only codes there are.
// The programs' sources write no exit code as a bare number.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using Codes = std::set<int>;

std::string Source(const std::string& relative) {
  return e2e::ReadFile(std::string(VORN_SOURCE_DIR) + "/" + relative);
}

// The header's codes, by the three kinds of name it gives them.
struct HeaderCodes {
  Codes installer;    // EXIT_..., the uninstaller's own among them
  Codes uninstaller;  // EXIT_UNINSTALL_..., and the names the comment over them lists
  Codes pack;         // PACK_EXIT_...
};

HeaderCodes ReadHeader() {
  std::string header = Source("platform/exitcodes.h");
  HeaderCodes codes;
  std::map<std::string, int> value;
  std::regex define(R"(^#define ((PACK_)?EXIT_[A-Z_]+) ([0-9]+)\b)", std::regex::multiline);
  for (std::sregex_iterator m(header.begin(), header.end(), define), end; m != end; ++m) {
    std::string name = (*m)[1];
    int number = std::stoi((*m)[3]);
    value[name] = number;
    if (name.rfind("PACK_", 0) == 0) {
      codes.pack.insert(number);
      continue;
    }
    codes.installer.insert(number);
    if (name.rfind("EXIT_UNINSTALL_", 0) == 0) codes.uninstaller.insert(number);
  }
  // "// The uninstaller, besides EXIT_DONE (...), ...": the comment in front
  // of the uninstaller's own names lists the installer's it shares.
  size_t at = header.find("// The uninstaller");
  size_t until = header.find("#define", at);
  if (at != std::string::npos && until != std::string::npos) {
    std::string comment = header.substr(at, until - at);
    std::regex name(R"(\bEXIT_[A-Z_]+\b)");
    for (std::sregex_iterator m(comment.begin(), comment.end(), name), end; m != end; ++m) {
      EXPECT_TRUE(value.count(m->str()))
          << "the uninstaller's comment names " << m->str() << ", which is no code";
      if (value.count(m->str())) codes.uninstaller.insert(value[m->str()]);
    }
  }
  return codes;
}

std::string Shown(const Codes& codes) {
  std::string text;
  for (int c : codes) text += (text.empty() ? "" : " ") + std::to_string(c);
  return "{" + text + "}";
}

// Every number in `text` ("5, 6, 7", "69, 70", "0; 1 when ..."): the
// digits that stand as a word of their own.
Codes NumbersIn(const std::string& text) {
  Codes found;
  std::regex number(R"((^|[^0-9A-Za-z_.+x-])([0-9]+)(?![0-9A-Za-z_.]))");
  for (std::sregex_iterator m(text.begin(), text.end(), number), end; m != end; ++m)
    found.insert(std::stoi((*m)[2]));
  return found;
}

// The lines of the Markdown table that follows `heading` (a line, or the
// table's own head row) in `doc`, without its head and separator rows.
std::vector<std::vector<std::string>> TableAfter(const std::string& doc, const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  size_t at = doc.find(heading);
  if (at == std::string::npos) return rows;
  std::istringstream lines(doc.substr(at));
  std::string line;
  bool inTable = false, pastHead = false;
  while (std::getline(lines, line)) {
    bool row = !line.empty() && line[0] == '|';
    if (!row) {
      if (inTable) break;
      continue;
    }
    inTable = true;
    if (!pastHead) {  // the head row and the separator below it
      if (line.find("---") != std::string::npos) pastHead = true;
      continue;
    }
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); i++) {
      if (line[i] == '|' && line[i - 1] != '\\') {
        cells.push_back(cell);
        cell.clear();
      } else {
        cell += line[i];
      }
    }
    rows.push_back(cells);
  }
  return rows;
}

// The codes of a table whose first column is the code ("5, 6, 7"); a row
// "128 + N" (a crash signal, no code of the header's) is passed over.
Codes CodeColumn(const std::string& doc, const std::string& heading) {
  Codes codes;
  for (const auto& row : TableAfter(doc, heading)) {
    if (row.empty() || row[0].find("128 + N") != std::string::npos) continue;
    Codes cell = NumbersIn(row[0]);
    EXPECT_FALSE(cell.empty()) << heading << ": a row without a code: " << row[0];
    codes.insert(cell.begin(), cell.end());
  }
  return codes;
}

// The numbers a help text gives behind "exit codes:" (any case), up to the
// end of the text or a blank line, each at the start of a part behind ';'.
Codes HelpCodes(const std::string& help) {
  Codes codes;
  std::string lower = help;
  for (char& c : lower) c = (char)tolower((unsigned char)c);
  for (size_t at = lower.find("exit codes:"); at != std::string::npos;
       at = lower.find("exit codes:", at + 1)) {
    size_t end = help.find("\n\n", at);
    std::string part,
        list = help.substr(at + 11, end == std::string::npos ? std::string::npos : end - at - 11);
    std::istringstream parts(list);
    while (std::getline(parts, part, ';')) {
      std::smatch m;
      std::regex lead(R"(^\s*([0-9]+)\b)");
      EXPECT_TRUE(std::regex_search(part, m, lead))
          << "a part of the exit codes with no code in front: " << part;
      if (!m.empty()) codes.insert(std::stoi(m[1]));
    }
  }
  return codes;
}

TEST(ExitCodes, InstallerTablesListEveryCode) {
  HeaderCodes header = ReadHeader();
  ASSERT_FALSE(header.installer.empty()) << "no EXIT_ code in platform/exitcodes.h";
  struct Table {
    std::string file, heading;
    Codes want;
  } tables[] = {
      {"README.md", "## Exit codes of an installer", header.installer},
      {"docs/installer.md", "## Exit codes", header.installer},
      {"docs/installer.md", "| code | the uninstaller's exit code |", header.uninstaller},
  };
  for (const Table& t : tables) {
    SCOPED_TRACE(t.file + ": " + t.heading);
    std::string doc = Source(t.file);
    ASSERT_NE(doc.find(t.heading), std::string::npos) << "no such table";
    EXPECT_EQ(Shown(CodeColumn(doc, t.heading)), Shown(t.want));
  }
}

TEST(ExitCodes, InstallerHelpGivesEveryCode) {
  HeaderCodes header = ReadHeader();
  e2e::Run help = e2e::RunProgram({e2e::SetupProgram(), "--help"});
  ASSERT_EQ(help.exitCode, 0) << help.stderrText;
  EXPECT_EQ(Shown(HelpCodes(help.stdoutText)), Shown(header.installer)) << help.stdoutText;
}

// The option table's column of codes, vorn-pack's table, its manual page
// and its commands' help.
TEST(ExitCodes, EveryCodeNamedIsTheHeaders) {
  HeaderCodes header = ReadHeader();
  ASSERT_FALSE(header.pack.empty()) << "no PACK_EXIT_ code in platform/exitcodes.h";
  std::string installer = Source("docs/installer.md");
  Codes options;
  for (const auto& row : TableAfter(installer, "| option | what it does | exit codes |"))
    if (row.size() >= 3) {
      Codes cell = NumbersIn(row[2]);
      options.insert(cell.begin(), cell.end());
    }
  EXPECT_FALSE(options.empty()) << "docs/installer.md: the option table names no exit code";
  for (int c : options)
    EXPECT_TRUE(header.installer.count(c)) << "docs/installer.md's option table names " << c;

  // docs/packing.md: a column a code, "| command | 0 | 1 | 2 |".
  std::string packing = Source("docs/packing.md");
  size_t section = packing.find("## Exit codes");
  ASSERT_NE(section, std::string::npos) << "docs/packing.md has no exit codes";
  size_t head = packing.find("| command |", section);
  ASSERT_NE(head, std::string::npos);
  std::string headRow = packing.substr(head + 11, packing.find('\n', head) - head - 11);
  EXPECT_EQ(Shown(NumbersIn(headRow)), Shown(header.pack)) << "docs/packing.md: " << headRow;

  // docs/vorn-pack.1: ".TP" then ".B CODE" for each code of EXIT STATUS.
  std::string manual = Source("docs/vorn-pack.1");
  size_t status = manual.find(".SH EXIT STATUS");
  ASSERT_NE(status, std::string::npos) << "docs/vorn-pack.1 has no EXIT STATUS";
  std::string body = manual.substr(status, manual.find("\n.SH ", status + 1) - status);
  Codes listed;
  std::regex item(R"(^\.B ([0-9]+)$)", std::regex::multiline);
  for (std::sregex_iterator m(body.begin(), body.end(), item), end; m != end; ++m)
    listed.insert(std::stoi((*m)[1]));
  EXPECT_EQ(Shown(listed), Shown(header.pack)) << "docs/vorn-pack.1, EXIT STATUS";

  for (const char* command : {"build", "list", "verify", "keygen", "extract", "script"}) {
    e2e::Run help = e2e::RunProgram({e2e::PackProgram(), command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << command;
    Codes named = HelpCodes(help.stdoutText);
    EXPECT_FALSE(named.empty()) << "vorn-pack " << command << " --help names no exit code";
    for (int c : named) EXPECT_TRUE(header.pack.count(c)) << "vorn-pack " << command << " --help names " << c;
  }
}

// exit(64), _Exit(4), DosExit(EXIT_PROCESS, 70), return 69 from main: a
// program's code ends it with a name from the header.
TEST(ExitCodes, SourcesEndWithNamedCodes) {
  std::regex bare(
      R"(\b(exit|_Exit)\(\s*[0-9]+\s*\)|DosExit\(EXIT_PROCESS,\s*[0-9]+\s*\)|return\s+(64|69|70)\s*;)");
  std::vector<std::string> found;
  for (const char* folder : {"startup", "package", "wizard", "extract", "desktop", "platform", "pack"})
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(VORN_SOURCE_DIR) + "/" + folder)) {
      std::string path = entry.path().string();
      if (!entry.is_regular_file() ||
          (entry.path().extension() != ".cpp" && entry.path().extension() != ".h"))
        continue;
      std::istringstream lines(e2e::ReadFile(path));
      std::string line;
      for (int n = 1; std::getline(lines, line); n++)
        if (std::regex_search(line, bare))
          found.push_back(path.substr(strlen(VORN_SOURCE_DIR) + 1) + ":" + std::to_string(n) + ": " + line);
    }
  std::string all;
  for (const std::string& f : found) all += "\n  " + f;
  EXPECT_TRUE(found.empty()) << "exit codes written as numbers (name them in platform/exitcodes.h):" << all;
}

}  // namespace
