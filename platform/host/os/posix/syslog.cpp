// The system's log through syslog(3).
#include "platform/host/os/syslog.h"

#include <syslog.h>

namespace os {

void WriteSystemLog(const std::string& ident, const std::string& text) {
    // openlog keeps the pointer it is given: the name lives until closelog.
    openlog(ident.c_str(), LOG_PID, LOG_USER);
    syslog(LOG_WARNING, "%s", text.c_str());
    closelog();
}

}  // namespace os
