#pragma once

namespace picker {

// Shows the usage screen and ends the program when fewer than three arguments are given.
void UsageCheck();

}  // namespace picker
