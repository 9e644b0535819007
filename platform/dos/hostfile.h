// Whole host files are read through the platform's public header, so that
// the installer reaches them as the platform's own files do.
#pragma once

#include "platform/hostfile.h"
