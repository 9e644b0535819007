// vorn-pack script: a script of user actions (VORN_SCRIPT) that walks a
// package's installer through its wizard without anyone at the keyboard.
//
// The script cannot know at pack time whether the destination will exist, so
// it answers the create question in a way that works either way: after the
// Next that checks the destination comes `click 6`, Yes of the question box.
// When the directory exists no question comes, the wizard has no control 6,
// and the action is refused with a note in the trace; the script goes on.
#include <cstdio>

#include "pack/examine.h"
#include "pack/text.h"

namespace vornpack {
namespace {

// The entry field reads at most 255 characters.
const size_t kMaxDestination = 255;

// The destination as the installer's entry field takes it, in code page 850:
// a drive form path with backslashes ("C:\APPS\HELLO"); a host path from "/"
// becomes a path on drive Z:, which maps to "/". Returns "" with `problem`
// set when the path cannot be used: the installer creates no relative path.
std::string DestinationOf(const std::string& utf8, std::string& problem) {
  std::string cp850;
  problem = FindControl(utf8, "");
  if (!problem.empty() || !ToCp850(utf8, cp850, problem)) return "";
  for (char& c : cp850)
    if (c == '/') c = '\\';
  if (!cp850.empty() && cp850[0] == '\\' && (cp850.size() < 2 || cp850[1] != '\\')) cp850 = "Z:" + cp850;
  bool driveForm = cp850.size() >= 2 && cp850[1] == ':' &&
                   ((cp850[0] >= 'A' && cp850[0] <= 'Z') || (cp850[0] >= 'a' && cp850[0] <= 'z'));
  if (!driveForm) {
    problem = "is not absolute: give a drive letter and a colon (C:\\APPS\\HELLO) or a host path from /";
    return "";
  }
  if (cp850.size() == 2) cp850 += '\\';
  if (cp850[2] != '\\') {
    problem = "has no backslash behind the drive's colon";
    return "";
  }
  for (char c : cp850.substr(2))
    if (std::string_view(":*?\"<>|").find(c) != std::string_view::npos) {
      problem = std::string("has the character '") + c + "', which paths cannot hold";
      return "";
    }
  if (cp850.size() > kMaxDestination) {
    problem = "is longer than the 255 characters the installer's entry field reads";
    return "";
  }
  return cp850;
}

// Every text from the package or the command line goes into the script with
// its control bytes written as \xHH (Printable, EscapeControls): a line feed
// in a crafted package's title or default directory cannot start a line of
// its own, so each line printed is a comment or one of the actions below.
void PrintInstallScript(const std::string& package, const PackageView& view, const std::string& destination) {
  std::string title = view.haveTitle ? Printable(view.title) : "(no title)";
  std::string where = destination.empty()
                          ? "the default directory " + Printable(view.defaultDir) + " on the boot drive"
                          : Printable(destination);
  printf("# Installs \"%s\" (%s) into %s, unattended:\n", title.c_str(), package.c_str(), where.c_str());
  printf("#   VORN_DISPLAY=headless VORN_SCRIPT=THIS-FILE ./%s\n", package.c_str());
  printf("# Next accepts the licence.\nclick 1\n");
  if (destination.empty()) {
    printf("# Next shows the destination page, filled with the default directory.\nclick 1\n");
  } else {
    printf("# Next shows the destination page; the destination goes into its entry field.\nclick 1\n");
    printf("fill 117 %s\n", Printable(destination).c_str());
  }
  printf(
      "# Next checks the destination. When it does not exist yet, the installer asks\n"
      "# whether to create it, and Yes (6) answers; when it exists, no question comes\n"
      "# and the click is refused with a note in the trace.\n"
      "click 1\nclick 6\n"
      "# Next installs every file and makes the desktop folder; END closes the wizard.\n"
      "click 1\nclick 1\n");
}

void PrintDeclineScript(const std::string& package, const PackageView& view) {
  std::string title = view.haveTitle ? Printable(view.title) : "(no title)";
  printf("# Declines the licence of \"%s\" (%s) and installs nothing:\n", title.c_str(), package.c_str());
  printf("#   VORN_DISPLAY=headless VORN_SCRIPT=THIS-FILE ./%s\n", package.c_str());
  printf("# Cancel asks whether to quit the installation; Yes (6) quits.\nclick 2\nclick 6\n");
}

}  // namespace

int ScriptCommand(const std::string& path, const std::string& destination, bool declineLicence) {
  std::string problem, target;
  if (declineLicence && !destination.empty()) {
    fprintf(stderr, "vorn-pack: --dest and --decline-licence exclude each other\n");
    return PACK_EXIT_UNREADABLE;
  }
  if (!destination.empty() && (target = DestinationOf(destination, problem)).empty()) {
    fprintf(stderr, "vorn-pack: --dest: '%s' %s\n", EscapeControls(destination).c_str(), problem.c_str());
    return PACK_EXIT_UNREADABLE;
  }
  int exitCode = 0;
  std::string outcome = DescribeVerification(path, exitCode);
  if (exitCode != PACK_EXIT_OK) {
    std::string shown = EscapeControls(path);
    fprintf(stderr, "%s: %s\n", shown.c_str(), EscapeControls(outcome).c_str());
    if (exitCode == PACK_EXIT_DAMAGED)
      fprintf(stderr, "%s: the installer would stop at its corrupt-file warning; no script\n", shown.c_str());
    return exitCode;
  }
  PackageView view;
  std::string error;
  if (!OpenPackageView(path, view, error)) {
    fprintf(stderr, "%s\n", EscapeControls(error).c_str());
    return PACK_EXIT_UNREADABLE;
  }
  std::string package = EscapeControls(path.substr(path.rfind('/') + 1));
  if (declineLicence)
    PrintDeclineScript(package, view);
  else
    PrintInstallScript(package, view, target);
  ClosePackageView(view);
  return PACK_EXIT_OK;
}

}  // namespace vornpack
