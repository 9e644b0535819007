#include "tests/wizard/wizard_fixture.h"

#include <cstdlib>
#include <cstring>

#include "platform/display/frontends.h"
#include "platform/crtio.h"
#include "platform/pmwin.h"
#include "startup/context.h"
#include "wizard/tembo.h"
#include "wizard/wizard.h"

static void StartPlatformOnce() {
  static bool started = false;
  if (started) return;
  started = true;
  vorn::SetDisplay(vorn::display::CreateHeadlessDisplay());
  AnchorBlock = WinInitialize(0);
  MessageQueue = WinCreateMsgQueue(AnchorBlock, 256);
  Context = (InstallContext*)calloc(1, sizeof(InstallContext));
}

void WizardTest::SetUp() {
  StartPlatformOnce();
  // This also clears the packageFile pointer, so TearDown must have closed the previous test's
  // file by then.
  memset(Context, 0, sizeof *Context);
  unsetenv("VORN_FAULTS");
  vorn::faults::Reload();
}

void WizardTest::TearDown() {
  if (wizard) WinDestroyWindow(wizard);
  wizard = 0;
  WizardWindow = 0;
  if (AppPointer) WinDestroyPointer(AppPointer);
  AppPointer = 0;
  ReleaseCatalogue(Catalogue);
  Catalogue = nullptr;
  if (Context->packageFile) CrtClose(Context->packageFile);
  Context->packageFile = nullptr;
  WizardMinimised = FALSE;
  unsetenv("VORN_FAULTS");
  vorn::faults::Reload();
}

HWND WizardTest::OpenWizard(const e2e::ChainBuilder& chain) {
  std::string path = dir / "package.bin";
  e2e::WritePackageWithImage(path, std::string(64, 'I'), chain.chain);
  Context->packageFile = CrtOpen(path.c_str(), "rb");
  EXPECT_NE(Context->packageFile, nullptr) << path;
  // WM_INITDLG is handled inside this call, so the package file must already be in Context.
  wizard = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WizardDialogProc, 0, DLG_WIZARD, nullptr);
  EXPECT_NE(wizard, 0u);
  Pump();
  return wizard;
}

std::vector<std::string> WizardTest::ListItems() const {
  std::vector<std::string> items;
  LONG count = (LONG)LONGFROMMR(WinSendDlgItemMsg(wizard, IDC_MESSAGES, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
  std::vector<char> buffer(70000);
  for (LONG i = 0; i < count; ++i) {
    // A query that stores nothing then yields an empty item, not the previous item's text.
    buffer[0] = '\0';
    WinSendDlgItemMsg(wizard, IDC_MESSAGES, LM_QUERYITEMTEXT, MPFROM2SHORT(i, 65535), MPFROMP(buffer.data()));
    items.emplace_back(buffer.data());
  }
  return items;
}

LONG WizardTest::TopIndex() const {
  return (LONG)LONGFROMMR(WinSendDlgItemMsg(wizard, IDC_MESSAGES, LM_QUERYTOPINDEX, MPVOID, MPVOID));
}

LONG WizardTest::LastTopIndex() const {
  LONG saved = TopIndex();
  // An index far past the end is clamped to the last page; the old position is put back below.
  WinSendDlgItemMsg(wizard, IDC_MESSAGES, LM_SETTOPINDEX, MPFROMLONG(1000000), MPVOID);
  LONG last = TopIndex();
  WinSendDlgItemMsg(wizard, IDC_MESSAGES, LM_SETTOPINDEX, MPFROMLONG(saved), MPVOID);
  return last;
}

std::string WizardTest::ControlText(ULONG id) const {
  char buffer[1024] = "";
  WinQueryDlgItemText(wizard, id, sizeof buffer, buffer);
  return buffer;
}

bool WizardTest::Visible(ULONG id) const { return WinIsWindowVisible(WinWindowFromID(wizard, id)) != FALSE; }
bool WizardTest::Enabled(ULONG id) const { return WinIsWindowEnabled(WinWindowFromID(wizard, id)) != FALSE; }

void WizardTest::Pump() const {
  QMSG msg;
  // The limit of 1000 ends the loop even if handlers keep queuing new messages.
  for (int i = 0; i < 1000 && WinPeekMsg(AnchorBlock, &msg, 0, 0, 0, PM_REMOVE); ++i)
    WinDispatchMsg(AnchorBlock, &msg);
}

void WizardTest::Command(USHORT id) const {
  WinSendMsg(wizard, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
  Pump();
}
