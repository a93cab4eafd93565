#include "platform/host/pc/video.h"

#include <cctype>
#include <stdexcept>

#include "platform/host/pc/install.h"
#include "platform/machine.h"

namespace host {

namespace {

constexpr std::uint16_t kCrtStatusColour = 0x3DA;
constexpr std::uint16_t kCrtStatusMono = 0x3BA;
using namespace platform;  // BIOS data area offsets and video segments

constexpr std::uint8_t kCursorOff = 0x20;  // start line bit 5

// CGA-style timing of the colour adapters' text modes: 15.7 kHz lines, 262 lines a
// frame (59.9 Hz), 200 of them drawn; of each line's 912 dots 640 are drawn. Vertical
// sync lasts 16 lines. MDA: 18.43 kHz lines, 370 a frame (49.8 Hz), 350 drawn, 720 of
// 882 dots drawn.
struct CrtTiming {
    Nanos line_ns;
    unsigned lines, drawn_lines, vsync_first, vsync_lines;
    unsigned dots, drawn_dots;
};
constexpr CrtTiming kColourTiming{63'555, 262, 200, 224, 16, 912, 640};
constexpr CrtTiming kMonoTiming{54'253, 370, 350, 354, 16, 882, 720};

std::uint8_t* Bda(Pc& pc, std::uint16_t off) { return pc.Linear(platform::kBiosDataSeg, off); }
void PutWord(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t GetWord(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

bool IsEgaClass(VideoAdapter a) {
    return a == VideoAdapter::kEga || a == VideoAdapter::kEgaMono || a == VideoAdapter::kVga;
}

void SetMode(Pc& pc, VideoAdapter adapter, std::uint8_t mode_byte) {
    bool keep = (mode_byte & 0x80) != 0;  // bit 7: do not clear the screen
    std::uint8_t mode = mode_byte & 0x7F;
    if (mode != 3 && mode != 7) return;  // only the text modes 3 and 7 are modelled
    bool mono = mode == 7;
    *Bda(pc, kBdaVideoMode) = mode;
    PutWord(Bda(pc, kBdaColumns), 80);
    PutWord(Bda(pc, kBdaPageSize), 0x1000);
    PutWord(Bda(pc, kBdaPageStart), 0);
    for (int page = 0; page < 8; ++page)
        PutWord(Bda(pc, static_cast<std::uint16_t>(kBdaCursorPos + 2 * page)), 0);
    // Cursor on the last two scan lines of the character cell.
    PutWord(Bda(pc, kBdaCursorShape), mono ? 0x0B0C : 0x0607);
    *Bda(pc, kBdaActivePage) = 0;
    PutWord(Bda(pc, kBdaCrtcBase), mono ? 0x3B4 : 0x3D4);
    *Bda(pc, kBdaModeControl) = 0x29;  // 80x25 text, video on, blink
    *Bda(pc, kBdaRowsMinus1) = 24;
    std::uint16_t height = adapter == VideoAdapter::kVga ? 16
                                                         : (adapter == VideoAdapter::kMcga ? 16
                                                            : mono                         ? 14
                                                                                           : 8);
    if (adapter == VideoAdapter::kEga) height = 14;
    PutWord(Bda(pc, kBdaCharHeight), height);
    if (IsEgaClass(adapter)) *Bda(pc, kBdaEgaInfo) = 0x60;
    std::uint8_t* equipment = Bda(pc, kBdaEquipment);
    equipment[0] = static_cast<std::uint8_t>((equipment[0] & ~0x30) | (mono ? 0x30 : 0x20));
    if (!keep) {
        // Blank cells in light grey on black: a 4 KB page on the monochrome adapter,
        // the whole 16 KB of the colour text buffer.
        std::uint16_t seg = mono ? kMonoTextSeg : kColourTextSeg;
        unsigned bytes = mono ? 4096 : 16384;
        for (unsigned off = 0; off < bytes; off += 2)
            PutWord(pc.Linear(seg, static_cast<std::uint16_t>(off)), 0x0720);
    }
}

void Int10(Pc& pc, VideoAdapter adapter, platform::Regs& r) {
    switch (r.ah()) {
        case 0x00:
            SetMode(pc, adapter, r.al());
            break;
        case 0x01:
            PutWord(Bda(pc, kBdaCursorShape), r.cx);  // CL end line, CH start line
            break;
        case 0x02: {
            std::uint8_t page = r.bh() & 7;
            PutWord(Bda(pc, static_cast<std::uint16_t>(kBdaCursorPos + 2 * page)),
                    r.dx);  // DL column, DH row
            break;
        }
        case 0x03: {
            std::uint8_t page = r.bh() & 7;
            r.dx = GetWord(Bda(pc, static_cast<std::uint16_t>(kBdaCursorPos + 2 * page)));
            r.cx = GetWord(Bda(pc, kBdaCursorShape));
            break;
        }
        case 0x05:
            *Bda(pc, kBdaActivePage) = r.al() & 7;
            break;
        case 0x0F:
            r.ax = platform::Regs::Pair(static_cast<std::uint8_t>(GetWord(Bda(pc, kBdaColumns))),
                                        *Bda(pc, kBdaVideoMode));
            r.bx = platform::Regs::Pair(*Bda(pc, kBdaActivePage), r.bl());
            break;
        case 0x12:
            if (r.bl() == 0x10) {
                // EGA information: EGA and VGA BIOSes answer; MDA, CGA and MCGA have no
                // such service and leave the registers as they were.
                if (!IsEgaClass(adapter)) break;
                bool mono = adapter == VideoAdapter::kEgaMono ||
                            (adapter == VideoAdapter::kVga && *Bda(pc, kBdaVideoMode) == 7);
                r.bx = platform::Regs::Pair(mono ? 1 : 0, 0x03);        // BL 3: 256 KB on the card
                r.cx = platform::Regs::Pair(0x00, mono ? 0x0B : 0x09);  // feature bits, switches
            } else if (r.bl() == 0x32) {
                // Video addressing on/off: only the VGA and MCGA BIOSes know it.
                if (adapter == VideoAdapter::kVga || adapter == VideoAdapter::kMcga)
                    r.ax = platform::Regs::Pair(r.ah(), 0x12);
            }
            break;
        case 0x1C:
            // Save/restore video state: VGA only. Subfunction 00h gives the buffer size in
            // 64-byte blocks.
            if (adapter != VideoAdapter::kVga) break;
            if (r.al() == 0x00) r.bx = 0x000C;
            r.ax = platform::Regs::Pair(r.ah(), 0x1C);
            break;
        default:
            break;  // other services are not modelled; registers come back unchanged
    }
}

}  // namespace

bool ParseVideoAdapter(const std::string& text, VideoAdapter& adapter) {
    std::string t;
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "mda")
        adapter = VideoAdapter::kMda;
    else if (t == "cga")
        adapter = VideoAdapter::kCga;
    else if (t == "ega")
        adapter = VideoAdapter::kEga;
    else if (t == "ega-mono")
        adapter = VideoAdapter::kEgaMono;
    else if (t == "mcga")
        adapter = VideoAdapter::kMcga;
    else if (t == "vga")
        adapter = VideoAdapter::kVga;
    else
        return false;
    return true;
}

std::uint8_t CrtStatus(Nanos now, bool mono) {
    const CrtTiming& t = mono ? kMonoTiming : kColourTiming;
    Nanos frame = t.line_ns * t.lines;
    Nanos in_frame = now % frame;
    auto line = static_cast<unsigned>(in_frame / t.line_ns);
    Nanos in_line = in_frame % t.line_ns;
    bool drawing = line < t.drawn_lines && in_line * t.dots < t.line_ns * t.drawn_dots;
    bool vsync = line >= t.vsync_first && line < t.vsync_first + t.vsync_lines;
    std::uint8_t v = 0;
    if (mono) {
        // MDA 3BAh: bit 0 horizontal retrace, bit 3 the video dots themselves.
        if (in_line * t.dots >= t.line_ns * t.drawn_dots) v |= 0x01;
        if (drawing && (in_line / 200) % 2) v |= 0x08;
        return static_cast<std::uint8_t>(v | 0xF0);
    }
    if (!drawing) v |= 0x01;
    if (vsync) v |= 0x08;
    return v;
}

VideoInfo CurrentVideo(Pc& pc) {
    VideoInfo v;
    v.mode = *Bda(pc, kBdaVideoMode);
    v.text_segment = v.mode == 7 ? kMonoTextSeg : kColourTextSeg;
    v.columns = GetWord(Bda(pc, kBdaColumns));
    v.rows = *Bda(pc, kBdaRowsMinus1) + 1;
    std::uint16_t pos = GetWord(Bda(pc, kBdaCursorPos));
    v.cursor_col = pos & 0xFF;
    v.cursor_row = pos >> 8;
    std::uint16_t shape = GetWord(Bda(pc, kBdaCursorShape));
    v.cursor_end = shape & 0x1F;
    v.cursor_start = (shape >> 8) & 0x1F;
    v.cursor_visible = ((shape >> 8) & kCursorOff) == 0;
    return v;
}

VideoInfo CurrentVideo() { return CurrentVideo(ThePc()); }

namespace {

// The installed adapter: its int 10h answers and its CRT status ports.
class VideoCard : public Device {
public:
    VideoCard(Pc& pc, VideoAdapter adapter, int mode) : pc_(pc) {
        state.adapter = adapter;
        bool colour_card = adapter != VideoAdapter::kMda && adapter != VideoAdapter::kEgaMono;
        if (colour_card || mode != 7) pc_.Claim(kCrtStatusColour, 1, this);
        if (!colour_card || mode == 7 || adapter == VideoAdapter::kVga)
            pc_.Claim(kCrtStatusMono, 1, this);
    }
    std::uint8_t In(std::uint16_t port) override {
        return CrtStatus(pc_.Now(), port == kCrtStatusMono);
    }
    void Out(std::uint16_t, std::uint8_t) override {}
    VideoState state;

private:
    Pc& pc_;
};

}  // namespace

void InstallVideo(Pc& pc, const MachineConfig& settings) {
    VideoAdapter adapter{};
    if (!ParseVideoAdapter(settings.adapter, adapter))
        throw std::runtime_error("PC_ADAPTER: unknown adapter '" + settings.adapter +
                                 "' (mda, cga, ega, ega-mono, mcga, vga)");
    if (settings.mode != 3 && settings.mode != 7)
        throw std::runtime_error("PC_MODE: " + std::to_string(settings.mode) +
                                 " is not a text mode (3 or 7)");
    VideoCard& card = pc.Own<VideoCard>(pc, adapter, settings.mode);
    pc.video = &card.state;
    SetMode(pc, adapter, static_cast<std::uint8_t>(settings.mode));
    pc.SetBios(0x10, [&pc, adapter](platform::Regs& r) { Int10(pc, adapter, r); });
}

}  // namespace host
