// Installers of the emulated PC's parts, called by SetUpPc in this order.
#pragma once

#include "platform/host/pc/pc.h"
#include "platform/host/settings.h"

namespace host {

void InstallPics(Pc& pc);                                // pic.cpp: 8259 pair, delivery
void InstallVideo(Pc& pc, const Settings& settings);     // video.cpp: adapter, int 10h
void InstallSystem(Pc& pc, const Settings& settings);    // model.cpp: model byte, int 15h
void InstallUarts(Pc& pc, const Settings& settings);     // comports.cpp: COM1..COM8
void InstallFossil(Pc& pc, const Settings& settings);    // fossil.cpp: int 14h, PC_FOSSIL
void InstallKeyboard(Pc& pc, const Settings& settings);  // keyboard.cpp: int 16h, PC_KEYS
void InstallDos(Pc& pc, const Settings& settings);       // dosfs.cpp: drives, DOS services
// multitasker.cpp: the host that PC_MULTITASKER names, DOS's multiplex and idle vectors
void InstallMultitasker(Pc& pc, const Settings& settings);

}  // namespace host
