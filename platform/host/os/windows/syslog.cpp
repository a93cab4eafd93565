// The system's log: the Windows event log (the Application log), under the program's name.
#include "platform/host/os/syslog.h"

#include "platform/host/os/windows/win.h"

namespace os {

void WriteSystemLog(const std::string& ident, const std::string& text) {
    const std::wstring source = Wide(ident.c_str());
    HANDLE log = RegisterEventSourceW(nullptr, source.c_str());
    if (!log) return;
    const std::wstring message = Wide(text.c_str());
    const wchar_t* strings[] = {message.c_str()};
    ReportEventW(log, EVENTLOG_WARNING_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(log);
}

}  // namespace os
