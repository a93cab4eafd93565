// Placeholder installers until the hardware model lands.
#include "platform/host/install.h"

namespace host {
void InstallPics(Pc&) {}
void InstallVideo(Pc&, const Settings&) {}
void InstallSystem(Pc&, const Settings&) {}
void InstallUarts(Pc&, const Settings&) {}
}  // namespace host
