// Moved to the public platform/paths.h (the installer converts paths and
// code page 850 text too).
#pragma once
#include "platform/paths.h"
