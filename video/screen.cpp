// Placeholder until direct screen writes land.
#include "video/screen.h"

namespace video {
std::uint16_t ScreenSegment = 0xB800;
bool SnowWait = false;
void DetectScreen() {}
Adapter DetectAdapter() { return kVga; }
std::uint16_t ScreenOffset(std::uint8_t row, std::uint8_t column) {
    return static_cast<std::uint16_t>((row - 1) * 160 + (column - 1) * 2);
}
void VideoWrite(const platform::Text&, std::uint8_t, std::uint8_t, std::uint8_t) {}
}  // namespace video
