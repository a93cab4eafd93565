// Placeholder until the live lines land.
#include "platform/host/line.h"

namespace host {
std::unique_ptr<Line> MakeLiveLine(const std::string& spec, std::string& error) {
    error = "line not supported: " + spec;
    return nullptr;
}
}  // namespace host
