// Drop files: the plain-text caller descriptions that BBSes hand a door. The door reads
// the lines its table (kDropFormats in door/dropfile.h) names, checks the ones it cannot do
// without, and gives everything else the value a sysop would expect.
//
// The DOS programs must fit in 64 KiB, so the reader is kept small: the lines come
// through the runtime's text-file line reading, the fields go straight into the records,
// and the messages are built in one text.
#include "door/dropfile.h"

#include <array>
#include <utility>

#include "door/records.h"
#include "door/startup.h"
#include "door/state.h"
#include "door/util.h"
#include "platform/dos.h"
#include "platform/runtime.h"

namespace door {

namespace {

bool g_from_drop_file = false;
bool g_read_failed = false;

// Defaults of the BBS configuration a drop file does not carry.
constexpr std::uint8_t kStatusFore = 15, kStatusBack = 1, kStatusPageFore = 14;
constexpr std::string_view kHere = ".";          // capture file in the door's current folder
constexpr std::uint8_t kDefaultPageLength = 23;  // a 24-line terminal, one line for the More prompt

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperChar(a[i]) != UpperChar(b[i])) return false;
    return true;
}

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The decimal digits at the start of s as a number (0 without any), saturating far beyond
// anything a drop file means; returns how many digits there are.
std::size_t Digits(std::string_view s, std::int32_t& value) {
    std::size_t n = 0;
    std::int32_t v = 0;
    for (; n < s.size() && IsDigit(s[n]); ++n)
        if (v < 100000000) v = v * 10 + (s[n] - '0');
    value = v;
    return n;
}

// A whole decimal number with an optional minus sign, already trimmed; value is left
// alone when s is none.
bool Number(std::string_view s, std::int32_t& value) {
    bool minus = !s.empty() && s.front() == '-';
    if (minus) s.remove_prefix(1);
    std::int32_t v = 0;
    if (s.empty() || Digits(s, v) != s.size()) return false;
    value = minus ? -v : v;
    return true;
}

std::uint8_t ToByte(std::int32_t v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

std::int32_t MinutesToSeconds(std::int32_t minutes) {
    constexpr std::int32_t kLimit = 0x7FFFFFFF / 60;
    if (minutes > kLimit) minutes = kLimit;
    if (minutes < -kLimit) minutes = -kLimit;
    return minutes * 60;
}

// "COM2", "COM2:" or "com0:" (already trimmed) -> 2 or 0; -1 for anything else.
std::int32_t ComName(std::string_view s) {
    if (!s.empty() && s.back() == ':') s.remove_suffix(1);
    if (s.size() < 4 || !EqualNoCase({s.data(), 3}, "COM") || s[3] == '-') return -1;
    std::int32_t n = 0;
    if (!Number(Trim({s.data() + 3, s.size() - 3}), n) || n < 0) return -1;
    return n;
}

constexpr bool IsLetterOrDigit(char c) {
    const char u = UpperChar(c);
    return IsDigit(u) || (u >= 'A' && u <= 'Z');
}

// A file name against a table name, in any case. The 'n' of DORINFOn.DEF stands for the
// node as a digit or letter, or two or three on hosts that allow longer names, or none:
// some BBSes write DORINFO.DEF for every node. What follows an 'n' in a table name is no
// letter or digit, so the node is all the letters and digits there.
bool NameIs(std::string_view name, const char* pattern) {
    constexpr int kNodeMost = 3;
    std::size_t at = 0;
    for (; *pattern != '\0'; ++pattern) {
        if (*pattern == 'n') {
            for (int n = 0; n < kNodeMost && at < name.size() && IsLetterOrDigit(name[at]); ++n)
                ++at;
        } else if (at == name.size() || UpperChar(name[at++]) != *pattern) {
            return false;
        }
    }
    return at == name.size();
}

// The message of every drop-file failure, after "■ Drop file ": \1 stands for the file's
// path (the door's fourth argument), \2 for the next of the numbers, \3 for the word.
struct Message {
    platform::Text text;
    std::int32_t numbers[2];
    const char* word;
    int next = 0;

    void Put(const char* format) {
        for (; *format != '\0'; ++format) {
            switch (*format) {
                case '\1':
                    text += platform::ParamStr(4);
                    break;
                case '\2':
                    text += LongToText(numbers[next++]);
                    break;
                case '\3':
                    Put(word);
                    break;
                default:
                    text += *format;
                    break;
            }
        }
    }
};

[[noreturn]] void DropFatal(const char* format, std::int32_t a = 0, const char* word = "",
                            std::int32_t b = 0) {
    Message m{{}, {a, b}, word};
    m.Put("\xFE Drop file ");
    m.Put(format);
    DoorFatal(m.text);
}

// What the reader and NameIs rely on: the lines in the file's order, what the door needs
// no further than the lines it reads, and names in upper case with a node 'n' that no
// letter or digit follows.
constexpr bool ReadableLayout(const DropLayout& layout) {
    if (layout.shape != DropShape::kLines || layout.count == 0) return false;
    for (const char* c = layout.name; *c != '\0'; ++c)
        if (*c == 'n' ? IsLetterOrDigit(c[1]) : *c != UpperChar(*c)) return false;
    std::uint16_t last = 0;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const DropField& f = layout.fields[i];
        if (f.at <= last || f.size != 0) return false;
        last = f.at;
    }
    return layout.needed <= last && last <= 0xFF;  // the reader's form counts lines in a byte
}

constexpr bool ReadableTable() {
    std::size_t i = 0;
    for (const DropLayout& layout : kDropFormats)
        if (static_cast<std::size_t>(layout.format) != ++i || !ReadableLayout(layout)) return false;
    return i == static_cast<std::size_t>(DropFormat::kDorInfo);
}
static_assert(ReadableTable(),
              "kDropFormats: one layout for each format, in the enum's order, of text lines in "
              "the file's order (a binary record needs a reader of its own)");

// The reader's form of a layout, made from the table at compile time: what each line fills,
// from line 1 to the last field's, one byte a line. The DOS programs keep only this form
// (43 bytes for the three formats, where the table's fields take four bytes each).
constexpr auto kSkipLine = static_cast<DropFill>(0xFF);

struct LineLayout {
    const DropFill* lines;
    const char* name;
    std::uint8_t count;   // of lines read
    std::uint8_t needed;  // the lines the door cannot do without
};

template <std::size_t I>
constexpr auto ByLine() {
    constexpr const DropLayout& layout = kDropFormats[I];
    std::array<DropFill, layout.fields[layout.count - 1].at> lines{};
    lines.fill(kSkipLine);
    for (std::size_t i = 0; i < layout.count; ++i)
        lines[layout.fields[i].at - 1] = layout.fields[i].fills;
    return lines;
}
template <std::size_t I>
constexpr auto kByLine = ByLine<I>();

template <std::size_t... I>
constexpr std::array<LineLayout, sizeof...(I)> LineLayouts(std::index_sequence<I...>) {
    return {LineLayout{kByLine<I>.data(), kDropFormats[I].name,
                       static_cast<std::uint8_t>(kByLine<I>.size()),
                       static_cast<std::uint8_t>(kDropFormats[I].needed)}...};
}
// In the order of the table, which is DropFormat's from kDoor32 on.
constexpr auto kLineLayouts =
    LineLayouts(std::make_index_sequence<sizeof(kDropFormats) / sizeof(kDropFormats[0])>());

// The text file's reading slot: a failed read ends the file, and the door says so once
// the lines before it are read.
std::uint16_t ReadOrStop(platform::TextFile& file) {
    file.buf_end = 0;
    if (platform::DosRead(file.handle, file.buf, file.buf_size, file.buf_end) != platform::kDosOk) {
        g_read_failed = true;
        file.buf_end = 0;
    }
    return platform::kDosOk;
}

// Reads a drop file's lines and keeps the caller's values that are not strings, with
// their defaults; the strings go straight into DoorInfo. The values come first, close to
// the object's start, where the 16-bit code reaches them with the shortest offsets.
struct Reader {
    int line = 0;
    std::int32_t type = 0;
    bool seconds_given = false;
    bool local = true;
    bool ansi = false;
    std::uint8_t com = 0;
    std::int32_t baud = 0;
    std::int32_t security = 0;
    std::int32_t seconds = 0;
    std::int32_t page_length = kDefaultPageLength;
    platform::Text text;
    platform::TextFile file;

    [[noreturn]] void Bad(const char* why) const {
        DropFatal("not understood: \1\r\n\xFE Line \2: \3", line, why);
    }

    void SetCom(std::int32_t n) {
        if (n > 8) Bad("the door drives COM1 to COM8 (COM0 is a local call)");
        local = n == 0;
        com = static_cast<std::uint8_t>(n);
    }

    void Take(DropFill fill, std::string_view v) {
        std::int32_t n = 0;
        const bool number = Number(v, n);
        using enum DropFill;
        switch (fill) {  // kSkipLine: none of these
            case kCommType:
                if (!number || n < 0 || n > 2)
                    Bad("the comm type is not 0 (local), 1 (COM port) or 2 (telnet)");
                type = n;
                break;
            // A telnet caller's socket is the machine's business: it puts the connection
            // on COM1, the port the door then drives.
            case kCommPort:
                if (type != 0) SetCom(type == kCommTelnet ? 1 : number && n > 0 ? n : 9);
                break;
            case kBaud:
                baud = n;
                break;
            case kLockedBaud:
                if (n > 0) baud = n;
                break;
            case kLeadingBaud:
                Digits(v, baud);
                break;
            case kComName:
                n = ComName(v);
                if (n < 0) Bad("the COM port is not COM0 (local) to COM8");
                SetCom(n);
                break;
            case kName:
                DoorInfo.SetString(info::kUserName, info::kUserNameRoom, v);
                break;
            case kLastName:
                if (!v.empty()) {
                    AppendName(' ');
                    for (char c : v) AppendName(c);
                }
                break;
            case kInfo:
                DoorInfo.SetString(info::kUserInfo, info::kUserInfoRoom, v);
                break;
            case kSecurity:
                security = n;
                break;
            case kSeconds:
                seconds_given = number;
                if (number) seconds = n;
                break;
            case kMinutesUnlessSeconds:
                if (seconds_given) break;
                [[fallthrough]];
            case kMinutes:
                if (!number) Bad("the minutes left are no number");
                seconds = MinutesToSeconds(n);
                break;
            case kEmulation:
                if (!number || n < 0) Bad("the emulation is not 0 (plain text) or 1 (ANSI)");
                ansi = n > 0;
                break;
            case kGraphicsGR:
                ansi = EqualNoCase(v, "GR");
                break;
            case kGraphicsNumber:
                ansi = n > 0;
                break;
            case kPageLength:
                if (n > 0) page_length = n;
                break;
        }
    }

    // The name field is cut to its room, as a name set whole would be.
    static void AppendName(char c) {
        std::uint8_t& len = DoorInfo.bytes[info::kUserName];
        if (len < info::kUserNameRoom - 1)
            DoorInfo.bytes[info::kUserName + 1 + len++] = static_cast<std::uint8_t>(c);
    }

    // Lines end at CR LF, LF or CR and a Ctrl-Z ends the file: the runtime's line reading,
    // over a handle opened here so that a file that cannot be opened or read gets the
    // door's own message. Only the lines the format uses are read, and a line longer than
    // 255 characters, far past any field, is refused: whatever the file holds, the reading
    // is bounded. A file long enough fills the records.
    [[gnu::noinline]] void Read(const platform::Text& path, const LineLayout& layout) {
        platform::AssignText(file, path);
        if (platform::DosOpen(file.name, platform::kOpenRead | platform::kShareDenyNone,
                              file.handle) != platform::kDosOk)
            DropFatal("cannot be opened: \1");
        file.mode = platform::TextMode::kInput;
        file.in_out = ReadOrStop;

        DoorInfo.bytes.fill(0);
        while (line < layout.count && !platform::EofText(file)) {
            ++line;
            if (!platform::ReadLinePiece(file, text)) Bad("longer than any line of the format");
            Take(layout.lines[line - 1], Trim(text));
        }
        platform::DosClose(file.handle);
        if (g_read_failed) DropFatal("cannot be read: \1");
        if (line < layout.needed)
            DropFatal(
                "too short: \1\r\n\xFE It ends after line \2; the door reads a \3 up to line \2",
                line, layout.name, layout.needed);
        Store();
    }

    void Store() const {
        BbsConfig.bytes.fill(0);
        BbsConfig.Set<cfg::kDoorFileDir, cfg::kDoorFileDirRoom>(kHere);
        BbsConfig.Set<cfg::kCaptureDir, cfg::kCaptureDirRoom>(kHere);
        BbsConfig.Set<cfg::kComPort>(com);
        BbsConfig.Set<cfg::kStatusFore>(kStatusFore);
        BbsConfig.Set<cfg::kStatusBack>(kStatusBack);
        BbsConfig.Set<cfg::kStatusPageFore>(kStatusPageFore);

        DoorInfo.SetByte(info::kPageLength, ToByte(page_length));
        DoorInfo.SetByte(info::kSecurityLevel, ToByte(security));
        DoorInfo.SetSecondsAllowed(seconds);
        DoorInfo.SetFlag(info::kStatusLineOn, true);
        DoorInfo.SetString(info::kGraphicsCode, info::kGraphicsCodeRoom, ansi ? "ANS" : "ASC");
        DoorInfo.SetFlag(info::kLocalMode, local);
        DoorInfo.SetInt32(info::kBaudRate, local ? 0 : baud);
    }
};

}  // namespace

DropFormat DropFormatOf(std::string_view path) {
    std::string_view name = path;
    for (std::size_t i = path.size(); i > 0; --i) {
        char c = path[i - 1];
        if (c == '\\' || c == '/' || c == ':') {
            name.remove_prefix(i);
            break;
        }
    }
    for (std::size_t i = 0; i < kLineLayouts.size(); ++i)
        if (NameIs(name, kLineLayouts[i].name)) return static_cast<DropFormat>(i + 1);
    return DropFormat::kNone;
}

bool ReadDropFile() {
    if (platform::ParamCount() < 4) return false;
    // A path too long for DOS is not cut (that would name another file): FileExists
    // refuses it and the door says the drop file is not there.
    const platform::Text path = platform::ParamStr(4);
    const DropFormat format = DropFormatOf(path);
    if (format == DropFormat::kNone) return false;
    const LineLayout& layout = kLineLayouts[static_cast<std::size_t>(format) - 1];

    if (!FileExists(path)) DropFatal("not found: \1");
    Reader reader;
    reader.Read(path, layout);
    g_from_drop_file = true;
    return true;
}

bool CallerFromDropFile() { return g_from_drop_file; }

}  // namespace door
