// Placeholder host program until the runner lands.
#include "platform/host/settings.h"

int main() {
    host::SetUpPc({});
    return host::RunProgram("", {});
}
