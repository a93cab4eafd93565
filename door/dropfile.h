// The caller from a standard drop file (DOOR32.SYS, DOOR.SYS, DORINFOn.DEF) named by the
// door's fourth argument, in place of the BBS's own two records.
#pragma once

#include <cstdint>
#include <string_view>

namespace door {

enum class DropFormat : std::uint8_t { kNone, kDoor32, kDoorSys, kDorInfo };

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
