// The BBS's two records of a node, kept as byte arrays with typed accessors at fixed
// offsets (little-endian), so every byte the door does not interpret survives untouched.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

namespace door {

// Little-endian fields of a byte record.
template <std::size_t N>
struct ByteRecord {
    std::array<std::uint8_t, N> bytes{};

    std::uint8_t Byte(std::size_t off) const { return bytes[off]; }
    void SetByte(std::size_t off, std::uint8_t v) { bytes[off] = v; }
    bool Flag(std::size_t off) const { return bytes[off] != 0; }
    void SetFlag(std::size_t off, bool v) { bytes[off] = v ? 1 : 0; }
    std::int32_t Int32(std::size_t off) const {
        std::uint32_t v = static_cast<std::uint32_t>(bytes[off]) |
                          (static_cast<std::uint32_t>(bytes[off + 1]) << 8) |
                          (static_cast<std::uint32_t>(bytes[off + 2]) << 16) |
                          (static_cast<std::uint32_t>(bytes[off + 3]) << 24);
        return static_cast<std::int32_t>(v);
    }
    void SetInt32(std::size_t off, std::int32_t value) {
        auto v = static_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i) bytes[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // An 8-byte IEEE 754 real as its raw bits: the door formats reals with integer code,
    // so the DOS programs need no maths coprocessor.
    std::uint64_t Real8Bits(std::size_t off) const {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[off + i];
        return v;
    }
    // A length-prefixed string whose room (length byte included) is `room` bytes: a
    // length byte larger than the room is cut to it, so a damaged record never reads
    // past its field.
    platform::Text String(std::size_t off, std::size_t room) const {
        std::size_t len = bytes[off];
        if (len > room - 1) len = room - 1;
        return platform::Text(
            std::string_view(reinterpret_cast<const char*>(&bytes[off + 1]), len));
    }
    // Stores a string field (cut to its room and to the 255 characters a length byte
    // counts). The door writes strings only when a drop file stands in for the records:
    // the caller's name, the second status text and the graphics code of DoorInfo, and
    // BbsConfig's door and capture folders; the BBS's tools and tests write the rest.
    void SetString(std::size_t off, std::size_t room, std::string_view s) {
        std::size_t len = s.size() < room - 1 ? s.size() : room - 1;
        if (len > platform::Text::kMax) len = platform::Text::kMax;
        bytes[off] = static_cast<std::uint8_t>(len);
        for (std::size_t i = 0; i < len; ++i) bytes[off + 1 + i] = static_cast<std::uint8_t>(s[i]);
    }
};

// BbsConfig: the first 10000 bytes of "CONFIG." + node; read only.
namespace cfg {
constexpr std::size_t kSize = 10000;
constexpr std::size_t kDoorFileDir = 174, kDoorFileDirRoom = 723 - 174;
constexpr std::size_t kCaptureDir = 723, kCaptureDirRoom = 845 - 723;
constexpr std::size_t kComIrq = 845;
constexpr std::size_t kComVector = 846, kComVectorRoom = 4;
constexpr std::size_t kComBase = 850, kComBaseRoom = 7;
constexpr std::size_t kComPort = 857;
constexpr std::size_t kStatusFore = 1546;
constexpr std::size_t kStatusBack = 1547;
constexpr std::size_t kStatusPageFore = 1548;
constexpr std::size_t kNoLocalAnsiColor = 1553;
constexpr std::size_t kSysopMacros = 2313, kSysopMacroRoom = 66, kSysopMacroCount = 20;

// The door keeps only the parts of the record it reads, back to back in file order (the
// rest of the 10000 bytes is read past, never stored).
struct Span {
    std::size_t offset, size;
};
constexpr Span kKeptSpans[] = {
    // The length byte and the 255 characters a Text holds: a longer path is cut to them
    // when it is read from the whole record too.
    {kDoorFileDir, 1 + platform::Text::kMax},
    // The capture folder and the port's IRQ, vector, base address and number.
    {kCaptureDir, kComPort + 1 - kCaptureDir},
    // The status panel's colours and the local ANSI switch.
    {kStatusFore, kNoLocalAnsiColor + 1 - kStatusFore},
    {kSysopMacros, kSysopMacroRoom* kSysopMacroCount},
};
constexpr std::size_t KeptSize() {
    std::size_t n = 0;
    for (const Span& s : kKeptSpans) n += s.size;
    return n;
}
constexpr std::size_t kKeptSize = KeptSize();
static_assert(kKeptSize <= kSize);

// Where the kept copy holds the record's byte `off`, kKeptSize when it does not; `room`
// cut to what the copy keeps of that part from `off` on.
struct KeptPlace {
    std::size_t at, room;
};
constexpr KeptPlace KeptAt(std::size_t off, std::size_t room = 1) {
    std::size_t at = 0;
    for (const Span& s : kKeptSpans) {
        if (off >= s.offset && off < s.offset + s.size) {
            std::size_t left = s.offset + s.size - off;
            return {at + off - s.offset, room < left ? room : left};
        }
        at += s.size;
    }
    return {kKeptSize, 0};
}

// Fills the kept copy: read(offset in the record, destination, size) for each part.
template <class Read>
void ReadKept(std::uint8_t* kept, Read read) {
    for (const Span& s : kKeptSpans) {
        read(s.offset, kept, s.size);
        kept += s.size;
    }
}
}  // namespace cfg

// The fields at their offsets, over the whole record (N = kSize, for the BBS's tools) or
// over the parts the door keeps (N = kKeptSize); the setters take the record's offsets
// either way.
template <std::size_t N>
struct BbsConfigFields : ByteRecord<N> {
    static_assert(N == cfg::kSize || N == cfg::kKeptSize);
    static constexpr bool kWhole = N == cfg::kSize;
    static constexpr cfg::KeptPlace Place(std::size_t off, std::size_t room = 1) {
        return kWhole ? cfg::KeptPlace{off, room} : cfg::KeptAt(off, room);
    }
    // A field's place, fixed at compile time; a field the copy does not keep fails to
    // compile (NotKept is no constant expression).
    static void NotKept();
    static constexpr cfg::KeptPlace Checked(cfg::KeptPlace p) {
        if (p.at >= N) NotKept();
        return p;
    }
    template <std::size_t Off, std::size_t Room = 1>
    static constexpr cfg::KeptPlace kAt = Checked(Place(Off, Room));

    platform::Text Str(cfg::KeptPlace p) const { return this->String(p.at, p.room); }

    platform::Text DoorFileDir() const {
        return Str(kAt<cfg::kDoorFileDir, cfg::kDoorFileDirRoom>);
    }
    platform::Text CaptureDir() const { return Str(kAt<cfg::kCaptureDir, cfg::kCaptureDirRoom>); }
    std::uint8_t ComIrq() const { return this->Byte(kAt<cfg::kComIrq>.at); }
    platform::Text ComVector() const { return Str(kAt<cfg::kComVector, cfg::kComVectorRoom>); }
    platform::Text ComBase() const { return Str(kAt<cfg::kComBase, cfg::kComBaseRoom>); }
    std::uint8_t ComPort() const { return this->Byte(kAt<cfg::kComPort>.at); }
    std::uint8_t StatusFore() const { return this->Byte(kAt<cfg::kStatusFore>.at); }
    std::uint8_t StatusBack() const { return this->Byte(kAt<cfg::kStatusBack>.at); }
    std::uint8_t StatusPageFore() const { return this->Byte(kAt<cfg::kStatusPageFore>.at); }
    bool NoLocalAnsiColor() const { return this->Flag(kAt<cfg::kNoLocalAnsiColor>.at); }
    // k = 1..20
    platform::Text SysopMacro(int k) const {
        return this->String(
            kAt<cfg::kSysopMacros>.at + cfg::kSysopMacroRoom * static_cast<std::size_t>(k - 1),
            cfg::kSysopMacroRoom);
    }

    // The same for a field named at compile time, placed without a search (the door's own
    // writes, from a drop file).
    template <std::size_t Off>
    void Set(std::uint8_t v) {
        ByteRecord<N>::SetByte(kAt<Off>.at, v);
    }
    template <std::size_t Off, std::size_t Room>
    void Set(std::string_view s) {
        ByteRecord<N>::SetString(kAt<Off, Room>.at, kAt<Off, Room>.room, s);
    }
    // A byte the copy does not keep is not stored.
    void SetByte(std::size_t off, std::uint8_t v) {
        cfg::KeptPlace p = Place(off);
        if (p.at < N) ByteRecord<N>::SetByte(p.at, v);
    }
    void SetFlag(std::size_t off, bool v) { SetByte(off, v ? 1 : 0); }
    void SetString(std::size_t off, std::size_t room, std::string_view s) {
        cfg::KeptPlace p = Place(off, room);
        if (p.at < N) ByteRecord<N>::SetString(p.at, p.room, s);
    }
};
using BbsConfigRecord = BbsConfigFields<cfg::kSize>;
using BbsConfigKept = BbsConfigFields<cfg::kKeptSize>;

// DoorInfo: "NMDOOR." + node, 1453 bytes, written back whole by DoorExit.
namespace info {
constexpr std::size_t kSize = 1453;
constexpr std::size_t kUserName = 0, kUserNameRoom = 31;
constexpr std::size_t kUserInfo = 31, kUserInfoRoom = 202 - 31;
constexpr std::size_t kConfAccess = 202, kConfAccessRoom = 8;
constexpr std::size_t kPageLength = 210;
constexpr std::size_t kSecurityLevel = 214;
constexpr std::size_t kUploadCount = 227;
constexpr std::size_t kDownloadCount = 231;
constexpr std::size_t kUploadTotal = 235;
constexpr std::size_t kDownloadTotal = 243;
constexpr std::size_t kSecondsAllowed = 368;
constexpr std::size_t kSysopChatted = 737;
constexpr std::size_t kCarrierLost = 740;
constexpr std::size_t kFlagS = 754;
constexpr std::size_t kFlagC = 755;
constexpr std::size_t kStatusLineOn = 756;
constexpr std::size_t kCaptureOn = 757;
constexpr std::size_t kFlagF = 758;
constexpr std::size_t kPagePending = 760;
constexpr std::size_t kGraphicsCode = 761, kGraphicsCodeRoom = 4;
constexpr std::size_t kLocalMode = 765;
constexpr std::size_t kBaudRate = 1114;
static_assert(kBaudRate + 4 <= kSize);
}  // namespace info

struct DoorInfoRecord : ByteRecord<info::kSize> {
    platform::Text UserName() const { return String(info::kUserName, info::kUserNameRoom); }
    platform::Text UserInfo() const { return String(info::kUserInfo, info::kUserInfoRoom); }
    platform::Text ConfAccess() const { return String(info::kConfAccess, info::kConfAccessRoom); }
    std::uint8_t PageLength() const { return Byte(info::kPageLength); }
    std::uint8_t SecurityLevel() const { return Byte(info::kSecurityLevel); }
    std::int32_t UploadCount() const { return Int32(info::kUploadCount); }
    std::int32_t DownloadCount() const { return Int32(info::kDownloadCount); }
    std::uint64_t UploadTotalBits() const { return Real8Bits(info::kUploadTotal); }
    std::uint64_t DownloadTotalBits() const { return Real8Bits(info::kDownloadTotal); }
    std::int32_t SecondsAllowed() const { return Int32(info::kSecondsAllowed); }
    void SetSecondsAllowed(std::int32_t v) { SetInt32(info::kSecondsAllowed, v); }
    bool SysopChatted() const { return Flag(info::kSysopChatted); }
    void SetSysopChatted(bool v) { SetFlag(info::kSysopChatted, v); }
    bool CarrierLost() const { return Flag(info::kCarrierLost); }
    void SetCarrierLost(bool v) { SetFlag(info::kCarrierLost, v); }
    bool FlagS() const { return Flag(info::kFlagS); }
    bool FlagC() const { return Flag(info::kFlagC); }
    bool StatusLineOn() const { return Flag(info::kStatusLineOn); }
    bool CaptureOn() const { return Flag(info::kCaptureOn); }
    bool FlagF() const { return Flag(info::kFlagF); }
    bool PagePending() const { return Flag(info::kPagePending); }
    void SetPagePending(bool v) { SetFlag(info::kPagePending, v); }
    platform::Text GraphicsCode() const {
        return String(info::kGraphicsCode, info::kGraphicsCodeRoom);
    }
    // Exactly "ANS": a length byte other than 3 is another text, even when the room's
    // three characters spell ANS (reading the field cuts a longer length to its room).
    bool GraphicsIsAnsi() const {
        return Byte(info::kGraphicsCode) == 3 && GraphicsCode() == "ANS";
    }
    bool LocalMode() const { return Flag(info::kLocalMode); }
    std::int32_t BaudRate() const { return Int32(info::kBaudRate); }
    // The flags the sysop keys toggle in place (Toggle takes the byte).
    std::uint8_t& FlagByte(std::size_t off) { return bytes[off]; }
};

}  // namespace door
