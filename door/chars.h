// Control characters the door library acts on, as callers and screen files send them.
#pragma once

namespace door {

constexpr char kCtrlA = 1;  // in a screen file: wait at the Pause prompt
constexpr char kCtrlC = 3;  // stop the display
constexpr char kBell = 7;
constexpr char kBackspace = 8;
constexpr char kTab = 9;
constexpr char kFormFeed = 12;  // clear the screen
constexpr char kCr = 13;        // also Enter
constexpr char kCtrlX = 24;     // erase the whole line
constexpr char kCtrlZ = 0x1A;   // end-of-file mark
constexpr char kEsc = 27;
constexpr char kSpace = 32;

}  // namespace door
