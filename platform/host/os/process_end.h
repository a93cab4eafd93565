// Inside the operating-system layer: what each system does the first time a restore step
// is added (restore_steps.cpp), so the steps also run when the process is ended from
// outside: at exit(), and on POSIX's fatal signals or Windows' console control events.
#pragma once

namespace os {

void HookProcessEnd();

}  // namespace os
