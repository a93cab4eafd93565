// The key-script language, shared by PC_KEYS (keyboard.cpp) and the scripted caller of a
// file: line (lines/scripted.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct KeyStroke {
    std::uint8_t scan = 0;
    std::uint8_t character = 0;
};

// One word of a script: a wait in machine seconds, a key, or one of the caller's extra
// words (such as "hangup") passed through as written.
struct ScriptStep {
    enum class Kind { kWait, kKey, kWord } kind = Kind::kKey;
    double seconds = 0;
    KeyStroke key;
    std::string word;
};

// Words: wait:N (seconds, fractions allowed), text:abc (one key per character), key names
// (f1-f12, shift-/ctrl-/alt-f1.., alt-a..alt-z, alt-0..alt-9, ctrl-a..ctrl-z, pgup, pgdn,
// up, down, left, right, home, end, ins, del, enter, esc, space, backspace, tab), and
// bytes by number (27, 0x1b). Names are not case-sensitive.
bool ParseKeyScript(const std::string& script, std::vector<ScriptStep>& steps, std::string& error,
                    const std::vector<std::string>& extra_words = {});
// The number of a wait:N word in machine seconds: a finite figure from 0 to a day (86400),
// fractions allowed; false for anything else. A longer wait is no test's need, and the
// machine's clock could not hold the sum of a few of them.
bool ParseWaitSeconds(std::string_view number, double& seconds);
// One key name or byte number; false when the word names no key.
bool KeyFromWord(std::string_view word, KeyStroke& key);
// The scan code of the key that types this character on a US keyboard (0 when none).
std::uint8_t ScanCodeOf(std::uint8_t character);

}  // namespace host
