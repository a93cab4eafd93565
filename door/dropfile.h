// The caller from a standard drop file named by the door's fourth argument, in place of the
// BBS's own two records. The formats the door reads are one table, kDropFormats: each
// format's file name, its shape and which of its lines (or bytes) fill what. The reader,
// DropFormatOf and the host program's checks and messages all work from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace door {

enum class DropFormat : std::uint8_t {
    kNone,
    kDoor32,
    kDoorSys,
    kDorInfo,
    kChain,
    kCallInfo,
    kSfDoors,
    kExitInfo
};

// How a format's file is laid out.
enum class DropShape : std::uint8_t {
    kLines,   // text lines (CR LF, LF or CR); a field is a line, numbered from 1
    kRecord,  // a binary record; a field is a run of bytes at an offset
};

// What a field fills, and how its text is taken. A field of a record is a Pascal string
// (a length byte, then the characters) for kName and kInfo, else a little-endian number of
// its size.
enum class DropFill : std::uint8_t {
    kCommType,     // 0 local, 1 COM port, 2 telnet (kCommTelnet); a number is required
    kCommPort,     // the COM port for comm type 1, the caller's socket for comm type 2
    kComNumber,    // the COM port by its number, 0 for a local call; a number is required
    kBaud,         // a number, else 0
    kBaudOrLocal,  // a number is required, and 0 is a local call
    kBaudCode,     // 0 2400, 1 300, 2 1200, 3 9600, 4 19200 bit/s; else (5 local) 0
    kLockedBaud,   // replaces the line speed when it is a number above 0
    kLeadingBaud,  // the number at the start ("2400 BAUD,N,8,1"), else 0
    kComName,      // COM0 (local) to COM8, with or without a colon
    kRemoteFlag,   // 1 for a caller on the line, 0 for a local call; a number is required
    kLocalWord,    // LOCAL for a local call, REMOTE for a caller on the line
    kName,
    kLastName,  // appended to the name after a blank, when there is one
    kInfo,      // the status panel's second text: location, or the handle
    kSecurity,  // a number, else 0
    kMinutes,   // a number is required
    kSeconds,   // when a number; else the minutes of kMinutesUnlessSeconds count
    kMinutesUnlessSeconds,
    kSecondsLeft,     // a number is required; a fraction after a point is dropped
    kEmulation,       // a number is required: 0 plain text, above 0 ANSI
    kGraphicsGR,      // "GR" for ANSI
    kGraphicsColor,   // "COLOR" for ANSI ("MONO" plain text)
    kGraphicsTrue,    // "TRUE" for ANSI ("FALSE" plain text)
    kGraphicsNumber,  // a number above 0 for ANSI
    kAnsiBit,         // a byte of attributes whose bit 3 is set for ANSI
    kPageLength,      // a number above 0, else the default
    kRecordSize,      // kRecord: the fields after it are those of a record of `at` bytes
};

// The comm type of a telnet caller, whose socket the host machine puts on COM1.
constexpr std::int32_t kCommTelnet = 2;

// One field of a layout: for kLines the line (from 1, as a BBS's documentation counts
// them), for kRecord the byte offset and the field's size. The reader works from these
// fields as they stand, four bytes each, for every format. A record's versions differ in
// size: its fields are in runs, each after a kRecordSize field whose `at` is the size of
// the version that holds them.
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
    std::uint16_t needed;     // kLines: the lines (from the first) the door cannot do without
    std::uint8_t count;       // of fields
    DropFormat format;
    DropShape shape;
    // kRecord: the text file the BBS writes beside the record, read after it for what the
    // record lacks; a lower-case 'n' in its name stands for the node's letter.
    const DropLayout* beside = nullptr;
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

// CHAIN.TXT (32 lines). Line 15 says whether the caller is on the line: on a local call
// line 21 still names the BBS's port. Line 31, the port's speed, is read when it is there.
inline constexpr DropField kChain[] = {
    {.at = 2, .fills = kInfo},             // alias
    {.at = 3, .fills = kName},             // real name
    {.at = 11, .fills = kSecurity},        // security level, 0-255
    {.at = 14, .fills = kGraphicsNumber},  // 1 ANSI, 0 not
    {.at = 15, .fills = kRemoteFlag},      // 1 at remote, 0 at the local console
    {.at = 16, .fills = kSecondsLeft},     // seconds left till logoff ("2225.78")
    {.at = 20, .fills = kBaud},            // the caller's speed ("KB" on a local call)
    {.at = 21, .fills = kComNumber},       // the system's COM port
    {.at = 31, .fills = kLockedBaud},      // the COM port's speed
};

// CALLINFO.BBS (36 lines). Line 28 says whether the caller is on the line; line 31, the
// port's speed (the speed the modem was set up at), is read when it is there.
inline constexpr DropField kCallInfo[] = {
    {.at = 1, .fills = kName},
    {.at = 2, .fills = kBaudCode},  // the speed as a code, 5 for a local call
    {.at = 3, .fills = kInfo},      // calling from
    {.at = 4, .fills = kSecurity},
    {.at = 5, .fills = kMinutes},        // the caller's time left
    {.at = 6, .fills = kGraphicsColor},  // COLOR or MONO
    {.at = 23, .fills = kPageLength},    // lines per page
    {.at = 28, .fills = kLocalWord},     // LOCAL or REMOTE
    {.at = 29, .fills = kComName},       // COM0 to COM8
    {.at = 31, .fills = kLockedBaud},
};

// SFDOORS.DAT (32 lines); the city, on the last line, is read when it is there.
inline constexpr DropField kSfDoors[] = {
    {.at = 2, .fills = kName},           // the caller's full name
    {.at = 5, .fills = kBaudOrLocal},    // speed, 0 if local
    {.at = 6, .fills = kComNumber},      // COM port
    {.at = 7, .fills = kMinutes},        // time left
    {.at = 10, .fills = kGraphicsTrue},  // TRUE if the caller uses ANSI, else FALSE
    {.at = 11, .fills = kSecurity},      // security level
    {.at = 32, .fills = kInfo},          // city and state
};

// EXITINFO.BBS: the exit record of RemoteAccess, which holds the caller's user record at
// byte 241, after the line speed, the system record and the time log. The user record is
// 158 bytes in version 1 and 1016 in version 2, the whole record 1868 and 2363 bytes.
// From the user record: the name (String[35]), location (String[25]), attributes (bit 3
// set for ANSI) and security level (a word); after it the time limit of the call in
// minutes, which a door may change on its way back.
inline constexpr DropField kExitInfo[] = {
    {.at = 1868, .fills = kRecordSize},          // version 1
    {.at = 241, .size = 36, .fills = kName},     // the user record: name
    {.at = 277, .size = 26, .fills = kInfo},     // location
    {.at = 360, .size = 1, .fills = kAnsiBit},   // attributes
    {.at = 373, .size = 2, .fills = kSecurity},  // security level
    {.at = 435, .size = 2, .fills = kMinutes},   // the time limit
    {.at = 2363, .fills = kRecordSize},          // version 2
    {.at = 241, .size = 36, .fills = kName},     // the user record: name
    {.at = 277, .size = 26, .fills = kInfo},     // location
    {.at = 675, .size = 1, .fills = kAnsiBit},   // attributes
    {.at = 691, .size = 2, .fills = kSecurity},  // security level
    {.at = 1293, .size = 2, .fills = kMinutes},  // the time limit
};

// The record carries no COM port: the DORINFOn.DEF its BBS writes beside it gives the port
// and the speed.
inline constexpr DropField kDorInfoPort[] = {
    {.at = 4, .fills = kComName},      // COM0 (local) to COM8
    {.at = 5, .fills = kLeadingBaud},  // "speed BAUD,N,8,1"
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

inline constexpr DropLayout kDorInfoBeside =
    Lines(DropFormat::kDorInfo, "DORINFOn.DEF", kDorInfoPort, 5);

// A binary record in the versions its fields give, and the text file read beside it.
template <std::size_t N>
constexpr DropLayout Record(DropFormat format, const char* name, const DropField (&fields)[N],
                            const DropLayout& beside) {
    return {.name = name,
            .fields = fields,
            .needed = 0,
            .count = static_cast<std::uint8_t>(N),
            .format = format,
            .shape = DropShape::kRecord,
            .beside = &beside};
}

}  // namespace drop

// In the order of DropFormat, from kDoor32 on.
inline constexpr DropLayout kDropFormats[] = {
    drop::Lines(DropFormat::kDoor32, "DOOR32.SYS", drop::kDoor32, 10),
    drop::Lines(DropFormat::kDoorSys, "DOOR.SYS", drop::kDoorSys, 20),
    drop::Lines(DropFormat::kDorInfo, "DORINFOn.DEF", drop::kDorInfo, 12),
    drop::Lines(DropFormat::kChain, "CHAIN.TXT", drop::kChain, 21),
    drop::Lines(DropFormat::kCallInfo, "CALLINFO.BBS", drop::kCallInfo, 29),
    drop::Lines(DropFormat::kSfDoors, "SFDOORS.DAT", drop::kSfDoors, 11),
    drop::Record(DropFormat::kExitInfo, "EXITINFO.BBS", drop::kExitInfo, drop::kDorInfoBeside),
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
