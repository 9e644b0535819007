// Registration of the built-in control classes (static, button, entry field,
// list box, combo box) and the message box's and file dialog's own classes.
// Called by WinInitialize.
#pragma once

#include "../os2def.h"

namespace vorn {
void RegisterControlClasses(HAB hab);
}
