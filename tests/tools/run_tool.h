// The sysop's tools run as processes through the shell, as a sysop runs them.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace spintest {

struct ToolResult {
    int code = -1;
    std::string out;  // standard output and standard error
};

// Runs the shell command with standard error joined to standard output.
inline ToolResult RunTool(const std::string& command) {
    ToolResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace spintest
