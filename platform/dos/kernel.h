// What the kernel layer asks of the layers above it.
#pragma once

namespace vorn::dos {

// DosBeep's tone goes to this handler (the display's sound or bell); until one
// is set, a tone is only traced.
using BeepHandler = void (*)(unsigned frequency, unsigned ms);
void SetBeepHandler(BeepHandler handler);

}  // namespace vorn::dos
