// A real of the door record (an IEEE 754 double's bits) shown as a whole number.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace door {

// Appends a real of the door record as a whole number: rounded half away from zero, no
// decimal point, no padding. It works on the IEEE 754 bits with integer arithmetic only, so
// the DOS programs run without a maths coprocessor; figures beyond 32 bits are shown in
// full, up to 45 digits (larger values and infinities show as 45 nines, not a number as 0).
void AppendWholeNumber(platform::Text& t, std::uint64_t bits);

}  // namespace door
