// Dialogs: creation from templates, the modal loop, dismissal.
#include <algorithm>
#include <cstring>

#include "platform/dos/trace.h"
#include "platform/win/wm_core.h"

namespace vorn::wm {
namespace {

// Dialog units to pixels, with the units held to what a template can sensibly
// name so that no product overflows.
LONG Px(LONG du) { return std::clamp<LONG>(du, -32768, 32767) * 2; }

// A presentation-parameter block holding one font: total size, then id, size
// and the bytes of "size.face" with its terminator.
std::vector<uint8_t> FontPresParams(PCSZ font) {
  std::vector<uint8_t> b;
  if (!font || !*font) return b;
  ULONG cb = (ULONG)strlen(font) + 1, id = PP_FONTNAMESIZE, total = 8 + cb;
  b.resize(4 + total);
  memcpy(b.data(), &total, 4);
  memcpy(b.data() + 4, &id, 4);
  memcpy(b.data() + 8, &cb, 4);
  memcpy(b.data() + 12, font, cb);
  return b;
}

HWND CreateControls(HWND frame, const DIALOGTEMPLATE* t) {
  HWND firstDefault = 0;
  for (ULONG i = 0; i < t->cItems && t->items; i++) {
    const DIALOGITEM& it = t->items[i];
    if (!FindClass(it.pszClass)) {
      trace::Note("dialog " + std::to_string(DialogTemplateId(frame)) + ": control " + std::to_string(it.id) +
                  " has an unknown class and is left out");
      continue;
    }
    std::vector<uint8_t> pp = FontPresParams(it.pszFont);
    HWND c = WinCreateWindow(frame, it.pszClass, it.pszText, it.flStyle, Px(it.x), Px(it.y), Px(it.cx),
                             Px(it.cy), frame, HWND_TOP, it.id, nullptr, pp.empty() ? nullptr : pp.data());
    if (!c) {
      trace::Note("dialog " + std::to_string(DialogTemplateId(frame)) + ": control " + std::to_string(it.id) +
                  " could not be created");
      continue;
    }
    if (!firstDefault && IsPushButton(c) && (it.flStyle & BS_DEFAULT)) firstDefault = c;
  }
  return firstDefault;
}

HWND FirstTabStop(HWND dlg) {
  Window* w = Get(dlg);
  if (!w) return 0;
  for (HWND c : w->children) {
    Window* cw = Get(c);
    if (cw && !cw->frameControl && (cw->style & WS_TABSTOP) && (cw->style & WS_VISIBLE) &&
        !(cw->style & WS_DISABLED))
      return c;
  }
  return 0;
}

// Frame position: the template's, in dialog units, from the owner's lower
// left when the dialog is a top-level window with an owner, else from the
// parent's.
HWND CreateDialog(HWND parent, HWND owner, PFNWP proc, const DIALOGTEMPLATE* t, PVOID params, ULONG id) {
  EnsureInitialized();
  if (!t) return 0;
  if (!parent) parent = HWND_DESKTOP;
  if (!Get(parent)) return 0;
  if (owner && !Get(owner)) owner = 0;
  LONG x = Px(t->x), y = Px(t->y);
  if (parent == HWND_DESKTOP && owner && owner != HWND_DESKTOP) {
    RECTL r = ScreenRect(TopLevelOf(owner));
    x += r.xLeft;
    y += r.yBottom;
  }
  LONG cx = Px(t->cx), cy = Px(t->cy) + ((t->flCreateFlags & FCF_TITLEBAR) ? kTitleBarHeight : 0);
  ULONG style = t->flStyle & ~WS_VISIBLE;
  if (t->flCreateFlags & FCF_DLGBORDER) style |= FS_DLGBORDER;
  std::vector<uint8_t> pp = FontPresParams(t->pszFont);
  HWND frame = WinCreateWindow(parent, WC_FRAME, t->pszTitle ? t->pszTitle : "", style, x, y, cx, cy, owner,
                               HWND_TOP, id, nullptr, pp.empty() ? nullptr : pp.data());
  Window* w = Get(frame);
  if (!w) return 0;
  w->dialog = std::make_shared<DialogData>();
  w->dialog->templateId = id;
  w->frame->fcf = t->flCreateFlags;
  w->proc = proc ? proc : WinDefDlgProc;
  CreateFrameControls(frame);
  HWND def = CreateControls(frame, t);
  if (!(w = Get(frame))) return 0;
  w->frame->defButton = def;
  w->dialog->traced = true;
  trace::Event("dialog", {id, x, y, cx, cy});
  MRESULT focusSet = WinSendMsg(frame, WM_INITDLG, MPFROMHWND(FirstTabStop(frame)), params);
  if (!(w = Get(frame))) return 0;
  if (t->flStyle & WS_VISIBLE) {
    ShowWindowQuiet(frame, true);
    if (!Get(frame)) return 0;
    if (!(Get(frame)->style & WS_DISABLED)) Activate(frame, false);
  }
  if (!Get(frame)) return 0;
  if (!focusSet && (Get(frame)->style & WS_VISIBLE)) {
    HWND f = FirstTabStop(frame);
    SetFocusTo(f ? f : frame);
  }
  if (Get(frame)) UpdateDefaultButton(frame);
  return frame;
}

}  // namespace

const DIALOGTEMPLATE* FindDialogTemplate(ULONG id) {
  for (ULONG i = 0; i < ProgramResources.count; i++) {
    const RESOURCE& r = ProgramResources.entries[i];
    if (r.type == RT_DIALOG && r.id == id) return (const DIALOGTEMPLATE*)r.data;
  }
  return nullptr;
}

bool IsPushButton(HWND hwnd) {
  Window* w = Get(hwnd);
  return w && ClassIs(w, WC_BUTTON) && (w->style & 0x000F) == BS_PUSHBUTTON;
}

// The push button drawn as the default: the focused push button while one has
// the focus, else the template's default button.
void UpdateDefaultButton(HWND dialog) {
  Window* d = Get(dialog);
  if (!d || !d->dialog) return;
  HWND focus = FocusWindow();
  Window* f = Get(focus);
  HWND want = (f && f->parent == dialog && IsPushButton(focus)) ? focus : d->frame->defButton;
  if (!Get(want)) want = 0;
  if (want == d->dialog->shownDefault) return;
  HWND old = d->dialog->shownDefault;
  d->dialog->shownDefault = want;
  if (Get(old)) WinSendMsg(old, BM_SETDEFAULT, (MPARAM)FALSE, 0);
  if (Get(want)) WinSendMsg(want, BM_SETDEFAULT, (MPARAM)TRUE, 0);
}

}  // namespace vorn::wm

using namespace vorn::wm;

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
  if (hmod != 0) return 0;
  const DIALOGTEMPLATE* t = FindDialogTemplate(idDlg);
  if (!t) {
    vorn::trace::Note("dialog template " + std::to_string(idDlg) + " is not among the program's resources");
    return 0;
  }
  return CreateDialog(hwndParent, hwndOwner, pfnDlgProc, t, pCreateParams, idDlg);
}

HWND WinCreateDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, const DIALOGTEMPLATE* pdlgt,
                  PVOID pCreateParams) {
  return CreateDialog(hwndParent, hwndOwner, pfnDlgProc, pdlgt, pCreateParams, pdlgt ? pdlgt->id : 0);
}

// Runs the dialog's modal loop until WinDismissDlg; the owner's frame takes no
// input meanwhile (a system-modal dialog holds every other frame). The loop
// re-checks after every message that its dialog still exists: destroyed
// inside its own loop, it answers the result stored by WinDismissDlg, or
// DID_ERROR.
ULONG WinProcessDlg(HWND hwndDlg) {
  Window* w = Get(hwndDlg);
  if (!w || !w->dialog) return DID_ERROR;
  std::shared_ptr<DialogData> dialog = w->dialog;
  std::vector<HWND> disabled;
  auto disable = [&](HWND h) {
    Window* x = Get(h);
    if (x && h != hwndDlg && !(x->style & WS_DISABLED)) {
      WinEnableWindow(h, FALSE);
      disabled.push_back(h);
    }
  };
  HWND ownerTop = w->owner && w->owner != HWND_DESKTOP ? TopLevelOf(w->owner) : 0;
  if (ownerTop) disable(ownerTop);
  if (w->style & FS_SYSMODAL)
    for (HWND h : std::vector<HWND>(Desktop()->children))
      if (Window* x = Get(h); x && x->frame) disable(h);
  if ((w = Get(hwndDlg)) && !dialog->dismissed) {
    if (!(w->style & WS_VISIBLE)) ShowWindowQuiet(hwndDlg, true);
    if (Get(hwndDlg) && ActiveWindow() != hwndDlg) WinSetActiveWindow(HWND_DESKTOP, hwndDlg);
    HWND focus = FocusWindow();
    if (Get(hwndDlg) && (!focus || focus == hwndDlg || !IsAncestor(hwndDlg, focus))) {
      HWND f = FirstTabStop(hwndDlg);
      if (f) SetFocusTo(f);
    }
  }
  bool quit = false;
  QMSG q;
  while (Get(hwndDlg) && !dialog->dismissed) {
    if (!WinGetMsg(1, &q, 0, 0, 0)) {
      quit = true;
      break;
    }
    WinDispatchMsg(1, &q);
  }
  ULONG result = dialog->dismissed ? dialog->result : DID_ERROR;
  for (HWND h : disabled)
    if (Get(h)) WinEnableWindow(h, TRUE);
  if (ownerTop && Get(ownerTop) && (!Get(hwndDlg) || !(Get(hwndDlg)->style & WS_VISIBLE)))
    WinSetActiveWindow(HWND_DESKTOP, ownerTop);
  if (quit) WinPostMsg(0, WM_QUIT, 0, 0);
  dialog->dismissed = false;
  return result;
}

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, PVOID pCreateParams) {
  HWND h = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!h) return DID_ERROR;
  ULONG r = WinProcessDlg(h);
  WinDestroyWindow(h);
  return r;
}

// Only marks the dialog as ended and hides it; the modal loop returns the
// result when it next looks.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
  Window* w = Get(hwndDlg);
  if (!w || !w->dialog) return FALSE;
  w->dialog->dismissed = true;
  w->dialog->result = usResult;
  vorn::trace::Event("dismiss", {w->dialog->templateId, usResult});
  ShowWindowQuiet(hwndDlg, false);
  return TRUE;
}
