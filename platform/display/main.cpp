// The platform's start-up: finds the program's own file, reads the settings,
// opens the front end and the script, and calls the program's entry.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/doscalls.h"
#include "platform/exitcodes.h"
#include "platform/display/frontends.h"
#include "platform/dos/hostfile.h"
#include "platform/dos/ownfile.h"
#include "platform/dos/paths.h"
#include "platform/dos/trace.h"
#include "platform/display/script.h"
#include "platform/win/wm.h"

namespace {

bool Set(const char* name) {
  const char* v = getenv(name);
  return v && *v;
}

// The window front end, when this build has one. VORN_NO_WINDOW builds the
// installer that links nothing but itself (for roots with no C library of
// their own): it has the script and the terminal, and no window.
vorn::WindowOpening OpenWindow() {
#ifdef VORN_NO_WINDOW
  vorn::WindowOpening none;
  none.failure = vorn::WindowFailure::NotInBuild;
  return none;
#else
  return vorn::CreateSdlDisplay();
#endif
}

// The front end named by VORN_DISPLAY, or chosen from what is reachable: a
// window when a window system answers and SDL2 loads; else, after one line
// saying why no window opened, the script without a window; exits with
// EXIT_NO_DISPLAY when there is none.
void OpenDisplay(bool haveScript) {
  std::string which = Set("VORN_DISPLAY") ? getenv("VORN_DISPLAY") : "";
  if (which == "headless") {
    if (!haveScript) {
      fprintf(stderr, "vorn: VORN_DISPLAY=headless needs VORN_SCRIPT, a script of user actions\n");
      exit(EXIT_NO_DISPLAY);
    }
    vorn::SetDisplay(vorn::CreateHeadlessDisplay());
    return;
  }
  if (which == "sdl") {
    vorn::WindowOpening window = OpenWindow();
    if (window.display) {
      vorn::SetDisplay(std::move(window.display));
      return;
    }
    if (window.failure == vorn::WindowFailure::NotInBuild)
      fprintf(stderr, "vorn: the window front end (VORN_DISPLAY=sdl) is not available in this build\n");
    else
      fprintf(stderr, "vorn: the window front end (VORN_DISPLAY=sdl) cannot be opened: %s\n", window.reason.c_str());
    exit(EXIT_NO_DISPLAY);
  }
  if (which == "tty") {
    std::string error;
    if (auto d = vorn::CreateTtyDisplay(error)) {
      vorn::SetDisplay(std::move(d));
      return;
    }
    fprintf(stderr,
            "vorn: the terminal front end (VORN_DISPLAY=tty) cannot be used: %s; "
            "use VORN_DISPLAY=sdl with a desktop session, or VORN_DISPLAY=headless with VORN_SCRIPT\n",
            error.c_str());
    exit(EXIT_NO_DISPLAY);
  }
  if (!which.empty()) {
    fprintf(stderr, "vorn: VORN_DISPLAY=%s names no front end (use headless, sdl or tty)\n",
            vorn::trace::Shown(which).c_str());
    exit(EXIT_NO_DISPLAY);
  }
  std::string noWindow;  // why no window opened, when one was tried
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) {
#ifdef VORN_NO_WINDOW
    fprintf(stderr, "vorn: this installer has no window; it uses the terminal, or a script (VORN_SCRIPT)\n");
#endif
    vorn::WindowOpening window = OpenWindow();
    if (window.display) {
      vorn::SetDisplay(std::move(window.display));
      return;
    }
    if (window.failure != vorn::WindowFailure::NotInBuild) noWindow = window.reason;
  }
  if (haveScript) {
    if (!noWindow.empty()) fprintf(stderr, "vorn: no window: %s; following the script without one\n", noWindow.c_str());
    vorn::SetDisplay(vorn::CreateHeadlessDisplay());
    return;
  }
  std::string error;
  if (vorn::TerminalAvailable()) {
    if (!noWindow.empty()) fprintf(stderr, "vorn: no window: %s; using the terminal\n", noWindow.c_str());
    if (auto d = vorn::CreateTtyDisplay(error)) {
      vorn::SetDisplay(std::move(d));
      return;
    }
    fprintf(stderr,
            "vorn: no window system can be reached and the terminal cannot be used (%s); set "
            "VORN_DISPLAY=sdl with a desktop session, VORN_DISPLAY=tty in an xterm-compatible terminal, "
            "or VORN_DISPLAY=headless with VORN_SCRIPT naming a script of user actions\n",
            error.c_str());
    exit(EXIT_NO_DISPLAY);
  }
#ifdef VORN_NO_WINDOW
  fprintf(stderr, "vorn: this installer has no window: start it in a terminal, or set VORN_DISPLAY=headless with "
                  "VORN_SCRIPT naming a script of user actions\n");
  exit(EXIT_NO_DISPLAY);
#endif
  if (!noWindow.empty())
    fprintf(stderr,
            "vorn: no window: %s; set VORN_DISPLAY=tty in a terminal, or VORN_DISPLAY=headless with "
            "VORN_SCRIPT naming a script of user actions\n",
            noWindow.c_str());
  else
    fprintf(stderr,
            "vorn: no display can be reached; set VORN_DISPLAY=sdl with a desktop session, "
            "VORN_DISPLAY=tty in a terminal, "
            "or VORN_DISPLAY=headless with VORN_SCRIPT naming a script of user actions\n");
  exit(EXIT_NO_DISPLAY);
}

}  // namespace

// The program's reading of its command line, called only when arguments are
// given: an exit code to end with at once, or -1 to go on as `startMode`
// says (0 as always; 1 with no front end, the program answering without
// its wizard; 2 on the headless front end following `script`).
int ProgramArguments(int argc, char* argv[], const char* ownFile, int* startMode, std::string* script);
// Undoes the installation once the front end is open (--uninstall).
int RunUninstallStep(void);

// What std::terminate does in the installer program (an exception nothing
// catches, such as memory that cannot be had): one line and abort. It
// replaces the C++ library's handler of the same name, which names the
// exception's type through a demangler that would add some 40 KB to every
// installer.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  static const char text[] = "vorn: terminate called (an exception nothing catches, or memory that cannot be had)\n";
  ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
  (void)written;
  abort();
}
}  // namespace __gnu_cxx

int main(int argc, char* argv[]) {
  std::string exe = vorn::FindOwnFile(argc > 0 ? argv[0] : nullptr);
  if (exe.empty()) {
    fprintf(stderr, "vorn: cannot find the program's own file (no /proc/self/exe, and the name it was started "
                    "under, %s, is not found as a path or in PATH)\n",
            argc > 0 && argv[0] ? vorn::trace::Shown(argv[0], 4096).c_str() : "(none)");
    return EXIT_NO_DISPLAY;
  }
  auto path = vorn::paths::FromHost(exe);
  if (!path) {
    fprintf(stderr, "vorn: the program's file name %s has no code page 850 form\n", vorn::trace::Shown(exe, 4096).c_str());
    return EXIT_NO_DISPLAY;
  }
  // The trace may not be one of the program's inputs: they are known before
  // it is opened, so that nothing is emptied before that check.
  vorn::host::NoteOwnInput(exe);
  if (Set("VORN_SCRIPT")) vorn::host::NoteOwnInput(getenv("VORN_SCRIPT"));
  int startMode = 0;
  std::string argumentScript;
  if (argc > 1) {
    int ended = ProgramArguments(argc, argv, exe.c_str(), &startMode, &argumentScript);
    if (ended >= 0) return ended;
  }
  vorn::trace::Open();
  if (!vorn::wm::ScreenSettingValid()) {
    fprintf(stderr, "vorn: VORN_SCREEN=%s is no screen size: give WIDTHxHEIGHT, from 320x240 to 8192x8192 "
            "(unset, the screen is 1024x768)\n", vorn::trace::Shown(getenv("VORN_SCREEN")).c_str());
    return EXIT_USAGE;
  }
  vorn::wm::ReloadSettings();
  vorn::shell::SetIconSource(vorn::DesktopIconPng);
  std::string arg0 = *path;
  char* args[] = {arg0.data(), nullptr};
  if (startMode == 1) {
    int result = ProgramMain(1, args);
    DosExit(EXIT_PROCESS, (ULONG)result);
  }
  bool haveScript = Set("VORN_SCRIPT") || startMode == 2;
  if (startMode == 2) {
    std::string error;
    if (!vorn::wm::LoadScriptText(argumentScript, "--unattended", error)) {
      fprintf(stderr, "vorn: %s\n", error.c_str());
      return EXIT_USAGE;
    }
  } else if (haveScript) {
    std::string error;
    if (!vorn::wm::LoadScriptFile(getenv("VORN_SCRIPT"), error)) {
      fprintf(stderr, "vorn: %s\n", error.c_str());
      return EXIT_USAGE;
    }
  }
  if (startMode == 2)
    vorn::SetDisplay(vorn::CreateHeadlessDisplay());
  else
    OpenDisplay(haveScript);
  if (startMode == 3) return RunUninstallStep();
  // The drive the default destination is on: when it cannot take files,
  // the person is told at once, and why (the wizard says so too).
  ULONG boot = 0;
  if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &boot, sizeof boot) == NO_ERROR && boot >= 1 && boot <= 26) {
    std::string problem = vorn::paths::DriveProblem((char)('A' + boot - 1));
    if (!problem.empty()) fprintf(stderr, "vorn: %s\n", problem.c_str());
  }
  int result = ProgramMain(1, args);
  DosExit(EXIT_PROCESS, (ULONG)result);
}
