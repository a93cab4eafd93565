// The key-script language of PC_KEYS and of a file: line's caller: key names, scan codes
// and waits.
#include "platform/host/pc/keyscript.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace host {

namespace {

// ASCII only, whatever the locale: bytes above 7Fh pass unchanged.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Scan codes of the letters a..z (IBM PC/AT keyboard, set 1).
constexpr std::uint8_t kLetterScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                          0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                          0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Reads decimal, 0x1B or $1B; a leading zero does not mean octal, so 010 is ten. The first digit
// is tested because strtoul would also take a sign: -1 is refused. An overflow gives the largest
// value, which the caller's limit of 255 turns away.
bool ParseNumber(std::string_view word, unsigned long& value) {
    std::string s(word);
    if (s.empty()) return false;
    int base = 10;
    std::size_t start = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        start = 2;
    } else if (s[0] == '$' && s.size() > 1) {
        base = 16;
        start = 1;
    }
    char* end = nullptr;
    value = std::strtoul(s.c_str() + start, &end, base);
    return end && *end == '\0' && std::isxdigit(static_cast<unsigned char>(s[start]));
}

// F-key scan codes: plain F1-F10 3Bh-44h, Shift 54h-5Dh, Ctrl 5Eh-67h, Alt 68h-71h;
// F11/F12 85h/86h, Shift 87h/88h, Ctrl 89h/8Ah, Alt 8Bh/8Ch.
std::uint8_t FunctionScan(int n, int shift_state) {
    // The caller has checked that n is 1 to 12; shift_state is 0 to 3 (plain, Shift, Ctrl, Alt).
    // Ctrl-F3 is 5Eh + 3 - 1 = 60h, Alt-F12 is 8Bh + 12 - 11 = 8Ch.
    if (n <= 10) {
        static constexpr std::uint8_t kBase[4] = {0x3B, 0x54, 0x5E, 0x68};
        return static_cast<std::uint8_t>(kBase[shift_state] + n - 1);
    }
    static constexpr std::uint8_t kBase[4] = {0x85, 0x87, 0x89, 0x8B};
    return static_cast<std::uint8_t>(kBase[shift_state] + n - 11);
}
}  // namespace

// Goes by a US keyboard, where both characters of a key share its code. 0 means that no key is
// known, as for bytes above 7Fh.
std::uint8_t ScanCodeOf(std::uint8_t c) {
    if (c >= 'a' && c <= 'z') return kLetterScan[c - 'a'];
    if (c >= 'A' && c <= 'Z') return kLetterScan[c - 'A'];
    // A control character is Ctrl with a letter: 3 is Ctrl-C, so the C key's 2Eh. Backspace, Tab
    // and Enter are left to the switch, as they have keys of their own.
    if (c >= 1 && c <= 26 && c != 8 && c != 9 && c != 13) return kLetterScan[c - 1];
    if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(0x02 + c - '1');
    switch (c) {
        case '0':
        case ')':
            return 0x0B;
        case '!':
            return 0x02;
        case '@':
            return 0x03;
        case '#':
            return 0x04;
        case '$':
            return 0x05;
        case '%':
            return 0x06;
        case '^':
            return 0x07;
        case '&':
            return 0x08;
        case '*':
            return 0x09;
        case '(':
            return 0x0A;
        case '-':
        case '_':
            return 0x0C;
        case '=':
        case '+':
            return 0x0D;
        case 8:
            return 0x0E;
        case 9:
            return 0x0F;
        case '[':
        case '{':
            return 0x1A;
        case ']':
        case '}':
            return 0x1B;
        case 13:
            return 0x1C;
        case ';':
        case ':':
            return 0x27;
        case '\'':
        case '"':
            return 0x28;
        case '`':
        case '~':
            return 0x29;
        case '\\':
        case '|':
            return 0x2B;
        case ',':
        case '<':
            return 0x33;
        case '.':
        case '>':
            return 0x34;
        case '/':
        case '?':
            return 0x35;
        case ' ':
            return 0x39;
        case 27:
            return 0x01;
        default:
            return 0;
    }
}

// Tries the named keys, then a prefix, function key or letter, and last a character code. key is
// written only on success. A plain letter is refused; scripts type it with text:.
bool KeyFromWord(std::string_view word, KeyStroke& key) {
    std::string w = Lower(word);
    struct Named {
        const char* name;
        std::uint8_t scan, character;
    };
    // A character of 0 marks a key that a program tells by its scan code alone. The whole word is
    // compared, so shift-tab does not match tab.
    static constexpr Named kNamed[] = {
        {"enter", 0x1C, 0x0D},     {"esc", 0x01, 0x1B}, {"space", 0x39, 0x20},
        {"backspace", 0x0E, 0x08}, {"tab", 0x0F, 0x09}, {"pgup", 0x49, 0},
        {"pgdn", 0x51, 0},         {"up", 0x48, 0},     {"down", 0x50, 0},
        {"left", 0x4B, 0},         {"right", 0x4D, 0},  {"home", 0x47, 0},
        {"end", 0x4F, 0},          {"ins", 0x52, 0},    {"del", 0x53, 0},
    };
    for (const Named& n : kNamed) {
        if (w == n.name) {
            key = {n.scan, n.character};
            return true;
        }
    }
    int shift_state = 0;
    std::string rest = w;
    // Only one prefix is taken off: ctrl-alt-x leaves alt-x, which no later test accepts. The
    // states index FunctionScan's tables.
    for (auto [prefix, state] :
         {std::pair{"shift-", 1}, std::pair{"ctrl-", 2}, std::pair{"alt-", 3}}) {
        std::string p = prefix;
        if (w.rfind(p, 0) == 0) {
            shift_state = state;
            rest = w.substr(p.size());
            break;
        }
    }
    if (rest.size() >= 2 && rest[0] == 'f' &&
        rest.find_first_not_of("0123456789", 1) == std::string::npos) {
        int n = std::atoi(rest.c_str() + 1);
        // Comparing the text again refuses f01, which atoi reads as 1.
        if (n >= 1 && n <= 12 && std::to_string(n) == rest.substr(1)) {
            key = {FunctionScan(n, shift_state), 0};
            return true;
        }
        return false;
    }
    if (rest.size() == 1 && shift_state >= 2) {
        char c = rest[0];
        if (c >= 'a' && c <= 'z') {
            // Ctrl-letter types the control character; Alt-letter gives only the scan code.
            key = shift_state == 2
                      ? KeyStroke{kLetterScan[c - 'a'], static_cast<std::uint8_t>(c - 'a' + 1)}
                      : KeyStroke{kLetterScan[c - 'a'], 0};
            return true;
        }
        if (shift_state == 3 && c >= '0' && c <= '9') {
            // Alt-1..Alt-9 are 78h-80h, Alt-0 81h.
            key = {static_cast<std::uint8_t>(c == '0' ? 0x81 : 0x78 + c - '1'), 0};
            return true;
        }
        return false;
    }
    if (shift_state != 0) return false;
    unsigned long value = 0;
    // The number is a character code, not a key cap: 65 types A with scan code 1Eh, while 5 is
    // Ctrl-E and not the digit 5.
    if (ParseNumber(w, value) && value <= 255) {
        auto ch = static_cast<std::uint8_t>(value);
        key = {ScanCodeOf(ch), ch};
        return true;
    }
    return false;
}

// The whole text has to be the number, so 2s fails. The limit of a day also refuses infinity and
// keeps the keyboard's conversion to nanoseconds in range (8.64e13 at most).
bool ParseWaitSeconds(std::string_view number, double& seconds) {
    constexpr double kDay = 86400;
    const std::string text(number);
    char* end = nullptr;
    seconds = std::strtod(text.c_str(), &end);
    // The comparisons are false for NaN, so it is refused with the rest.
    return !text.empty() && end == text.c_str() + text.size() && seconds >= 0 && seconds <= kDay;
}

// Tries each word as wait:, text:, one of the extra words and a key name, in that order. "wait:2
// text:Hi enter" gives four steps: the wait, H, i and Enter. A bad word leaves steps untouched,
// since the new ones collect in out first.
bool ParseKeyScript(const std::string& script, std::vector<ScriptStep>& steps, std::string& error,
                    const std::vector<std::string>& extra_words) {
    std::istringstream in(script);
    std::string word;
    std::vector<ScriptStep> out;
    while (in >> word) {
        std::string lower = Lower(word);
        if (lower.rfind("wait:", 0) == 0) {
            double seconds = 0;
            if (!ParseWaitSeconds(std::string_view(word).substr(5), seconds)) {
                error = "bad wait in key script: " + word;
                return false;
            }
            ScriptStep s;
            s.kind = ScriptStep::Kind::kWait;
            s.seconds = seconds;
            out.push_back(s);
            continue;
        }
        if (lower.rfind("text:", 0) == 0) {
            // Read from word, not lower, to keep capitals. A blank ends the word, so a script
            // types one with the key name space.
            for (char c : word.substr(5)) {
                ScriptStep s;
                auto ch = static_cast<std::uint8_t>(c);
                // kind is left at ScriptStep's default, which therefore has to be the key kind.
                s.key = {ScanCodeOf(ch), ch};
                out.push_back(s);
            }
            continue;
        }
        bool extra = false;
        // Checked before the key names, so a caller's word wins over a key of the same name.
        for (const std::string& e : extra_words) {
            if (lower == Lower(e)) {
                ScriptStep s;
                s.kind = ScriptStep::Kind::kWord;
                s.word = lower;
                out.push_back(s);
                extra = true;
                break;
            }
        }
        if (extra) continue;
        ScriptStep s;
        if (!KeyFromWord(word, s.key)) {
            error = "unknown key in key script: " + word;
            return false;
        }
        out.push_back(s);
    }
    // Added behind what steps already holds.
    steps.insert(steps.end(), out.begin(), out.end());
    return true;
}

}  // namespace host
