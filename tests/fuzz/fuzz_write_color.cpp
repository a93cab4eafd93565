// WriteColor over arbitrary text, its escape sequences shown as characters or (as for a
// screen file) carried out by the local ANSI interpreter: colour codes, @-tokens, control
// bytes, sequences and wraps must keep the tracked cursor on the screen and never write
// outside the text screen.
#include <cstddef>
#include <cstdint>

#include "door/colorcode.h"
#include "door/state.h"
#include "tests/fuzz/fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    fuzz::StartMachine();
    fuzz::StartDoor(data[0] & 1, data[0] & 2, data[1], data[2]);
    fuzz::MarkOutsideScreen();
    const auto escapes =
        data[0] & 4 ? door::ColorWriter::Escapes::kCarriedOut : door::ColorWriter::Escapes::kShown;
    data += 3;
    size -= 3;
    while (size > 0) {
        std::size_t n = size < 255 ? size : 255;
        platform::Text text;
        for (std::size_t i = 0; i < n; ++i) {
            // Ctrl-A waits for a key at the Pause prompt; no key ever comes here.
            char c = static_cast<char>(data[i]);
            text += c == 1 ? '\x02' : c;
        }
        door::ColorWriter writer(escapes);
        writer.Begin();
        writer.Put(text);
        writer.End();
        if (door::CurCol < 1 || door::CurCol > 80 || door::CurRow < 1 ||
            door::CurRow > door::WindowBottom)
            __builtin_trap();
        data += n;
        size -= n;
    }
    if (!fuzz::OutsideScreenUntouched()) __builtin_trap();
    return 0;
}
