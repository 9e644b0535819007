// The fault switchboard is declared with the platform's public headers, so
// that the installer reaches it as the platform's own files do.
#pragma once

#include "platform/faults.h"
