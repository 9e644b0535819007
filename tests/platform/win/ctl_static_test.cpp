// Static controls: icons named by their text, the handle messages, and text
// drawn where its alignment puts it.
#include "ctl_fixture.h"
#include "platform/gpi/gfx.h"
#include "platform/pmgpi.h"

namespace {

using namespace ctltest;

// Statics made from a template table are asked for their handle through SM_QUERYHANDLE, and the
// answer is compared with a system pointer, or with 0 where the text yields no icon.
class StaticTest : public DialogTest {};

TEST_F(StaticTest, IconsComeFromTheirTextAndFromSmSetHandle) {
  Make({{5095, WC_STATIC, "#14", 1, 3, 22, 16, WS_VISIBLE | SS_SYSICON, nullptr},
        {5096, WC_STATIC, "#99999", 30, 3, 22, 16, WS_VISIBLE | SS_ICON, nullptr},
        {5097, WC_STATIC, "not a number", 60, 3, 22, 16, WS_VISIBLE | SS_SYSICON, nullptr}});
  // FALSE asks for the system pointer itself, not a copy, so the handles can be compared.
  EXPECT_EQ(LONGFROMMR(Send(5095, SM_QUERYHANDLE)), WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONWARNING, FALSE));
  EXPECT_EQ(LONGFROMMR(Send(5096, SM_QUERYHANDLE)), 0u) << "no such pointer resource";
  EXPECT_EQ(LONGFROMMR(Send(5097, SM_QUERYHANDLE)), 0u);
  HPOINTER err = WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONERROR, FALSE);
  // With a zero err the last comparison would hold even if 5096 ignored the message.
  ASSERT_NE(err, 0u);
  EXPECT_TRUE(LONGFROMMR(Send(5096, SM_SETHANDLE, MPFROMLONG(err))));
  EXPECT_EQ(LONGFROMMR(Send(5096, SM_QUERYHANDLE)), err);
}

}  // namespace
