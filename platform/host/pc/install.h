// Installers of the emulated PC's parts, called by SetUpPc in this order.
#pragma once

#include "platform/host/pc/comports.h"
#include "platform/host/pc/config.h"
#include "platform/host/pc/pc.h"

namespace host {

// trace.cpp: PC_TRACE, before the devices, which look for the trace as they are made
void InstallTrace(Pc& pc, const MachineConfig& settings);
void InstallPics(Pc& pc);                                   // pic.cpp: 8259 pair, delivery
void InstallVideo(Pc& pc, const MachineConfig& settings);   // video.cpp: adapter, int 10h
void InstallSystem(Pc& pc, const MachineConfig& settings);  // model.cpp: model byte, int 15h
// comports.cpp: COM1..COM8; fossil.cpp: int 14h, PC_FOSSIL (the lines made by make_line)
void InstallUarts(Pc& pc, const MachineConfig& settings, const ComLineMaker& make_line);
void InstallFossil(Pc& pc, const MachineConfig& settings, const ComLineMaker& make_line);
void InstallKeyboard(Pc& pc, const MachineConfig& settings);  // keyboard.cpp: int 16h, PC_KEYS
void InstallDos(Pc& pc, const MachineConfig& settings);       // dosfs.cpp: drives, DOS services
// multitasker.cpp: the host that PC_MULTITASKER names, DOS's multiplex and idle vectors
void InstallMultitasker(Pc& pc, const MachineConfig& settings);

}  // namespace host
