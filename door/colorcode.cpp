// WriteColor: the BBS's @X colour codes translated to the caller's ANSI colours and the local
// screen's attribute, the door's @ tokens carried out, the Ctrl-A Pause prompt raised, and
// the rest of the text written to both sides.
#include "door/colorcode.h"

#include <array>

#include "door/ansi.h"
#include "door/chars.h"
#include "door/display.h"
#include "door/local.h"
#include "door/output.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/runtime.h"

namespace door {

namespace {

constexpr std::string_view kClearSeq = "\x1b[2J";

// Colour digit value, upper-case hexadecimal only; -1 when not a digit.
int ColorDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The walk over a screen goes through a colour code every few words, so the local colours
// of a code take a few steps, read beforehand from the tables' own sequences: each
// background sequence begins with a reset, so the pen after it is its own whatever came
// before (kept as its foreground in bits 0-3, its background in bits 4-6 and blink in bit
// 7), and a foreground sequence sets the foreground (bits 0-3), and bold (bit 7) or nothing
// more. Two pens as unlike as can be, and the default one, tell that of each sequence.
constexpr AnsiPen kSomePen = {12, 5, false, true, true}, kOtherPen = {3, 6, true, false, false};
constexpr std::uint8_t kNotPacked = 0xFF;  // a sequence this walk does not follow

constexpr std::uint8_t PackBack(std::string_view sequence) {
    const AnsiPen pen = AfterColors(kDefaultPen, sequence);
    if (AfterColors(kSomePen, sequence) != pen || AfterColors(kOtherPen, sequence) != pen ||
        pen.bold || pen.reverse || pen.fore > 7)
        return kNotPacked;
    return static_cast<std::uint8_t>(pen.fore | pen.back << 4 | (pen.blink ? 0x80 : 0));
}

constexpr std::uint8_t PackFore(std::string_view sequence) {
    const AnsiPen pen = AfterColors(kDefaultPen, sequence);
    const AnsiPen befores[] = {kSomePen, kOtherPen};
    for (const AnsiPen& before : befores) {
        AnsiPen want = before;
        want.fore = pen.fore;
        want.bold = before.bold || pen.bold;
        if (AfterColors(before, sequence) != want) return kNotPacked;
    }
    return static_cast<std::uint8_t>(pen.fore | (pen.bold ? 0x80 : 0));
}

template <std::size_t N>
constexpr std::array<std::uint8_t, N> Packed(const std::string_view (&sequences)[N],
                                             std::uint8_t (*pack)(std::string_view)) {
    std::array<std::uint8_t, N> packed{};
    for (std::size_t i = 0; i < N; ++i) packed[i] = pack(sequences[i]);
    return packed;
}
constexpr auto kBackPens = Packed(kBackColorSeq, PackBack);
constexpr auto kForeSets = Packed(kForeColorSeq, PackFore);
constexpr bool AllPacked(const std::array<std::uint8_t, 16>& packed) {
    for (std::uint8_t p : packed)
        if (p == kNotPacked) return false;
    return true;
}
static_assert(AllPacked(kBackPens), "a background sequence the local colours do not follow");
static_assert(AllPacked(kForeSets), "a foreground sequence the local colours do not follow");

void TranslateColor(char b, char f) {
    // The code's sequences go to the caller as one text.
    char seq[20];
    std::size_t n = 0;
    auto add = [&](std::string_view s) {
        // One string move (rep movsb on DOS) rather than a loop a byte.
        __builtin_memcpy(seq + n, s.data(), s.size());
        n += s.size();
    };
    // The local colours follow the bytes the caller gets, so that a code with a digit the
    // door does not take leaves both screens alike: after a bright foreground, @X0f sends
    // the reset of ESC [0m alone, and both show grey.
    AnsiPen& pen = ConsolePen();
    const int back = ColorDigit(b);
    if (back >= 0 && static_cast<std::uint8_t>(b) != LastBack) {
        LastBack = static_cast<std::uint8_t>(b);
        add(kBackColorSeq[back]);
        const std::uint8_t packed = kBackPens[back];
        pen = {static_cast<std::uint8_t>(packed & 0x0F), static_cast<std::uint8_t>(packed >> 4 & 7),
               false, (packed & 0x80) != 0, false};
    }
    const int fore = ColorDigit(f);
    if (fore >= 0) {
        // A bright foreground leaves the caller bold; forgetting the background makes the
        // next code send its background sequence, whose reset turns bold off again.
        if (fore >= 8) LastBack = kLastBackForgotten;
        add(kForeColorSeq[fore]);
        pen.fore = kForeSets[fore] & 0x0F;
        if (kForeSets[fore] & 0x80) pen.bold = true;
    }
    if (n == 0) return;
    SendRemote({seq, n});
    ShowPen();
}

void CarryOutToken(TokenAction action) {
    switch (action) {
        case TokenAction::kClearScreen:
            platform::ClrScr();
            SendRemote(kClearSeq);
            CurCol = 1;
            CurRow = WindowTop();
            LineCount = 0;
            return;
    }
}

void HandleToken(platform::Text token) {
    // A field width such as @NAME:A20@ or @NAME:B20@ is dropped: the token becomes @NAME@.
    const std::string_view view = token.View();
    if (view.find(":A") != std::string_view::npos || view.find(":B") != std::string_view::npos) {
        token.Cut(view.find(':'));
        token += '@';
    }
    for (const Token& known : kTokens) {
        if (token == known.text) {
            CarryOutToken(known.action);
            return;
        }
    }
    VisibleCount = static_cast<std::uint8_t>(VisibleCount + token.Size());
    WriteBoth(token);
}

}  // namespace

namespace {

// Text the caller sees as it is, each byte counted.
[[gnu::noinline]] void ShowAndSend(const char* text, std::size_t n) {
    if (n == 0) return;
    WriteBoth({text, n});
    VisibleCount = static_cast<std::uint8_t>(VisibleCount + n);
}

}  // namespace

void ColorWriter::Begin() {
    HideCursor();
    VisibleCount = 0;
    step_ = Step::kText;
}

void ColorWriter::Put(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (step_ == Step::kText) {
            // A run of bytes that are neither an "@" nor a Ctrl-A is shown and sent as it
            // is, each byte counted. In a screen file an ESC starts a sequence that the
            // local screen carries out, and a sequence's bytes are the interpreter's: the
            // local screen takes them one at a time, to the sequence's end, and the caller
            // gets them as one text.
            const bool escapes = escapes_ == Escapes::kCarriedOut;
            std::size_t k = i;
            if (escapes && (AnsiState != kAnsiNormal || text[k] == kEsc)) {
                if (AnsiState == kAnsiNormal) CarryOutLocally(text[k++]);
                while (k < text.size() && AnsiState != kAnsiNormal &&
                       static_cast<std::uint8_t>(text[k]) >= 0x20 &&
                       static_cast<std::uint8_t>(text[k]) <= 0x7E)
                    CarryOutLocally(text[k++]);
                if (k > i) {
                    SendRemote({text.data() + i, k - i});
                    i = k;
                    continue;
                }
            } else {
                while (k < text.size() && text[k] != '@' && text[k] != kCtrlA &&
                       !(escapes && text[k] == kEsc))
                    ++k;
                if (!AnsiGraphics() && k < text.size() &&
                    WholeCode(text.data() + k, text.data() + text.size())) {
                    i = PutWithoutCodes(text, i);
                    continue;
                }
                if (k > i) {
                    ShowAndSend(text.data() + i, k - i);
                    i = k;
                    continue;
                }
                // A whole code in the piece is taken at once, as its four bytes would be
                // one at a time.
                if (WholeCode(text.data() + i, text.data() + text.size())) {
                    Translate(text[i + 2], text[i + 3]);
                    i += 4;
                    continue;
                }
            }
        }
        Take(text[i++]);
    }
}

bool ColorWriter::WholeCode(const char* at, const char* end) {
    return end - at >= 4 && at[0] == '@' && UpperChar(at[1]) == 'X' &&
           static_cast<std::uint8_t>(at[2]) >= 0x20 && static_cast<std::uint8_t>(at[3]) >= 0x20;
}

std::size_t ColorWriter::PutWithoutCodes(std::string_view text, std::size_t i) {
    // For a plain-text caller a colour code sends and shows nothing, so the text on both
    // sides of it is one run: gathered without the codes, it goes out with one write to
    // both sides instead of one for each stretch between two codes.
    char run[128];
    std::size_t n = 0;
    const char* at = text.data() + i;
    const char* const end = text.data() + text.size();
    while (at != end) {
        const char ch = *at;
        if (ch == '@') {
            if (!WholeCode(at, end)) break;
            at += 4;
            continue;
        }
        if (ch == kCtrlA || (ch == kEsc && escapes_ == Escapes::kCarriedOut)) break;
        if (n == sizeof run) {
            ShowAndSend(run, n);
            n = 0;
        }
        run[n++] = ch;
        ++at;
    }
    ShowAndSend(run, n);
    return static_cast<std::size_t>(at - text.data());
}

void ColorWriter::End() {
    switch (step_) {
        case Step::kAt:  // a lone "@" at the end shows
            token_.Assign("@");
            EndToken();
            break;
        case Step::kFore:  // the missing foreground counts as no digit
            Translate(back_, '\0');
            break;
        case Step::kToken:
            EndToken();
            break;
        default:
            break;
    }
    step_ = Step::kText;
    SetCursorPos(CurCol, CurRow);
    ShowCursor();
}

[[gnu::noinline]] void ColorWriter::Translate(char b, char f) {
    if (AnsiGraphics()) TranslateColor(b, f);
}

void ColorWriter::EndToken() {
    HandleToken(token_);
    token_.len = 0;
    step_ = Step::kText;
}

void ColorWriter::CarryOut(char ch) {
    SendRemote({&ch, 1});
    CarryOutLocally(ch);
}

void ColorWriter::Take(char ch) {
    if (escapes_ == Escapes::kCarriedOut && AnsiState != kAnsiNormal) {
        const auto byte = static_cast<std::uint8_t>(ch);
        if (byte >= 0x20 && byte <= 0x7E) {
            CarryOut(ch);
            return;
        }
        // A control byte cannot be part of a sequence: it ends it and is taken as text.
        EndLocalSequence();
    }
    // Bytes below 20h (ESC, CR, LF, Ctrl-A, ...) never belong to a code or a token: they
    // end it and are then taken as if it had not been there. An "@" in ANSI art right
    // before an escape sequence thus leaves the sequence as it was.
    const bool control = static_cast<std::uint8_t>(ch) < 0x20;
    switch (step_) {
        case Step::kAt:
            if (UpperChar(ch) == 'X') {
                step_ = Step::kBack;
                return;
            }
            token_.Assign("@");
            step_ = Step::kToken;
            break;
        case Step::kBack:
            if (!control) {
                back_ = ch;
                step_ = Step::kFore;
                return;
            }
            step_ = Step::kText;  // no digits at all: nothing changes
            break;
        case Step::kFore:
            step_ = Step::kText;
            if (!control) {
                Translate(back_, ch);
                return;
            }
            Translate(back_, '\0');
            break;
        default:
            break;
    }
    if (step_ == Step::kToken) {
        if (!control) {
            const char c = UpperChar(ch);
            token_ += c;
            if (c == '@' || c == ' ') {
                EndToken();
            } else if (token_.Size() == platform::Text::kMax) {
                // A token past 255 characters goes out in pieces, still upper-cased.
                HandleToken(token_);
                token_.len = 0;
            }
            return;
        }
        EndToken();
    }
    if (ch == '@') {
        step_ = Step::kAt;
        return;
    }
    if (ch == kCtrlA) {
        ShowCursor();
        PausePrompt();
        HideCursor();
        return;
    }
    if (ch == kEsc && escapes_ == Escapes::kCarriedOut) {
        CarryOut(ch);
        return;
    }
    WriteBoth({&ch, 1});
    ++VisibleCount;
}

void WriteColor(const platform::Text& text) {
    ColorWriter writer;
    writer.Begin();
    writer.Put(text);
    writer.End();
}

}  // namespace door
