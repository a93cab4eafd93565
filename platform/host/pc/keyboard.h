// The BIOS keyboard buffer of (scan code, character) pairs behind int 16h, filled by the
// PC_KEYS script or by the sysop's terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The BIOS buffer holds 15 keys, as on a PC.
constexpr std::size_t kKeyBufferRoom = 15;

// A key typed on the sysop's terminal. The terminal hands over a paste or a fast typist's
// keys all at once: what does not fit in the buffer is held and goes in, in order, as the
// program reads keys and makes room.
void PushKey(std::uint8_t scan, std::uint8_t character);
bool KeyWaiting();
// Parses a key script ("wait:2 f1 text:hello enter esc alt-x"); false with a message in
// error when a word is unknown. The keys go into the buffer as machine time reaches
// them; a key that finds the buffer full waits there until the program reads one.
bool QueueKeyScript(const std::string& script, std::string& error);

// ---- the script language, shared with the scripted caller of a file: line -------------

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
