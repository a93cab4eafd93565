// How a caller's visit goes, told by the door as it happens, for a machine that reports or
// keeps a record of it (the host says a start-up failure on standard error and writes its
// door log). The door only tells; nothing listens on DOS.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace platform {

enum class VisitNote : std::uint8_t {
    kNodeKnown,      // value: the node number the door runs on
    kCallerKnown,    // text: the caller's name, once the BBS's record or drop file is read
    kStartFailed,    // text: the message the door showed, and it ends
    kScreenDrawn,    // value: the number drawn; text: the screen's path without its extension
    kCarrierLost,    // the visit ends: the caller's carrier dropped
    kTimeUsedUp,     // the visit ends: the caller's time ran out
    kIdleLimit,      // the visit ends: the idle limit passed without a key
    kSysopEnded,     // the visit ends: value is the sysop key's scan code (Alt-H, Alt-X)
    kPromptShown,    // value: the PromptKind the door has shown and now waits at for an answer
    kCaptureFailed,  // the capture file failed, and capture is switched off: value 0, a
                     // write failed; else the DOS error of its open, text its path
};

// The door's prompts, as kPromptShown tells them.
enum class PromptKind : std::uint8_t {
    kPause,  // the Pause prompt a Ctrl-A in a text raises: Space or Enter goes on
    kMore,   // the More prompt after a page of a screen: an answer and Enter
};

using VisitListener = void (*)(VisitNote note, std::int32_t value, const Text* text);
extern VisitListener g_visit_listener;

inline void NoteVisit(VisitNote note, std::int32_t value = 0, const Text* text = nullptr) {
    if (g_visit_listener) g_visit_listener(note, value, text);
}

}  // namespace platform
