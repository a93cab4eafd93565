// Placeholders until the host's DOS services, keyboard and runner land.
#include "platform/dos.h"
#include "platform/runtime.h"
#include "platform/host/install.h"
#include "platform/host/keyboard.h"
#include "platform/host/pc.h"
#include "platform/host/settings.h"

namespace platform {
std::uint16_t DosOpen(const char*, std::uint8_t, DosHandle&) { return kDosFileNotFound; }
std::uint16_t DosCreate(const char*, std::uint16_t, DosHandle&) { return kDosAccessDenied; }
std::uint16_t DosRead(DosHandle, void*, std::uint16_t, std::uint16_t& done) { done = 0; return kDosInvalidHandle; }
std::uint16_t DosWrite(DosHandle, const void*, std::uint16_t, std::uint16_t& done) { done = 0; return kDosInvalidHandle; }
std::uint16_t DosSeek(DosHandle, std::int32_t, SeekFrom, std::uint32_t& pos) { pos = 0; return kDosInvalidHandle; }
std::uint16_t DosClose(DosHandle) { return kDosInvalidHandle; }
std::uint16_t DosGetAttributes(const char*, std::uint16_t&) { return kDosFileNotFound; }
DosTime DosGetTime() { return {0, 0, 0, 0}; }
std::string_view DosCommandTail() { return {}; }
const char* DosEnvironment() { return "\0"; }
HeapArea DosHeapArea() { return {nullptr, 0}; }
[[noreturn]] void DosTerminate(std::uint8_t code) { throw host::ProgramEnd{code}; }
}  // namespace platform

namespace host {
void PushKey(std::uint8_t, std::uint8_t) {}
bool KeyWaiting() { return false; }
bool QueueKeyScript(const std::string&, std::string&) { return true; }
void InstallKeyboard(Pc&, const Settings&) {}
void InstallDos(Pc&, const Settings&) {}
Settings SettingsFromEnvironment(std::string&) { return {}; }
void SetUpPc(const Settings&) { ResetPc(); }
int RunProgram(const std::string&, const std::vector<std::string>&) {
    try { platform::RuntimeStart(); } catch (const ProgramEnd& e) { return e.exit_code; }
    return 0;
}
}  // namespace host
