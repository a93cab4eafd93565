// VECTORS file [irq]: writes the interrupt vectors a door hooks or may leave hooked (the
// two COM vectors 0Bh and 0Ch, the serial BIOS's or a FOSSIL's 14h, Ctrl-Break 1Bh, Ctrl-C
// 23h, critical error 24h) and the two interrupt controllers' masks to the file, one
// "name=value" line each, so a test can compare the machine before and after a door.
// With an IRQ number (0-7) it first unmasks that IRQ on the first controller, as a BBS or
// a resident driver that owns the port's interrupt has it when the door starts.
#include "platform/dos/intcall.h"
#include "platform/machine.h"
#include "platform/pic_regs.h"
#include "platform/runtime.h"

namespace {

platform::Text Hex(std::uint32_t v, int digits) {
    platform::Text t;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        t += "0123456789ABCDEF"[(v >> shift) & 15];
    return t;
}

}  // namespace

namespace platform {

void ProgramMain() {
    Text irq = ParamStr(2);
    if (irq.len == 1 && irq.ch[0] >= '0' && irq.ch[0] <= '7') {
        auto bit = static_cast<std::uint8_t>(1u << (irq.ch[0] - '0'));
        PortOut(pic::kMasterMask, static_cast<std::uint8_t>(PortIn(pic::kMasterMask) & ~bit));
    }
    RecordFile f;
    AssignFile(f, ParamStr(1));
    RewriteFile(f);
    // This program hooks 1Bh, 23h and 24h itself while it runs: it reports what it found.
    for (std::uint8_t v : {0x0B, 0x0C, 0x14, 0x1B, 0x23, 0x24}) {
        FarPtr p = DosSavedVector(v);
        Text line =
            Text("int") + Hex(v, 2) + "=" + Hex(FarSeg(p), 4) + ":" + Hex(FarOff(p), 4) + "\r\n";
        WriteBlock(f, line.ch, line.len);
    }
    Text masks = Text("pic=") + Hex(PortIn(pic::kMasterMask), 2) + "," +
                 Hex(PortIn(pic::kSlaveMask), 2) + "\r\n";
    WriteBlock(f, masks.ch, masks.len);
    CloseFile(f);
    Halt(0);
}

}  // namespace platform
