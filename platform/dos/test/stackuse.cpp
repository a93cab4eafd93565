// STACKUSE paras bottom top file: run right after a door, it measures how deep the door's
// stack went. The door was loaded where this program now is (DOS gives each program the
// same free block), its data segment lay `paras` paragraphs after the load segment, and
// its start-up painted the stack [bottom, top) with 5Ah. The stack lies far above what
// this small program touches, so the paint the door left is still there. Writes the
// number of bytes used to the file.
#include "platform/dos/intcall.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace {

std::uint32_t Number(const platform::Text& t) {
    std::uint32_t v = 0;
    for (char c : t.View()) v = v * 10 + static_cast<std::uint32_t>(c - '0');
    return v;
}

}  // namespace

namespace platform {

void ProgramMain() {
    auto seg = static_cast<std::uint16_t>(spin_psp_segment + 0x10 + Number(ParamStr(1)));
    auto bottom = static_cast<std::uint16_t>(Number(ParamStr(2)));
    auto top = static_cast<std::uint16_t>(Number(ParamStr(3)));
    // DOS splits the freed block for the programs after the door and writes a memory
    // control block at the split: 'M' or 'Z', owner 0 (free), size. Those five bytes on
    // a paragraph boundary are DOS's, not the door's.
    std::uint16_t p = bottom;
    while (p < top) {
        std::uint8_t b = PeekByte(seg, p);
        if ((p & 15) == 0 && (b == 'M' || b == 'Z') && PeekWord(seg, p + 1) == 0 && p + 5 <= top) {
            p = static_cast<std::uint16_t>(p + 5);
            continue;
        }
        if (b != 0x5A) break;
        ++p;
    }
    std::uint16_t used = static_cast<std::uint16_t>(top - p);
    Text line;
    char digits[6];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + used % 10);
        used = static_cast<std::uint16_t>(used / 10);
    } while (used);
    while (n > 0) line += digits[--n];
    line += "\r\n";
    RecordFile f;
    AssignFile(f, ParamStr(4));
    RewriteFile(f);
    WriteBlock(f, line.ch, line.len);
    CloseFile(f);
    if (ParamCount() >= 5) {
        // A copy of the whole stack, for a closer look.
        static char copy[512];
        AssignFile(f, ParamStr(5));
        RewriteFile(f);
        for (std::uint32_t at = bottom; at < top; at += sizeof copy) {
            for (std::uint16_t i = 0; i < sizeof copy; ++i) {
                copy[i] = static_cast<char>(PeekByte(seg, static_cast<std::uint16_t>(at + i)));
            }
            WriteBlock(f, copy, sizeof copy);
        }
        CloseFile(f);
    }
    Halt(0);
}

}  // namespace platform
