// DOS services, typed. Every call returns the DOS error number (0 = success), as int 21h
// does in AX with the carry flag set. Paths are zero-terminated DOS paths (backslashes,
// drive letters); on the host they are mapped onto host folders.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

using DosHandle = std::uint16_t;

// DOS error numbers the core meets.
enum DosError : std::uint16_t {
    kDosOk = 0,
    kDosInvalidFunction = 1,
    kDosFileNotFound = 2,
    kDosPathNotFound = 3,
    kDosTooManyOpenFiles = 4,
    kDosAccessDenied = 5,
    kDosInvalidHandle = 6,
    kDosInvalidAccessCode = 12,
    kDosSharingViolation = 32,
};

// Open modes (function 3Dh, AL): access in bits 0-2, sharing in bits 4-6.
constexpr std::uint8_t kOpenRead = 0x00;
constexpr std::uint8_t kOpenWrite = 0x01;
constexpr std::uint8_t kOpenReadWrite = 0x02;
constexpr std::uint8_t kShareDenyNone = 0x40;

// File attributes (function 43h).
constexpr std::uint16_t kAttrReadOnly = 0x01;
constexpr std::uint16_t kAttrHidden = 0x02;
constexpr std::uint16_t kAttrSystem = 0x04;
constexpr std::uint16_t kAttrVolume = 0x08;
constexpr std::uint16_t kAttrDirectory = 0x10;
constexpr std::uint16_t kAttrArchive = 0x20;

enum class SeekFrom : std::uint8_t { kStart = 0, kCurrent = 1, kEnd = 2 };

std::uint16_t DosOpen(const char* path, std::uint8_t mode, DosHandle& handle);  // 3Dh
std::uint16_t DosCreate(const char* path, std::uint16_t attributes,
                        DosHandle& handle);  // 3Ch
// Reads up to count bytes (3Fh); done is the number read, 0 at the end of the file.
std::uint16_t DosRead(DosHandle handle, void* buffer, std::uint16_t count, std::uint16_t& done);
// Writes count bytes (40h); a count of 0 cuts the file at the current position.
std::uint16_t DosWrite(DosHandle handle, const void* buffer, std::uint16_t count,
                       std::uint16_t& done);
std::uint16_t DosSeek(DosHandle handle, std::int32_t offset, SeekFrom from,
                      std::uint32_t& position);                               // 42h
std::uint16_t DosClose(DosHandle handle);                                     // 3Eh
std::uint16_t DosDelete(const char* path);                                    // 41h
std::uint16_t DosGetAttributes(const char* path, std::uint16_t& attributes);  // 4300h

struct DosTime {
    std::uint8_t hour, minute, second, hundredths;
};
DosTime DosGetTime();  // 2Ch

// The program's command tail (the text after the program name, as in the PSP at 80h,
// without the length byte and the closing CR) and its environment block (NAME=value
// strings, each zero-terminated, the block ended by an empty string), read byte by byte
// where DOS keeps it: 0 at and past the block's end.
std::string_view DosCommandTail();
char DosEnvironmentAt(std::uint16_t offset);

// Memory DOS leaves the program for its heap.
struct HeapArea {
    void* base;
    std::uint32_t size;
};
HeapArea DosHeapArea();

// Ends the program with the exit code (4Ch). On the host this unwinds to the machine's
// program runner; the core never catches it.
[[noreturn]] void DosTerminate(std::uint8_t exit_code);

}  // namespace platform
