// The shipped installer program's fault switchboard: nothing ever fails and
// the environment is not read. It stands in for faults.cpp, which only the
// test variant of the program and the tests link.
#include "platform/dos/faults.h"

namespace vorn::faults {

bool Fails(const char*) { return false; }

void Reload() {}

bool Active() { return false; }

}  // namespace vorn::faults
