// The caller from a standard drop file named by the door's fourth argument, in place of the
// BBS's own two records. The formats the door reads are one table, kDropFormats: each
// format's file name, its shape and which of its lines (or bytes) fill what. The reader,
// DropFormatOf and the host program's checks and messages all work from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace door {

enum class DropFormat : std::uint8_t { kNone, kDoor32, kDoorSys, kDorInfo };

// How a format's file is laid out.
enum class DropShape : std::uint8_t {
    kLines,   // text lines (CR LF, LF or CR); a field is a line, numbered from 1
    kRecord,  // a binary record; a field is a run of bytes at an offset
};

// What a field fills, and how its text is taken.
enum class DropFill : std::uint8_t {
    kCommType,     // 0 local, 1 COM port, 2 telnet (kCommTelnet); a number is required
    kCommPort,     // the COM port for comm type 1, the caller's socket for comm type 2
    kBaud,         // a number, else 0
    kLockedBaud,   // replaces the line speed when it is a number above 0
    kLeadingBaud,  // the number at the start ("2400 BAUD,N,8,1"), else 0
    kComName,      // COM0 (local) to COM8, with or without a colon
    kName,
    kLastName,  // appended to the name after a blank, when there is one
    kInfo,      // the status panel's second text: location, or the handle
    kSecurity,  // a number, else 0
    kMinutes,   // a number is required
    kSeconds,   // when a number; else the minutes of kMinutesUnlessSeconds count
    kMinutesUnlessSeconds,
    kEmulation,       // a number is required: 0 plain text, above 0 ANSI
    kGraphicsGR,      // "GR" for ANSI
    kGraphicsNumber,  // a number above 0 for ANSI
    kPageLength,      // a number above 0, else the default
};

// The comm type of a telnet caller, whose socket the host machine puts on COM1.
constexpr std::int32_t kCommTelnet = 2;

// One field of a layout: for kLines the line (from 1, as a BBS's documentation counts
// them), for kRecord the byte offset and the field's size. The reader keeps the text
// layouts in a form of its own, a byte a line, so the DOS programs hold no copy of these.
struct DropField {
    std::uint16_t at;
    std::uint8_t size = 0;  // kRecord only
    DropFill fills;
};

struct DropLayout {
    // The file name in upper case, matched in any case; a lower-case 'n' stands for the
    // node: up to three letters or digits, or none. Messages show the name as it stands.
    const char* name;
    const DropField* fields;  // in the file's order
    std::uint16_t needed;     // the lines (bytes) the door cannot do without
    std::uint8_t count;       // of fields
    DropFormat format;
    DropShape shape;
};

namespace drop {

using enum DropFill;

// DOOR32.SYS (11 lines).
inline constexpr DropField kDoor32[] = {
    {.at = 1, .fills = kCommType},    // 0 local, 1 COM port, 2 telnet
    {.at = 2, .fills = kCommPort},    // the COM port number, or the caller's socket
    {.at = 3, .fills = kBaud},        // line speed
    {.at = 6, .fills = kName},        // real name
    {.at = 7, .fills = kInfo},        // handle
    {.at = 8, .fills = kSecurity},    // security level
    {.at = 9, .fills = kMinutes},     // minutes left
    {.at = 10, .fills = kEmulation},  // 0 plain text, 1 ANSI (2-4, ANSI's supersets)
};

// DOOR.SYS (52 lines, or the 31-line and shorter forms); line 21 is read when it is there.
inline constexpr DropField kDoorSys[] = {
    {.at = 1, .fills = kComName},
    {.at = 2, .fills = kBaud},
    {.at = 5, .fills = kLockedBaud},
    {.at = 10, .fills = kName},
    {.at = 11, .fills = kInfo},  // calling from
    {.at = 15, .fills = kSecurity},
    {.at = 18, .fills = kSeconds},
    {.at = 19, .fills = kMinutesUnlessSeconds},
    {.at = 20, .fills = kGraphicsGR},
    {.at = 21, .fills = kPageLength},
};

// DORINFOn.DEF (13 lines).
inline constexpr DropField kDorInfo[] = {
    {.at = 4, .fills = kComName},
    {.at = 5, .fills = kLeadingBaud},  // "speed BAUD,N,8,1"
    {.at = 7, .fills = kName},         // first name
    {.at = 8, .fills = kLastName},
    {.at = 9, .fills = kInfo},  // home town
    {.at = 10, .fills = kGraphicsNumber},
    {.at = 11, .fills = kSecurity},
    {.at = 12, .fills = kMinutes},
};

// A format of text lines: its name, its fields and the last line the door cannot do
// without.
template <std::size_t N>
constexpr DropLayout Lines(DropFormat format, const char* name, const DropField (&fields)[N],
                           std::uint16_t needed) {
    return {.name = name,
            .fields = fields,
            .needed = needed,
            .count = static_cast<std::uint8_t>(N),
            .format = format,
            .shape = DropShape::kLines};
}

}  // namespace drop

// In the order of DropFormat, from kDoor32 on.
inline constexpr DropLayout kDropFormats[] = {
    drop::Lines(DropFormat::kDoor32, "DOOR32.SYS", drop::kDoor32, 10),
    drop::Lines(DropFormat::kDoorSys, "DOOR.SYS", drop::kDoorSys, 20),
    drop::Lines(DropFormat::kDorInfo, "DORINFOn.DEF", drop::kDorInfo, 12),
};

// The table's entry of a format other than kNone.
constexpr const DropLayout& LayoutOf(DropFormat format) {
    return kDropFormats[static_cast<std::size_t>(format) - 1];
}

// The field of a layout that fills `fill`, null when the format has none.
constexpr const DropField* FieldOf(const DropLayout& layout, DropFill fill) {
    for (std::size_t i = 0; i < layout.count; ++i)
        if (layout.fields[i].fills == fill) return &layout.fields[i];
    return nullptr;
}

// The format that a path's file name names, in any case, whatever folder comes before it;
// kNone for any other name.
DropFormat DropFormatOf(std::string_view path);

// When argument 4 names a drop file, fills BbsConfig and DoorInfo with the caller it
// describes (and the defaults for what the format lacks) and returns true. A missing,
// short or not understood file ends the door through DoorFatal. Without such an
// argument: false, and nothing is touched.
bool ReadDropFile();

// True once the caller came from a drop file: these files are one-way, so the door writes
// nothing back.
bool CallerFromDropFile();

}  // namespace door
