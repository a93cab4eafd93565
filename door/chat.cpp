// Sysop chat: both sides type into one shared line, each in its own colour, with word
// wrap at the screen's edge. The chat runs inside the poll that read the sysop's F1.
#include "door/chat.h"

#include "door/chars.h"
#include "door/colorcode.h"
#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "door/status.h"
#include "door/util.h"
#include "platform/machine.h"

namespace door {

namespace {

constexpr std::size_t kLineRoom = 79;  // characters that fit before the last column
constexpr std::string_view kSysopColor = "@X02";
constexpr std::string_view kCallerColor = "@X05";

platform::Text OneChar(char c) {
    platform::Text t;
    t += c;
    return t;
}

}  // namespace

bool WrapChatLine(platform::Text& line) {
    if (line.Size() <= kLineRoom) return false;
    std::size_t k = 0;  // 1-based position of the last space, 0 when there is none
    for (std::size_t i = line.Size(); i > 0; --i) {
        if (line[i - 1] == ' ') {
            k = i;
            break;
        }
    }
    if (line.Last() == ' ' || k == 0) {
        line.len = 0;
        return false;
    }
    // Wipe the part of the unfinished word already shown, and the space before it.
    for (std::size_t n = line.Size() - k; n > 0; --n) EchoText("\b \b");
    platform::Text rest(std::string_view(line.ch + k, line.Size() - k));
    line = rest;
    return true;
}

void SysopChat() {
    if (!ChatActive) {
        WriteColor("\r\n\nEnding Chat.\r\n");
        return;
    }
    WriteColor("\r\n\nThis is Sysop, How can I help you?\r\n");
    DoorInfo.SetSysopChatted(true);
    DoorInfo.SetPagePending(false);
    bool sysop_side = true;
    if (!DoorInfo.UserName().Empty() && DoorInfo.StatusLineOn()) DrawStatus(StatusMode::kAll);
    if (AnsiGraphics()) WriteColor(kSysopColor);
    ChatLine.len = 0;

    do {
        // A chat is never idle: the idle limit only ends waiting prompts.
        LastKeyTick = CallClockTicks();
        char key = PollKey();
        if (LastKeyLocal && !sysop_side) {
            if (AnsiGraphics()) WriteColor(kSysopColor);
            sysop_side = true;
        } else if (!LastKeyLocal && sysop_side) {
            if (AnsiGraphics()) WriteColor(kCallerColor);
            sysop_side = false;
        }

        auto code = static_cast<std::uint8_t>(key);
        if (key == kBackspace) {
            EraseBack(1);
            if (!ChatLine.Empty()) ChatLine.Cut(ChatLine.Size() - 1);
        } else if (key == kTab) {
            if (ChatLine.Size() < kLineRoom) {
                for (std::size_t n = 8 - ChatLine.Size() % 8; n > 0; --n) {
                    EchoText(" ");
                    ChatLine += ' ';
                }
            }
        } else if (key == kCr) {
            EchoTextLn("");
            if (UpperCase(ChatLine) == "EXIT") {
                ChatActive = false;
                WriteColor("\r\n\n@X07Ending Chat.\r\n");
            }
            ChatLine.len = 0;
        } else if (code >= 32) {
            ChatLine += key;
            if (WrapChatLine(ChatLine)) {
                EchoText(platform::Text("\r\n") + ChatLine);
            } else {
                EchoText(OneChar(key));
            }
        } else if (key == kCtrlX) {
            EraseBack(ChatLine.len);
            ChatLine.len = 0;
        }
    } while (ChatActive);
}

}  // namespace door
