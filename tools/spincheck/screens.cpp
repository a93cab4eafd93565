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
    // A screen this tall never scrolls; this one as wide as the longest line shows how far
    // each line runs.
    const int rows = RowsFor(bytes);
    std::size_t longest = 0, run = 0;
    for (char c : bytes) {
        run = c == '\n' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    const int columns = static_cast<int>(std::clamp<std::size_t>(longest + 1, 81, 4096));
    ScreenFacts facts;
    spintest::CallerScreen tall(rows);
    tall.Feed(bytes);
    for (int row = rows; row >= 1; --row) {
        if (RowHasContent(tall, row, 1)) {
            facts.lines = row;
            break;
        }
    }
    spintest::CallerScreen wide(rows, spintest::CallerScreen::Kind::kCp437, columns);
    wide.Feed(bytes);
    for (int row = 1; row <= rows; ++row)
        if (RowHasContent(wide, row, 81)) ++facts.wrapped;
    spintest::CallerScreen page;
    page.Feed(bytes);
    facts.scrolled = page.ScrolledRows();
    return facts;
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
    // @X codes the door takes but whose digits it does not: the code vanishes, and the
    // colour it meant is never set. Digits are 0-9 and A-F, upper case only.
    auto digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (std::size_t at = shown.find('@'); at != std::string_view::npos;
         at = shown.find('@', at + 1)) {
        if (at + 3 >= shown.size() || (shown[at + 1] != 'X' && shown[at + 1] != 'x')) continue;
        const char b = shown[at + 2], f = shown[at + 3];
        if (static_cast<unsigned char>(b) < 0x20 || static_cast<unsigned char>(f) < 0x20) continue;
        if (digit(b) && digit(f)) continue;
        const std::string code(shown.substr(at, 4));
        ++facts.dead_count;
        if (std::find(facts.dead_codes.begin(), facts.dead_codes.end(), code) ==
            facts.dead_codes.end())
            facts.dead_codes.push_back(code);
    }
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
