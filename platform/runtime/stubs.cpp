// Placeholders until the runtime lands.
#include "platform/runtime.h"

namespace platform {
[[noreturn]] void RuntimeStart() { ProgramMain(); Halt(0); }
void AddExitStep(ExitStep) {}
[[noreturn]] void Halt(std::uint8_t code) { DosTerminate(code); }
[[noreturn]] void RunError(std::uint16_t code) { DosTerminate(static_cast<std::uint8_t>(code)); }
int ParamCount() { return 0; }
Text ParamStr(int) { return {}; }
Text GetEnv(std::string_view) { return {}; }
void* AllocBlock(std::uint16_t) { return nullptr; }
void FreeBlock(void*, std::uint16_t) {}
std::uint32_t MemAvail() { return 0; }
std::uint32_t MaxAvail() { return 0; }
std::uint8_t FileMode = 2;
void AssignFile(RecordFile&, std::string_view) {}
void ResetFile(RecordFile&) {}
void RewriteFile(RecordFile&) {}
void ReadBlock(RecordFile&, void*, std::uint16_t) {}
void WriteBlock(RecordFile&, const void*, std::uint16_t) {}
void SeekFile(RecordFile&, std::uint32_t) {}
void TruncateFile(RecordFile&) {}
void CloseFile(RecordFile&) {}
void AssignText(TextFile&, std::string_view) {}
void SetTextBuf(TextFile&, char*, std::uint16_t) {}
void ResetText(TextFile&) {}
void RewriteText(TextFile&) {}
void AppendText(TextFile&) {}
void CloseText(TextFile&) {}
void FlushText(TextFile&) {}
void ReadLine(TextFile&, Text& line) { line.len = 0; }
bool EofText(TextFile&) { return true; }
void WriteText(TextFile&, std::string_view) {}
void ConsoleInit() {}
ConsoleWindow CurrentWindow() { return {1, 1, 80, 25}; }
std::uint8_t ScreenRows() { return 25; }
std::uint8_t ScreenColumns() { return 80; }
void Window(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void ClrScr() {}
void ClrEol() {}
void GotoXY(std::uint8_t, std::uint8_t) {}
std::uint8_t WhereX() { return 1; }
std::uint8_t WhereY() { return 1; }
void TextColor(std::uint8_t) {}
void TextBackground(std::uint8_t) {}
std::uint8_t TextAttr() { return 7; }
void SetTextAttr(std::uint8_t) {}
void ConWrite(std::string_view) {}
void ConWriteChar(char) {}
void ConWriteLn(std::string_view) {}
void ConFlush() {}
bool KeyPressed() { return false; }
char ReadKey() { return 0; }
}  // namespace platform
