// The video adapters of the emulated PC (MDA, CGA, EGA with a colour or a monochrome
// display, MCGA, VGA) in the text modes 3 and 7, with the int 10h services the door uses
// and the CRT status port whose retrace bits follow machine time.
//
// The adapter is what is installed (it answers int 10h functions 12h and 1Ch as that
// adapter's BIOS does); the mode is the one active. A mode that the adapter itself cannot
// show (7 on a CGA, 3 on an MDA) stands for a second display adapter being the active one,
// as in the two-screen machines that the detection has to cope with.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/pc/pc.h"

namespace host {

enum class VideoAdapter : std::uint8_t { kMda, kCga, kEga, kEgaMono, kMcga, kVga };
// "mda", "cga", "ega", "ega-mono", "mcga", "vga" (any case); false if unknown.
bool ParseVideoAdapter(const std::string& text, VideoAdapter& adapter);

// The state the screen dump and the sysop's terminal need, read from the BIOS data area
// as the video BIOS keeps it.
struct VideoInfo {
    int mode = 3;
    std::uint16_t text_segment = 0xB800;  // B000h in mode 7
    int columns = 80, rows = 25;
    int cursor_row = 0, cursor_col = 0;  // from 0, page 0
    std::uint8_t cursor_start = 6, cursor_end = 7;
    bool cursor_visible = true;  // start line bit 5 clear
};
VideoInfo CurrentVideo(Pc& pc);
VideoInfo CurrentVideo();  // of ThePc()

struct VideoState {
    VideoAdapter adapter = VideoAdapter::kVga;
};

// Port 3DAh (3BAh for mode 7) as a function of machine time: bit 0 set while the display
// is not drawing (horizontal or vertical blanking), bit 3 set during vertical retrace.
std::uint8_t CrtStatus(Nanos now, bool mono);

}  // namespace host
