#include "tools/spincheck/screens.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "picker/variant.h"
#include "platform/host/pc/dosfs.h"
#include "tools/support/caller_screen.h"

namespace spincheck {

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The caller answers each prompt the door shows with a Space as soon as it shows: a Pause
// prompt goes on at it. Far more answers than any screen has prompts; the door ends
// without waiting for the rest.
std::string CallerAnsweringPrompts() {
    constexpr int kAnswers = 2000;
    std::string script;
    for (int i = 0; i < kAnswers; ++i) script += "prompt space ";
    return script;
}

// The rows of a caller's screen that hold a character or a coloured background.
bool RowHasContent(const spintest::CallerScreen& screen, int row, int from_column) {
    for (int col = from_column; col <= screen.Columns(); ++col)
        if (screen.Char(row, col) != ' ' || (screen.Attr(row, col) & 0x70) != 0) return true;
    return false;
}

}  // namespace

int Screen::Present() const {
    return static_cast<int>(std::count_if(renditions.begin(), renditions.end(),
                                          [](const Rendition& r) { return r.Exists(); }));
}

std::vector<Screen> FindScreens(const std::string& textdir, std::string_view prefix,
                                std::uint32_t count) {
    std::vector<Screen> screens;
    const platform::Text folder(textdir);
    for (std::uint32_t n = 0; n < count; ++n) {
        Screen screen;
        screen.number = static_cast<std::uint16_t>(n);
        const platform::Text base = picker::ScreenBase(folder, prefix, screen.number);
        screen.name = std::string(base.View().substr(folder.Size()));
        for (std::size_t i = 0; i < std::size(picker::kRenditions); ++i) {
            Rendition& r = screen.renditions[i];
            r.extension = picker::kRenditions[i];
            platform::Text dos = base;
            dos += r.extension;
            std::string host = host::HostPath(std::string(dos.View()));
            std::error_code ec;
            if (!host.empty() && fs::is_regular_file(host, ec)) {
                r.host_path = host;
                r.bytes = Slurp(host);
            }
        }
        screens.push_back(std::move(screen));
    }
    return screens;
}

std::vector<StrayFile> FindStrays(const std::string& folder, std::string_view prefix,
                                  std::uint32_t count) {
    std::vector<StrayFile> strays;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        const std::string name = entry.path().filename().string();
        const std::string upper = Upper(name);
        if (upper.size() < prefix.size() + 4 || upper.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string extension = upper.substr(upper.size() - 4);
        if (std::find(std::begin(picker::kRenditions), std::end(picker::kRenditions), extension) ==
            std::end(picker::kRenditions))
            continue;
        const std::string digits = upper.substr(prefix.size(), upper.size() - 4 - prefix.size());
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        const std::string plain =
            digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
        const std::string proper = std::string(prefix) + plain + extension;
        if (digits[0] == '0') {
            strays.push_back({name, plain.empty() ? "never drawn: screen 0 is " + proper
                                                  : "never drawn: the door opens " + proper});
        } else if (digits.size() > 5 || std::stoul(digits) >= count) {
            strays.push_back(
                {name, "never drawn: the door draws 0 to " + std::to_string(count - 1) + " only"});
        }
    }
    std::sort(strays.begin(), strays.end(),
              [](const StrayFile& a, const StrayFile& b) { return a.name < b.name; });
    return strays;
}

DoorRuns::DoorRuns(std::string program, std::string_view prefix, int page_length)
    : program_(std::move(program)), prefix_(prefix) {
    tree_.info.SetFlag(door::info::kLocalMode, false);
    tree_.info.SetByte(door::info::kPageLength, static_cast<std::uint8_t>(page_length));
}

std::string DoorRuns::CapturePath() const { return (tree_.root / "caller.bin").string(); }
std::string DoorRuns::LogPath() const { return (tree_.root / "door.log").string(); }

DoorRun DoorRuns::Send(const std::vector<const Rendition*>& files, bool ansi) {
    const fs::path text = tree_.root / "BBS" / "TEXT1";
    fs::remove_all(text);
    fs::create_directories(text);
    for (const Rendition* r : files) tree_.AddScreen(prefix_ + std::string(r->extension), r->bytes);
    tree_.info.SetString(door::info::kGraphicsCode, door::info::kGraphicsCodeRoom,
                         ansi ? "ANS" : "ASC");
    tree_.Write(1);
    fs::remove(CapturePath());
    fs::remove(LogPath());  // so that it holds this visit's line alone
    // Screen 0 of a set of one: the door draws it whatever the time.
    static const std::string answers = CallerAnsweringPrompts();
    spintest::RunResult run = spintest::RunDoor(
        tree_, program_, {"1", "C:\\BBS\\TEXT1\\", "1"},
        {{"PC_COM1", "file:" + CapturePath()}, {"PC_COM1_INPUT", answers}, {"PC_LOG", LogPath()}});
    if (run.exit_code != 0)
        throw std::runtime_error(program_ + " ended with exit code " +
                                 std::to_string(run.exit_code) + ": " + run.err);
    const std::string log = Slurp(LogPath());
    // A door that waited at a prompt nobody answered ends at its idle limit, the screen cut.
    if (const std::string end = LogField(log, "end"); end != "normal")
        throw std::runtime_error(program_ + " did not show the whole screen: its log says end=" +
                                 end + " why=" + LogField(log, "why"));
    return {Slurp(CapturePath()), PromptsOfLogLine(log)};
}

std::string LogField(std::string_view line, std::string_view name) {
    const std::string key = " " + std::string(name) + "=";
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos) return "";
    std::string_view value = line.substr(at + key.size());
    // A quoted value runs to its closing quote (a backslash escapes the next character).
    if (!value.empty() && value[0] == '"') {
        std::size_t end = 1;
        while (end < value.size() && value[end] != '"') end += value[end] == '\\' ? 2 : 1;
        return std::string(value.substr(0, std::min(end + 1, value.size())));
    }
    return std::string(value.substr(0, value.find_first_of(" \n")));
}

std::vector<PromptCount> PromptsOfLogLine(std::string_view line) {
    std::vector<PromptCount> prompts;
    const std::string field = LogField(line, "prompts");
    std::string_view list = field;
    while (!list.empty() && list != "-") {
        const std::string_view item = list.substr(0, list.find(','));
        list.remove_prefix(std::min(list.size(), item.size() + 1));
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string count(item.substr(colon + 1));
        prompts.push_back({std::string(item.substr(0, colon)), std::atoi(count.c_str())});
    }
    return prompts;
}

int RowsFor(std::string_view bytes) {
    return static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n') + bytes.size() / 80) + 26;
}

ScreenFacts MeasureScreen(std::string_view bytes) {
    // A screen this tall never scrolls.
    const int rows = RowsFor(bytes);
    ScreenFacts facts;
    spintest::CallerScreen tall(rows);
    // A byte at a time: a line wraps where writing one character takes the cursor from
    // column 80 (the wrap held) to column 2 of the next row. A cursor move past column 80
    // stops there, so it wraps nothing. A line that wraps twice is one line; any other
    // move of the cursor than one column on starts another.
    int continued_row = 0;  // the row the line's last wrap went on to, while it goes on
    for (char c : bytes) {
        const int row = tall.CursorRow(), column = tall.CursorColumn();
        tall.Feed(std::string_view(&c, 1));
        const int now_row = tall.CursorRow(), now_column = tall.CursorColumn();
        if (column == 80 && now_column == 2 && now_row == row + 1) {
            if (row != continued_row) ++facts.wrapped;
            continued_row = now_row;
        } else if (now_row != row || (now_column != column && now_column != column + 1)) {
            continued_row = 0;
        }
    }
    for (int row = rows; row >= 1; --row) {
        if (RowHasContent(tall, row, 1)) {
            facts.lines = row;
            break;
        }
    }
    facts.rows = std::max(facts.lines, tall.CursorRow());
    for (int row = 1; row <= facts.lines; ++row) {
        for (int col = 1; col <= tall.Columns(); ++col) {
            const std::uint8_t attr = tall.Attr(row, col);
            const char ch = tall.Char(row, col);
            if ((attr & 0x80) && ch != ' ' && ch != '\xff') ++facts.blinking;
        }
    }
    spintest::CallerScreen page;
    page.Feed(bytes);
    facts.scrolled = page.ScrolledRows();
    // The sequences before the first character: colours and line ends are passed over.
    for (std::size_t at = 0; at < bytes.size();) {
        if (bytes[at] == '\r' || bytes[at] == '\n') {
            ++at;
            continue;
        }
        if (bytes.substr(at, 2) != "\x1b[") break;
        std::size_t end = at + 2;
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x40) ++end;
        if (end >= bytes.size()) break;
        const char final_byte = bytes[end];
        if (final_byte == 'J' && bytes.substr(at + 2, end - at - 2) == "2")
            facts.start = ScreenFacts::Start::kClear;
        if (final_byte == 'H' || final_byte == 'f') facts.start = ScreenFacts::Start::kPosition;
        if (final_byte != 'm') break;
        at = end + 1;
    }
    return facts;
}

void CodeForms::Add(std::string form) {
    ++count;
    if (std::find(forms.begin(), forms.end(), form) == forms.end())
        forms.push_back(std::move(form));
}

FileFacts MeasureFile(std::string_view bytes) {
    FileFacts facts;
    // SAUCE: the last 128 bytes, "SAUCE00", with the flags at 105 (bit 0: iCE colours).
    if (bytes.size() >= 128) {
        const std::string_view sauce = bytes.substr(bytes.size() - 128);
        if (sauce.substr(0, 7) == "SAUCE00") facts.ice_colours = (sauce[105] & 1) != 0;
    }
    const std::string_view shown = bytes.substr(0, bytes.find('\x1a'));
    facts.utf8_bom = shown.substr(0, 3) == "\xef\xbb\xbf";
    // UTF-8 when every byte from 80h belongs to a well-formed sequence: CP437 art, whose
    // high bytes follow each other freely, breaks that rule somewhere.
    int sequences = 0;
    bool well_formed = true;
    for (std::size_t i = 0; i < shown.size() && well_formed;) {
        const auto b = static_cast<unsigned char>(shown[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t more = b >= 0xC2 && b <= 0xDF   ? 1
                                 : b >= 0xE0 && b <= 0xEF ? 2
                                 : b >= 0xF0 && b <= 0xF4 ? 3
                                                          : 0;
        well_formed = more > 0 && i + more < shown.size();
        for (std::size_t k = 1; well_formed && k <= more; ++k)
            well_formed = (static_cast<unsigned char>(shown[i + k]) & 0xC0) == 0x80;
        ++sequences;
        i += more + 1;
    }
    facts.utf8_sequences = well_formed ? sequences : 0;
    // The colour codes as the door's walk meets them (WriteColor over the file's lines): a
    // byte below 20h ends a code or a token; an ESC's sequence is the local screen's (its
    // bytes from 20h to 7Eh, to a final byte from 40h on).
    auto digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    enum class Step { kText, kAt, kBack, kFore, kToken } step = Step::kText;
    enum class Escape { kNone, kEscape, kSequence } escape = Escape::kNone;
    std::string token;
    char back = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const char c = shown[i];
        const auto b = static_cast<unsigned char>(c);
        if (escape != Escape::kNone) {
            if (b >= 0x20 && b <= 0x7E) {
                if (escape == Escape::kEscape && c != '[')
                    escape = Escape::kNone;
                else if (escape == Escape::kEscape)
                    escape = Escape::kSequence;
                else if (b >= 0x40)
                    escape = Escape::kNone;
                continue;
            }
            escape = Escape::kNone;
        }
        const bool control = b < 0x20;
        switch (step) {
            case Step::kAt:
                if (c == 'X' || c == 'x') {
                    step = Step::kBack;
                    continue;
                }
                token = "@";
                step = Step::kToken;
                break;
            case Step::kBack:
                step = Step::kText;
                if (!control) {
                    back = c;
                    step = Step::kFore;
                    continue;
                }
                facts.cut_codes.Add("@X");
                break;
            case Step::kFore:
                step = Step::kText;
                if (!control) {
                    if (!digit(back) || !digit(c))
                        facts.dead_codes.Add(std::string("@X") + back + c);
                    continue;
                }
                facts.cut_codes.Add(std::string("@X") + back);
                break;
            default:
                break;
        }
        if (step == Step::kToken) {
            if (!control) {
                token += c;
                if (c == ' ') step = Step::kText;
                if (c == '@') {
                    // The "@" that closes the token is not the start of a code after it.
                    if (i + 1 < shown.size() && (shown[i + 1] == 'X' || shown[i + 1] == 'x'))
                        facts.eaten_codes.Add(token + std::string(shown.substr(i + 1, 3)));
                    step = Step::kText;
                }
                continue;
            }
            step = Step::kText;
        }
        if (c == '@') step = Step::kAt;
        if (c == '\x1b') escape = Escape::kEscape;
    }
    if (step == Step::kBack) facts.cut_codes.Add("@X");
    if (step == Step::kFore) facts.cut_codes.Add(std::string("@X") + back);
    return facts;
}

PlainFacts MeasurePlain(std::string_view bytes) {
    PlainFacts facts;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0x1B) {
            ++facts.escapes;
        } else if (b >= 0x80) {
            ++facts.graphics;
        } else if (b < 0x20 && b != '\r' && b != '\n' && b != '\t' && b != '\b') {
            ++facts.controls;
        } else if (b == '@') {
            // A colour code never reaches the caller; an @ that does is a token the door
            // showed as text: quote it up to the next blank or @, as the caller sees it.
            std::size_t end = i + 1;
            while (end < bytes.size() && end - i < 24 && bytes[end] != ' ' && bytes[end] != '@' &&
                   static_cast<unsigned char>(bytes[end]) >= 0x20)
                ++end;
            if (end < bytes.size() && bytes[end] == '@') ++end;
            std::string token(bytes.substr(i, end - i));
            ++facts.token_count;
            if (std::find(facts.tokens.begin(), facts.tokens.end(), token) == facts.tokens.end())
                facts.tokens.push_back(token);
            i = end - 1;
        }
    }
    return facts;
}

}  // namespace spincheck
