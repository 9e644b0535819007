// The uninstaller (uninstall.h): finds the install record, asks, removes
// what is unchanged, and tells what it kept.
#include "startup/uninstall.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "extract/record.h"
#include "platform/doscalls.h"
#include "platform/crtio.h"
#include "platform/pmwin.h"
#include "platform/pmwp.h"
#include "startup/context.h"
#include "wizard/format.h"  // FormatTextList
#include "wizard/wizard.h"

namespace {

// The uninstaller's window (made in memory, WinCreateDlg): a heading, the
// list of what it removes and keeps, line by line as it goes, the summary
// and Close, which is enabled once the work is done. Dialog units, origin at
// the lower left, as the wizard's own templates.
#define DLG_UNINSTALL 5010
#define IDC_UNINSTALL_HEADING 5011
#define IDC_UNINSTALL_LIST 5012
#define IDC_UNINSTALL_SUMMARY 5013
#define IDC_UNINSTALL_CLOSE DID_OK

const DIALOGITEM UninstallItems[] = {
    {IDC_UNINSTALL_HEADING, WC_STATIC, "", 5, 143, 272, 8, WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER, nullptr},
    {IDC_UNINSTALL_LIST, WC_LISTBOX, "", 5, 40, 272, 99, WS_VISIBLE | WS_TABSTOP | LS_HORZSCROLL, "8.Helv"},
    {IDC_UNINSTALL_SUMMARY, WC_STATIC, "Removing...", 5, 27, 272, 8, WS_VISIBLE | SS_TEXT | DT_LEFT | DT_VCENTER,
     nullptr},
    {IDC_UNINSTALL_CLOSE, WC_BUTTON, "~Close", 225, 5, 52, 14,
     WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_PUSHBUTTON | BS_DEFAULT, nullptr},
};

const DIALOGTEMPLATE UninstallTemplate = {
    "Uninstall",
    20,
    41,
    282,
    156,
    WS_VISIBLE | WS_CLIPSIBLINGS | WS_SAVEBITS | FS_NOBYTEALIGN,
    FCF_TITLEBAR | FCF_SYSMENU,
    850,
    "8.Helv",
    UninstallItems,
    sizeof UninstallItems / sizeof UninstallItems[0],
    DLG_UNINSTALL,
};

// Close, Enter on it and the system menu's Close end the window; nothing
// else does while the work goes on (Close is disabled until then).
MRESULT UninstallDialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == IDC_UNINSTALL_CLOSE) {
    WinDismissDlg(hwnd, DID_OK);
    return 0;
  }
  if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == DID_CANCEL) {
    if (WinIsWindowEnabled(WinWindowFromID(hwnd, IDC_UNINSTALL_CLOSE))) WinDismissDlg(hwnd, DID_CANCEL);
    return 0;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The lines the uninstaller tells, in order, and what happened.
struct Outcome {
  std::vector<std::string> lines;
  bool unattended = false;
  HWND window = NULLHANDLE;  // the uninstaller's window, when it shows one
  int kept = 0;
  int failed = 0;
};

// Tells one line built from a printf format: on standard output unattended,
// else at the end of the window's list, shown at once.
[[gnu::format(printf, 2, 3)]] void Tell(Outcome& outcome, const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* built = FormatTextList(format, args);  // in full, whatever the paths' lengths
  va_end(args);
  if (built == nullptr) return;
  std::string line = built;
  free(built);
  const char* text = line.c_str();
  outcome.lines.push_back(line);
  if (outcome.unattended) printf("%s\n", text);
  if (outcome.window == NULLHANDLE) return;
  WinSendDlgItemMsg(outcome.window, IDC_UNINSTALL_LIST, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(text));
  LONG count = (LONG)LONGFROMMR(
      WinSendDlgItemMsg(outcome.window, IDC_UNINSTALL_LIST, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
  WinSendDlgItemMsg(outcome.window, IDC_UNINSTALL_LIST, LM_SETTOPINDEX, MPFROMLONG(count), MPVOID);
  WinUpdateWindow(outcome.window);
}

// The drive form of a name below the destination, as the wizard showed it.
std::string Shown(const InstallRecord& record, const std::string& name) {
  std::string path = record.drivePath;
  if (path.empty() || path.back() != '\\') path += '\\';
  if (name == ".") return path;
  for (char c : name) path += c == '/' ? '\\' : c;
  return path;
}

// The own file's SHA-256, to find the record of this package: through
// /proc, else by the name it was started under.
std::string OwnSha256(const char* programName) {
  int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (file < 0 && programName != nullptr) file = open(programName, O_RDONLY | O_CLOEXEC);
  if (file < 0) return "";
  std::string sha = Sha256OfFile(file);
  close(file);
  return sha;
}

// The drive form of a destination given on the command line: a drive path,
// or an absolute host path (as a launcher gives it).
std::string DriveDestination(const std::string& given) {
  if (given.empty() || given[0] != '/') return given;
  char platform[4096];
  return CrtPlatformPath(given.c_str(), platform, sizeof platform) == 0 ? platform : "";
}

// Finds the record: the destination's, or the one of this package. False
// after a line saying why.
bool FindRecord(const std::string& dest, const char* programName, InstallRecord& record, std::string& why) {
  if (!dest.empty()) {
    std::string drive = DriveDestination(dest);
    if (drive.empty()) {
      why = "The destination " + dest + " names no directory of this system.";
      return false;
    }
    std::string error;
    if (ReadRecordFile(RecordFileName(drive), record, error)) return true;
    why = error == "no record" ? "No installation into " + dest + " is recorded in " + RecordDirectory() + "."
                               : "The record of " + dest + " is refused: " + error + ".";
    return false;
  }
  std::string own = OwnSha256(programName);
  std::string directory = RecordDirectory();
  DIR* listing = directory.empty() ? nullptr : opendir(directory.c_str());
  int found = 0;
  std::string others, refused;
  while (listing != nullptr) {
    dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    size_t length = strlen(entry->d_name);
    if (strncmp(entry->d_name, "dest-", 5) != 0 || length < 10 || strcmp(entry->d_name + length - 5, ".toml") != 0)
      continue;
    InstallRecord candidate;
    std::string error;
    if (!ReadRecordFile(entry->d_name, candidate, error)) {
      refused += "\nA record was refused: ";
      refused += entry->d_name;
      refused += ": ";
      refused += error;
    } else if (!own.empty() && candidate.packageSha256 == own) {
      if (found++ == 0) record = candidate;
      others += "\n  ";
      others += candidate.drivePath;
    }
  }
  if (listing != nullptr) closedir(listing);
  if (found == 1) return true;
  why = found == 0 ? "No installation of this package is recorded in " + directory + "; name it with --dest PATH." +
                         refused
                   : "This package was installed more than once; name the installation with --dest PATH:" + others;
  return false;
}

// Removes the recorded files, last written first.
void RemoveFiles(const InstallRecord& record, int root, Outcome& outcome) {
  for (size_t i = record.files.size(); i-- > 0;) {
    const RecordedFile& file = record.files[i];
    std::string shown = Shown(record, file.name);
    PauseForTest("pause-uninstall-file");  // test variant: stops here when VORN_FAULTS names it
    switch (root >= 0 ? RemoveUnchangedFile(root, file) : REMOVE_GONE) {
      case REMOVE_DONE: Tell(outcome, "Removed %s", shown.c_str()); break;
      case REMOVE_GONE: Tell(outcome, "%s is gone already", shown.c_str()); break;
      case REMOVE_CHANGED:
        Tell(outcome, "Kept %s: you changed it", shown.c_str());
        outcome.kept++;
        break;
      case REMOVE_FAILED:
        Tell(outcome, "Error: %s could not be removed: %s", shown.c_str(), strerror(errno));
        outcome.failed++;
        break;
    }
  }
}

bool IsRecordedFile(const InstallRecord& record, const std::string& name) {
  for (const RecordedFile& file : record.files)
    if (file.name == name) return true;
  return false;
}

bool IsRecordedDirectory(const InstallRecord& record, const std::string& name) {
  for (const std::string& directory : record.directories)
    if (directory == name) return true;
  return false;
}

// Removes the recorded directories that are empty now, deepest first; a
// directory that is not names what the installation did not write in it.
void RemoveDirectories(const InstallRecord& record, int root, Outcome& outcome) {
  // Deepest first: by the count of '/' ("." has none and comes last).
  std::vector<const std::string*> order;
  for (const std::string& name : record.directories) order.push_back(&name);
  auto depth = [](const std::string* s) { return *s == "." ? 0 : 1 + (int)std::count(s->begin(), s->end(), '/'); };
  for (size_t i = 1; i < order.size(); i++)
    for (size_t j = i; j > 0 && depth(order[j - 1]) < depth(order[j]); j--) std::swap(order[j - 1], order[j]);
  for (const std::string* entry : order) {
    const std::string& name = *entry;
    int parent = -1;
    std::string leaf;
    if (name == ".") {
      size_t slash = record.destination.rfind('/');
      std::string above = slash == 0 ? "/" : record.destination.substr(0, slash);
      parent = open(above.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      leaf = record.destination.substr(slash + 1);
    } else if (root >= 0) {
      size_t slash = name.rfind('/');
      parent = OpenBelow(root, slash == std::string::npos ? "." : name.substr(0, slash), O_RDONLY | O_DIRECTORY);
      leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    }
    if (parent < 0) continue;  // gone already
    struct stat info;
    bool directory = fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
    if (directory && unlinkat(parent, leaf.c_str(), AT_REMOVEDIR) == 0) {
      Tell(outcome, "Removed the directory %s", Shown(record, name).c_str());
    } else if (directory && (errno == ENOTEMPTY || errno == EEXIST)) {
      int inside = openat(parent, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      DIR* listing = inside >= 0 ? fdopendir(inside) : nullptr;
      std::vector<std::string> others;
      while (listing != nullptr) {
        dirent* entry = readdir(listing);
        if (entry == nullptr) break;
        std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        std::string below = name == "." ? child : name + "/" + child;
        if (!IsRecordedFile(record, below) && !IsRecordedDirectory(record, below)) others.push_back(below);
      }
      if (listing != nullptr) closedir(listing);
      else if (inside >= 0) close(inside);
      for (const std::string& other : others) {
        Tell(outcome, "Kept %s: the installation did not write it", Shown(record, other).c_str());
        outcome.kept++;
      }
      Tell(outcome, "Kept the directory %s: it is not empty", Shown(record, name).c_str());
    } else if (directory) {
      Tell(outcome, "Error: the directory %s could not be removed: %s", Shown(record, name).c_str(), strerror(errno));
      outcome.failed++;
    }
    close(parent);
  }
}

// Removes the desktop objects, last made first (so a folder after what it
// holds).
void RemoveObjects(const InstallRecord& record, Outcome& outcome) {
  for (size_t i = record.objects.size(); i-- > 0;) {
    const RecordedObject& object = record.objects[i];
    HOBJECT handle = WinQueryObject(object.id.c_str());
    if (handle == NULLHANDLE) continue;  // gone already
    if (WinDestroyObject(handle)) {
      Tell(outcome, "Removed the desktop object %s", object.id.c_str());
    } else if (object.id.size() > 8 && object.id.compare(object.id.size() - 8, 8, "_FOLDER>") == 0) {
      // Another installation of the product put its objects into it too.
      Tell(outcome, "Kept the desktop folder %s: it holds objects of another installation", object.id.c_str());
      outcome.kept++;
    } else {
      Tell(outcome, "Error: the desktop object %s could not be removed", object.id.c_str());
      outcome.failed++;
    }
  }
}

// Removes the directories the desktop export made for the icons, deepest
// first, once the icons are gone and nothing else is in them; one that still
// holds something (another installation's icons, the user's files) stays
// without a word: it is not the installation's to name.
void RemoveIconDirectories(const InstallRecord& record, Outcome& outcome) {
  for (size_t i = record.iconDirectories.size(); i-- > 0;) {
    const std::string& path = record.iconDirectories[i];
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 >= path.size()) continue;
    int parent = open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) continue;  // gone already
    std::string leaf = path.substr(slash + 1);
    struct stat info;
    if (fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode) &&
        unlinkat(parent, leaf.c_str(), AT_REMOVEDIR) == 0)
      Tell(outcome, "Removed the directory %s", path.c_str());
    close(parent);
  }
}

// Removes the uninstaller's copy: a regular file in the record directory.
void RemoveCopy(const InstallRecord& record, Outcome& outcome) {
  if (record.uninstaller.empty()) return;
  std::string directory = RecordDirectory();
  size_t slash = record.uninstaller.rfind('/');
  if (slash == std::string::npos || record.uninstaller.substr(0, slash) != directory) return;  // not ours
  std::string leaf = record.uninstaller.substr(slash + 1);
  int parent = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (parent >= 0 && fstatat(parent, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
      unlinkat(parent, leaf.c_str(), 0) != 0) {
    Tell(outcome, "Error: the uninstaller %s could not be removed: %s", record.uninstaller.c_str(), strerror(errno));
    outcome.failed++;
  }
  if (parent >= 0) close(parent);
}

void EndOnStop(int) {
  WpRemoveTemporaries();
  _Exit(EXIT_CANCELLED);
}

}  // namespace

int RunUninstall(int argc, char* argv[]) {
  Outcome outcome;
  std::string dest;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg == "--uninstall") continue;
    if (arg == "--unattended") outcome.unattended = true;
    else if (arg == "--dest" && i + 1 < argc) dest = argv[++i];
    else if (arg.rfind("--dest=", 0) == 0) dest = arg.substr(7);
    else {
      fprintf(stderr, "vorn: --uninstall takes --unattended and --dest PATH, not %.200s\n", arg.c_str());
      DosExit(EXIT_PROCESS, EXIT_USAGE);
    }
  }
  const int stops[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  for (int s : stops)
    if (signal(s, EndOnStop) == SIG_IGN) signal(s, SIG_IGN);
  HAB anchor = NULLHANDLE;
  HMQ queue = NULLHANDLE;
  if (!outcome.unattended) {
    anchor = WinInitialize(0);
    queue = WinCreateMsgQueue(anchor, 256);
  }
  auto finish = [&](int code) {
    if (queue != NULLHANDLE) WinDestroyMsgQueue(queue);
    if (anchor != NULLHANDLE) WinTerminate(anchor);
    DosExit(EXIT_PROCESS, (ULONG)code);
  };

  InstallRecord record;
  std::string why;
  if (!FindRecord(dest, argc > 0 ? argv[0] : nullptr, record, why)) {
    fprintf(stderr, "vorn: %s\n", why.c_str());
    if (!outcome.unattended) WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, why.c_str(), "Uninstall", 0, MB_OK | MB_ERROR);
    finish(EXIT_UNINSTALL_NO_RECORD);
  }
  std::string destination = record.drivePath.empty() ? record.destination : record.drivePath;
  if (!outcome.unattended) {
    std::string question = "Remove " + record.title + " from " + destination + "? Files you changed are kept.";
    if (!AskQuestion(HWND_DESKTOP, question.c_str())) finish(EXIT_UNINSTALL_DECLINED);
  }
  if (!outcome.unattended) {
    outcome.window = WinCreateDlg(HWND_DESKTOP, HWND_DESKTOP, UninstallDialogProc, &UninstallTemplate, nullptr);
    if (outcome.window != NULLHANDLE) {
      std::string heading = "Removing " + record.title + " from " + destination;
      WinSetDlgItemText(outcome.window, IDC_UNINSTALL_HEADING, heading.c_str());
      CentreWindow(outcome.window);
      WinUpdateWindow(outcome.window);
    }
  }
  Tell(outcome, "Removing %s from %s", record.title.c_str(), destination.c_str());

  // The destination itself is reached without following a link at its end;
  // everything below it one directory at a time, the same way.
  int root = open(record.destination.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0 && errno != ENOENT) {
    Tell(outcome, "Error: %s cannot be opened: %s", destination.c_str(), strerror(errno));
    outcome.failed++;
  }
  RemoveFiles(record, root, outcome);
  RemoveDirectories(record, root, outcome);
  if (root >= 0) close(root);
  RemoveObjects(record, outcome);
  RemoveIconDirectories(record, outcome);
  if (outcome.failed == 0) {
    RemoveCopy(record, outcome);
    if (!RemoveRecordFile(record.drivePath)) {
      Tell(outcome, "Error: the record %s could not be removed", RecordFileName(record.drivePath).c_str());
      outcome.failed++;
    }
  } else {
    Tell(outcome, "%s", "The record stays, so that running the uninstaller again finishes the job");
  }
  int code = outcome.failed > 0 ? EXIT_INSTALL_FAILED : outcome.kept > 0 ? EXIT_UNINSTALL_KEPT : 0;
  std::string summary = code == 0 ? record.title + " was removed."
                        : code == EXIT_UNINSTALL_KEPT
                            ? record.title + " was removed; what you changed or added was kept."
                            : record.title + " could not be removed completely.";
  Tell(outcome, "%s", summary.c_str());
  if (outcome.window != NULLHANDLE) {
    // The list stays for the user to read; Close ends it.
    WinSetDlgItemText(outcome.window, IDC_UNINSTALL_SUMMARY, summary.c_str());
    HWND close = WinWindowFromID(outcome.window, IDC_UNINSTALL_CLOSE);
    WinEnableWindow(close, TRUE);
    WinSetFocus(HWND_DESKTOP, close);
    WinProcessDlg(outcome.window);
    WinDestroyWindow(outcome.window);
    outcome.window = NULLHANDLE;
  }
  finish(code);
  return code;
}

void RunAsUninstallerCopy(const char* programName) {
  // The copy is the program image alone, under the name WriteUninstallerCopy
  // gives it, in the record directory.
  char host[4096];
  if (programName == nullptr || CrtHostPath(programName, host, sizeof host) != 0) return;
  std::string path = host, directory = RecordDirectory();
  size_t slash = path.rfind('/');
  if (directory.empty() || slash == std::string::npos || path.substr(0, slash) != directory) return;
  std::string leaf = path.substr(slash + 1);
  if (leaf.size() != 26 || leaf.compare(0, 10, "uninstall-") != 0 ||
      leaf.find_first_not_of("0123456789abcdef", 10) != std::string::npos)
    return;
  int own = open(host, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  bool bare = own >= 0 && fstat(own, &info) == 0 && S_ISREG(info.st_mode) &&
              ProgramImageLength(own) == (uint64_t)info.st_size;
  if (own >= 0) close(own);
  if (!bare) return;
  // The record of the same hash, when it names this copy; without one the
  // uninstaller says that nothing of this program is recorded.
  InstallRecord record;
  std::string error;
  bool recorded = ReadRecordFile("dest-" + leaf.substr(10) + ".toml", record, error) && record.uninstaller == path;
  static char uninstall[] = "--uninstall", destOption[] = "--dest";
  std::string dest = recorded ? record.drivePath : "";
  char* args[] = {const_cast<char*>(programName), uninstall, destOption, dest.data(), nullptr};
  WinDestroyMsgQueue(MessageQueue);
  WinTerminate(AnchorBlock);
  MessageQueue = NULLHANDLE;
  AnchorBlock = NULLHANDLE;
  RunUninstall(recorded ? 4 : 2, args);
}
