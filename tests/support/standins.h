// Stand-ins for an installer source file compiled into a test's own namespace
// (the technique is described in tests/README.md). Include this header inside
// that namespace, after the source file: it defines the installer's
// process-wide instances and the platform calls the installer's pages use,
// as functions of the namespace, so that the source file's calls land here.
//
// The window calls record what was asked in ProbeCalls, in order:
//   "line TEXT", "text TEXT"  AddMessageLine, AddMessageText
//   "show ID", "hide ID"      WinShowWindow (WinWindowFromID answers the id)
//   "enable ID", "disable ID" WinEnableWindow
//   "set ID TEXT"             WinSetDlgItemText
//   "beep HZ/MS"              DosBeep
// The file calls work on host paths.
//
// Needs <sys/stat.h>, <utime.h>, <cstdio>, <string> and <vector> included at
// global scope before the namespace.

// ---------------------------------------------------------------- instances
InstallContext* Context = nullptr;
InstallCatalogue* Catalogue = nullptr;
HWND WizardWindow = 7;
HPOINTER AppPointer = 9;
WizardStep CurrentStep = STEP_LICENCE;

static std::vector<std::string> ProbeCalls;
// What DosQuerySysInfo answers for QSV_BOOT_DRIVE (3: C).
static ULONG ProbeBootDrive = 3;
// What AskQuestion answers.
static ULONG ProbeAnswer = 0;

// ---------------------------------------------------------------- wizard
void AddMessageLine(const char* text) { ProbeCalls.push_back(std::string("line ") + text); }
void AddMessageText(const char* text) { ProbeCalls.push_back(std::string("text ") + text); }
ULONG AskQuestion(HWND, const char*) { return ProbeAnswer; }
int AddDriveMessage(const char*) { return 0; }  // every drive can take files

// ---------------------------------------------------------------- platform
APIRET DosBeep(ULONG frequency, ULONG duration) {
  ProbeCalls.push_back("beep " + std::to_string(frequency) + "/" + std::to_string(duration));
  return 0;  // NO_ERROR
}
APIRET DosQuerySysInfo(ULONG, ULONG, PVOID buffer, ULONG) {
  *(ULONG*)buffer = ProbeBootDrive;
  return 0;  // NO_ERROR
}
HWND WinWindowFromID(HWND, ULONG id) { return id; }
BOOL WinShowWindow(HWND hwnd, BOOL show) {
  ProbeCalls.push_back((show ? "show " : "hide ") + std::to_string(hwnd));
  return TRUE;
}
BOOL WinEnableWindow(HWND hwnd, BOOL enable) {
  ProbeCalls.push_back((enable ? "enable " : "disable ") + std::to_string(hwnd));
  return TRUE;
}
BOOL WinSetDlgItemText(HWND, ULONG id, PCSZ text) {
  ProbeCalls.push_back("set " + std::to_string(id) + " " + text);
  return TRUE;
}
LONG WinQueryWindowText(HWND, LONG size, PCH buffer) {
  if (size > 0) buffer[0] = '\0';
  return 0;
}
BOOL WinQueryWindowPos(HWND, PSWP) { return TRUE; }
BOOL WinSetWindowPos(HWND, HWND, LONG, LONG, LONG, LONG, ULONG) { return TRUE; }
MRESULT WinSendMsg(HWND, ULONG, MPARAM, MPARAM) { return nullptr; }
BOOL WinDismissDlg(HWND, ULONG) { return TRUE; }

// ---------------------------------------------------------------- files
FILE* CrtOpen(const char* path, const char* mode) { return fopen(path, mode); }
int CrtSeek(FILE* file, long offset, int origin) { return fseek(file, offset, origin); }
size_t CrtRead(void* buffer, size_t size, size_t count, FILE* file) { return fread(buffer, size, count, file); }
size_t CrtWrite(const void* buffer, size_t size, size_t count, FILE* file) {
  return fwrite(buffer, size, count, file);
}
int CrtClose(FILE* file) { return fclose(file); }
int CrtStat(const char* path, struct stat* info) { return stat(path, info); }
int CrtUtime(const char* path, const struct utimbuf* times) { return utime(path, times); }
int CrtRemove(const char* path) { return remove(path); }
