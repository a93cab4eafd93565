// The BBS's colour codes and @ tokens in the door's texts: "@X" with a background and a
// foreground digit becomes the colour's ANSI sequences for an ANSI caller (and the local
// screen's attribute), and the door's tokens are carried out; everything else is written to
// both sides as it is.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/state.h"
#include "door/util.h"
#include "platform/text.h"

namespace door {

// Sent for a background digit 0..F: each begins with a reset, and 1..7 also set a blue
// foreground that the foreground sequence after it normally overrides. 8..F are the
// backgrounds of 0..7 with the blink bit, so they add blink (5).
inline constexpr std::string_view kBackColorSeq[16] = {
    "\x1b[0m",         "\x1b[0;34;44m",   "\x1b[0;34;42m",   "\x1b[0;34;46m",
    "\x1b[0;34;41m",   "\x1b[0;34;45m",   "\x1b[0;34;43m",   "\x1b[0;34;47m",
    "\x1b[0;5m",       "\x1b[0;5;34;44m", "\x1b[0;5;34;42m", "\x1b[0;5;34;46m",
    "\x1b[0;5;34;41m", "\x1b[0;5;34;45m", "\x1b[0;5;34;43m", "\x1b[0;5;34;47m",
};
// Sent for a foreground digit 0..F, in the PC's colour order. None of them resets, so the
// caller keeps the background (and blink) the code's background digit set.
inline constexpr std::string_view kForeColorSeq[16] = {
    "\x1b[30m",   "\x1b[34m",   "\x1b[32m",   "\x1b[36m",   "\x1b[31m",   "\x1b[35m",
    "\x1b[33m",   "\x1b[37m",   "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};

// What the door does for one of its @ tokens.
enum class TokenAction : std::uint8_t {
    // Both screens cleared (the caller gets ESC "[2J"), the cursor at the window's top
    // left, and the display's line count starts again.
    kClearScreen,
};

struct Token {
    const char* text;  // as the writer gathers it: upper case, from its "@" to its "@"
    TokenAction action;
};

// The door's @ tokens. A token runs from an "@" to the next "@" or blank and is upper-cased;
// one that holds ":A" or ":B" (a field width, as in "@NAME:A20@") is cut at its first ":"
// and closed with "@" before it is looked up here. A token not in the table is shown as the
// text it has become.
inline constexpr Token kTokens[] = {
    {"@CLS@", TokenAction::kClearScreen},
};

// A text the writer can gather as one token: "@", characters that are neither blanks, "@",
// control bytes nor lower case, "@", within one text, with no field width to cut. A row
// that is not one would never match.
constexpr bool GatheredWhole(std::string_view text) {
    if (text.size() < 2 || text.size() > platform::Text::kMax || text.front() != '@' ||
        text.back() != '@')
        return false;
    if (text.find(":A") != std::string_view::npos || text.find(":B") != std::string_view::npos)
        return false;
    for (char c : text.substr(1, text.size() - 2))
        if (c == '@' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || UpperChar(c) != c)
            return false;
    return true;
}
constexpr bool TokensGatheredWhole() {
    for (const Token& token : kTokens)
        if (!GatheredWhole(token.text)) return false;
    return true;
}
static_assert(TokensGatheredWhole(), "a token the writer can never gather as it is written");

// WriteColor's walk over a text that may come in pieces: Begin, Put each piece in order,
// End. A colour code or @-token cut by the end of one piece goes on in the next, so a line
// longer than a text is translated as one.
class ColorWriter {
public:
    // What the local screen does with the ANSI sequences in the text: shows their bytes
    // as characters (prompts and messages), or carries them out through the local ANSI
    // interpreter, as the caller's terminal does (screen files). The caller gets them
    // unchanged either way.
    enum class Escapes : std::uint8_t { kShown, kCarriedOut };
    explicit ColorWriter(Escapes escapes = Escapes::kShown) : escapes_(escapes) {}

    void Begin();  // hides the cursor, VisibleCount := 0
    void Put(std::string_view piece);
    // Ends what is left unfinished (missing digits count as none), puts the cursor at
    // the tracked cell and shows it.
    void End();

private:
    enum class Step : std::uint8_t { kText, kAt, kBack, kFore, kToken };
    void Take(char ch);
    void Translate(char b, char f);
    void EndToken();
    void CarryOut(char ch);
    // A colour code whose four bytes all lie from `at` on, before `end`.
    static bool WholeCode(const char* at, const char* end);
    // The text from i on to the next byte the step machine takes, colour codes left out,
    // written to both sides; returns where it stopped.
    [[gnu::noinline]] std::size_t PutWithoutCodes(std::string_view text, std::size_t i);

    Escapes escapes_;
    Step step_ = Step::kText;
    char back_ = 0;
    platform::Text token_;
};

void WriteColor(const platform::Text& text);

}  // namespace door
