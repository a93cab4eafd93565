// Drop files: the caller descriptions that BBSes hand a door, text lines or a binary
// record. The door reads the lines or bytes its table (kDropFormats in door/dropfile.h)
// names, checks the ones it cannot do without, and gives everything else the value a
// sysop would expect.
//
// The DOS programs must fit in 64 KiB, so the reader is kept small: it works from the
// table's fields as they are, the lines come through the runtime's text-file line
// reading, a record's fields are read at their offsets, the values go straight into the
// records, and the messages are built in one text.
#include "door/dropfile.h"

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

// The file being read, which the messages name: the door's fourth argument, or the file
// its BBS writes beside it.
const platform::Text* g_path = nullptr;

// The message of every drop-file failure, after "■ Drop file ": \1 stands for the path of
// the file being read, \2 for the next of the numbers, \3 for the word.
struct Message {
    platform::Text text;
    std::int32_t numbers[2];
    const char* word;
    int next = 0;

    void Put(const char* format) {
        for (; *format != '\0'; ++format) {
            switch (*format) {
                case '\1':
                    text += *g_path;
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

constexpr bool IsTextFill(DropFill fill) {
    return fill == DropFill::kName || fill == DropFill::kInfo;
}

// What the reader and NameIs rely on: a text format's fields in the order of their lines,
// with the lines the door needs no further than the last one it reads; a record's fields
// in runs after the size of their version, each inside that size (a string with its
// length byte, a number of one or two bytes), and a text format beside the record; names
// in upper case with a node 'n' that no letter or digit follows.
constexpr bool ReadableLayout(const DropLayout& layout) {
    if (layout.count == 0) return false;
    for (const char* c = layout.name; *c != '\0'; ++c)
        if (*c == 'n' ? IsLetterOrDigit(c[1]) : *c != UpperChar(*c)) return false;
    std::uint32_t end = 0, size = 0;  // past the last field; the version's size
    for (std::size_t i = 0; i < layout.count; ++i) {
        const DropField& f = layout.fields[i];
        if (layout.shape == DropShape::kLines) {
            if (f.size != 0 || f.at <= end || f.fills == DropFill::kRecordSize) return false;
            end = f.at;
        } else if (f.fills == DropFill::kRecordSize) {
            if (f.at <= size) return false;  // versions in the order of their sizes
            size = f.at;
            end = 0;
        } else {
            const bool text = IsTextFill(f.fills);
            if (size == 0 || f.at < end || f.size < (text ? 2 : 1) || (!text && f.size > 2) ||
                f.at + f.size > size)
                return false;
            end = f.at + f.size;
        }
    }
    if (layout.shape == DropShape::kLines) return layout.needed <= end;
    // A record comes with a text file beside it (a null one fails the assertion below).
    return end > 0 && layout.beside->shape == DropShape::kLines && ReadableLayout(*layout.beside);
}

constexpr bool ReadableTable() {
    std::size_t i = 0;
    for (const DropLayout& layout : kDropFormats)
        if (static_cast<std::size_t>(layout.format) != ++i || !ReadableLayout(layout)) return false;
    return i == static_cast<std::size_t>(DropFormat::kExitInfo);
}
static_assert(ReadableTable(),
              "kDropFormats: one layout for each format, in the enum's order, with its fields in "
              "the file's order and inside it");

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

// A whole number, already trimmed, with an optional fraction after a point that is
// dropped ("2225.78"); value is left alone when s is none.
bool WholePart(std::string_view s, std::int32_t& value) {
    std::int32_t v = 0, fraction = 0;
    const std::size_t n = Digits(s, v);
    if (n == 0) return false;
    if (n < s.size()) {
        if (s[n] != '.') return false;
        s.remove_prefix(n + 1);
        if (Digits(s, fraction) != s.size()) return false;
    }
    value = v;
    return true;
}

// A speed code (0 2400, 1 300, 2 1200, 3 9600, 4 19200 bit/s), in hundreds.
constexpr std::uint8_t kSpeedCodes[] = {24, 3, 12, 96, 192};
// The words that mean ANSI, in the order of kGraphicsGR, kGraphicsColor and kGraphicsTrue.
constexpr std::string_view kAnsiWords[] = {"GR", "COLOR", "TRUE"};
static_assert(static_cast<int>(DropFill::kGraphicsTrue) ==
                  static_cast<int>(DropFill::kGraphicsGR) + 2 &&
              static_cast<int>(DropFill::kGraphicsColor) ==
                  static_cast<int>(DropFill::kGraphicsGR) + 1);

// The character a BBS numbers a node's files with: 1 to 9, 0 for node 10, A to Z for
// nodes 11 to 36; 1 beyond.
char NodeLetter(std::uint8_t node) {
    if (node <= 9) return static_cast<char>('0' + node);
    if (node == 10) return '0';
    if (node <= 36) return static_cast<char>('A' + node - 11);
    return '1';
}

// Reads a drop file's fields and keeps the caller's values that are not strings, with
// their defaults; the strings go straight into DoorInfo. The values come first, close to
// the object's start, where the 16-bit code reaches them with the shortest offsets.
struct Reader {
    int line = 0;
    std::int32_t type = 0;
    bool seconds_given = false;
    bool said_local = false;  // the file says the call is local, whatever port it names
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
        if (said_local) n = 0;
        if (n > 8) Bad("the door drives COM1 to COM8 (COM0 is a local call)");
        local = n == 0;
        com = static_cast<std::uint8_t>(n);
    }

    // A field's value: its text, and the number it is when `number`.
    void Take(DropFill fill, std::string_view v, bool number, std::int32_t n) {
        using enum DropFill;
        switch (fill) {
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
            // The port of a call the file says is local is not the door's business.
            case kComNumber:
                if (!said_local && (!number || n < 0)) Bad("the COM port is not 0 (local) to 8");
                SetCom(n);
                break;
            case kBaudOrLocal:
                if (!number) Bad("the speed is no number (0 is a local call)");
                said_local = n == 0;
                [[fallthrough]];
            case kBaud:
                baud = n;
                break;
            case kBaudCode:
                baud = number && n >= 0 && n < 5 ? kSpeedCodes[n] * 100 : 0;
                break;
            case kLockedBaud:
                if (n > 0) baud = n;
                break;
            case kLeadingBaud:
                Digits(v, baud);
                break;
            case kComName:
                n = said_local ? 0 : ComName(v);
                if (n < 0) Bad("the COM port is not COM0 (local) to COM8");
                SetCom(n);
                break;
            case kRemoteFlag:
                if (!number || n < 0 || n > 1)
                    Bad("the remote flag is not 1 (remote) or 0 (local)");
                said_local = n == 0;
                break;
            case kLocalWord:
                said_local = EqualNoCase(v, "LOCAL");
                if (!said_local && !EqualNoCase(v, "REMOTE"))
                    Bad("the call is not LOCAL or REMOTE");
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
            case kSecondsLeft:
                if (!WholePart(v, seconds)) Bad("the seconds left are no number");
                break;
            case kEmulation:
                if (!number || n < 0) Bad("the emulation is not 0 (plain text) or 1 (ANSI)");
                ansi = n > 0;
                break;
            case kGraphicsGR:
            case kGraphicsColor:
            case kGraphicsTrue:
                ansi = EqualNoCase(
                    v, kAnsiWords[static_cast<int>(fill) - static_cast<int>(kGraphicsGR)]);
                break;
            case kGraphicsNumber:
                ansi = n > 0;
                break;
            case kAnsiBit:
                ansi = (n & 8) != 0;
                break;
            case kPageLength:
                if (n > 0) page_length = n;
                break;
            case kRecordSize:
                break;
        }
    }

    // The name field is cut to its room, as a name set whole would be.
    static void AppendName(char c) {
        std::uint8_t& len = DoorInfo.bytes[info::kUserName];
        if (len < info::kUserNameRoom - 1)
            DoorInfo.bytes[info::kUserName + 1 + len++] = static_cast<std::uint8_t>(c);
    }

    // Opens the file to read over a handle of its own, so that a file that cannot be
    // opened gets the door's own message.
    void Open(const platform::Text& path) {
        g_path = &path;
        g_read_failed = false;
        platform::AssignText(file, path);
        file.line_ends = platform::LineEnds::kUndecided;
        if (platform::DosOpen(file.name, platform::kOpenRead | platform::kShareDenyNone,
                              file.handle) != platform::kDosOk)
            DropFatal("cannot be opened: \1");
    }

    void Close() const {
        platform::DosClose(file.handle);
        if (g_read_failed) DropFatal("cannot be read: \1");
    }

    // Lines end at CR LF, LF or CR and a Ctrl-Z ends the file: the runtime's line reading.
    // Only the lines the format uses are read, and a line longer than 255 characters, far
    // past any field, is refused: whatever the file holds, the reading is bounded. A file
    // long enough fills the records.
    void ReadLines(const DropLayout& layout) {
        file.mode = platform::TextMode::kInput;
        file.in_out = ReadOrStop;
        line = 0;
        const DropField* field = layout.fields;
        const DropField* const end = field + layout.count;
        while (field != end && !platform::EofText(file)) {
            ++line;
            if (!platform::ReadLinePiece(file, text)) Bad("longer than any line of the format");
            if (line != field->at) continue;
            const std::string_view v = Trim(text);
            std::int32_t n = 0;
            const bool number = Number(v, n);
            Take((field++)->fills, v, number, n);
        }
        Close();
        if (line < layout.needed)
            DropFatal(
                "too short: \1\r\n\xFE It ends after line \2; the door reads a \3 up to line \2",
                line, layout.name, layout.needed);
    }

    // Reads `count` bytes at `at` into text; false when the file does not give them.
    bool ReadAt(std::uint16_t at, std::uint8_t count) {
        std::uint32_t position = 0;
        std::uint16_t done = 0;
        g_read_failed = platform::DosSeek(file.handle, at, platform::SeekFrom::kStart, position) !=
                            platform::kDosOk ||
                        platform::DosRead(file.handle, text.ch, count, done) != platform::kDosOk ||
                        done != count;
        return !g_read_failed;
    }

    // A record is read field by field, at their offsets, once its size has told which
    // version of the record it is.
    void ReadRecord(const DropLayout& layout) {
        std::uint32_t size = 0;
        g_read_failed =
            platform::DosSeek(file.handle, 0, platform::SeekFrom::kEnd, size) != platform::kDosOk;
        const DropField* f = layout.fields;
        const DropField* const end = f + layout.count;
        while (f != end && (f->fills != DropFill::kRecordSize || f->at != size)) ++f;
        if (f == end && !g_read_failed) {
            Close();
            DropFatal("not understood: \1\r\n\xFE It is \2 bytes long, which no \3 is",
                      static_cast<std::int32_t>(size), layout.name);
        }
        while (!g_read_failed && ++f != end && f->fills != DropFill::kRecordSize) {
            if (!ReadAt(f->at, f->size)) break;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.ch);
            const std::uint16_t n = bytes[0];
            if (IsTextFill(f->fills))  // a length byte, then the characters
                Take(f->fills, Trim({text.ch + 1, n < f->size ? n : f->size - 1u}), false, 0);
            else  // a byte, or a little-endian word
                Take(f->fills, {}, true, f->size > 1 ? n | bytes[1] << 8 : n);
        }
        Close();
    }

    [[gnu::noinline]] void Read(const platform::Text& path, const DropLayout& layout) {
        Open(path);
        if (layout.shape == DropShape::kLines)
            ReadLines(layout);
        else
            ReadRecord(layout);
    }

    // The text file beside a record, which holds what the record lacks: the node's own
    // (the BBS's name for it with the node's letter for its 'n'), or else the first
    // node's, which some BBSes write for every node.
    void ReadBeside(const platform::Text& path, const DropLayout& beside) {
        const char nodes[] = {NodeLetter(NodeNumber), '1'};
        platform::Text other;
        for (char node : nodes) {
            other = path;
            while (!other.Empty() && other.Last() != '\\' && other.Last() != '/' &&
                   other.Last() != ':')
                --other.len;
            for (const char* c = beside.name; *c != '\0'; ++c) other += *c == 'n' ? node : *c;
            if (FileExists(other)) return Read(other, beside);
        }
        DropFatal("not understood: \1\r\n\xFE There is no \3 beside it", 0, beside.name);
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
    for (const DropLayout& layout : kDropFormats)
        if (NameIs(name, layout.name)) return layout.format;
    return DropFormat::kNone;
}

bool ReadDropFile() {
    if (platform::ParamCount() < 4) return false;
    // A path too long for DOS is not cut (that would name another file): FileExists
    // refuses it and the door says the drop file is not there.
    const platform::Text path = platform::ParamStr(4);
    const DropFormat format = DropFormatOf(path);
    if (format == DropFormat::kNone) return false;
    const DropLayout& layout = LayoutOf(format);

    g_path = &path;
    if (!FileExists(path)) DropFatal("not found: \1");
    Reader reader;
    DoorInfo.bytes.fill(0);
    reader.Read(path, layout);
    if (layout.beside) reader.ReadBeside(path, *layout.beside);
    reader.Store();
    g_from_drop_file = true;
    return true;
}

bool CallerFromDropFile() { return g_from_drop_file; }

}  // namespace door
