// VDUMP file: writes the text screen as it is now to the file: the 4000 bytes of the
// 80x25 text page (character, attribute) at B800h (B000h in mode 7), then the cursor's
// column and row (0-based, from the BIOS data area), then the video mode.
#include "platform/machine.h"
#include "platform/runtime.h"

namespace platform {

void ProgramMain() {
    std::uint8_t mode = PeekByte(kBiosDataSeg, 0x49);
    std::uint16_t seg = mode == 7 ? 0xB000 : 0xB800;
    std::uint16_t cursor = PeekWord(kBiosDataSeg, 0x50);
    static char page[4003];
    for (std::uint16_t i = 0; i < 4000; ++i) page[i] = static_cast<char>(PeekByte(seg, i));
    page[4000] = static_cast<char>(cursor & 0xFF);
    page[4001] = static_cast<char>(cursor >> 8);
    page[4002] = static_cast<char>(mode);
    RecordFile f;
    AssignFile(f, ParamStr(1));
    RewriteFile(f);
    WriteBlock(f, page, sizeof page);
    CloseFile(f);
    Halt(0);
}

}  // namespace platform
