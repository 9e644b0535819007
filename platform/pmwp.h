// The desktop shell: creating and finding objects.
#pragma once

#include "platform/os2def.h"

#define CO_FAILIFEXISTS 0
#define CO_REPLACEIFEXISTS 1
#define CO_UPDATEIFEXISTS 2

// Creates an object of a class, with a title and a setup string of KEY=value;
// pairs, in the folder named by an object ID such as "<WP_DESKTOP>".
// Returns its handle, 0 on failure.
HOBJECT WinCreateObject(PCSZ pszClassName, PCSZ pszTitle, PCSZ pszSetupString, PCSZ pszLocation, ULONG ulFlags);
// The handle of the object with that object ID, 0 when there is none.
HOBJECT WinQueryObject(PCSZ pszObjectID);
