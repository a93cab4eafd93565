// Placeholder program until the picker lands.
#include "platform/runtime.h"

namespace platform {
void ProgramMain() {}
}  // namespace platform
