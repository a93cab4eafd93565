// The portable runtime, written once on top of machine.h and dos.h: program arguments and
// environment, exit steps and program end, the run-time error report, the heap, record
// and text files, and the console drawn into video memory.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "platform/text.h"

namespace platform {

// ---- Program start and end -------------------------------------------------------------

// Defined by each program (picker/): the program proper, run after the runtime is set up.
void ProgramMain();

// Called by the platform's start-up code: sets up the heap and the console (window =
// whole screen, colours light grey on black), runs ProgramMain, then ends with exit code 0.
[[noreturn]] void RuntimeStart();
// The set-up part of RuntimeStart (also for tests that use the runtime without a program):
// forgets all exit steps, a fresh heap over DosHeapArea, ConsoleInit, DetectMultitasker.
void RuntimeInit();
void HeapInit();  // the whole of DosHeapArea becomes one free block

// Exit steps run in reverse order of adding when the program ends (Halt, RunError, or the
// end of ProgramMain). A step may itself call Halt; the remaining steps still run once.
// The table holds kMaxExitSteps; adding one more is run-time error kErrTooManyExitSteps.
using ExitStep = void (*)();
constexpr int kMaxExitSteps = 32;
void AddExitStep(ExitStep step);
// How many steps the list holds, and taking the newest off it, without running them, until
// it holds `count` again: for a harness that starts the runtime's users many times in one
// program (a test fixture) and leaves the list as it found it.
int ExitStepCount();
void DropExitSteps(int count);
// Runs the exit steps now, as Halt does before it ends the program: for an end that DOS
// makes itself (the Abort of a critical error), which never returns to the program.
void RunExitSteps();

[[noreturn]] void Halt(std::uint8_t exit_code);

// Run-time error numbers (besides the DOS error numbers, which are passed through).
enum RunErrorCode : std::uint16_t {
    kErrReadPastEnd = 100,
    kErrDiskWrite = 101,
    kErrFileNotAssigned = 102,
    kErrFileNotOpen = 103,
    kErrNotOpenForInput = 104,
    kErrNotOpenForOutput = 105,
    kErrTooManyExitSteps = 210,
};
// Shows "Runtime error N" on the console and ends the program with exit code N (low 8
// bits), running the exit steps.
[[noreturn]] void RunError(std::uint16_t code);

// ---- Waiting under a multitasking host --------------------------------------------------

// How a waiting loop gives the rest of its time slice back to the host it runs under.
enum class SliceRelease : std::uint8_t {
    kNone,       // bare DOS: nothing to give back, the waits stay as they are
    kMultiplex,  // int 2Fh AX=1680h (Windows 3+, OS/2 2+, dosemu2, DPMI hosts)
    kDesqview,   // int 15h AX=1000h (DESQview and its kind)
    kDosIdle,    // int 28h: a multitasker found by its own check that has no release call
};
// Asks the machine once which host it runs under (RuntimeInit does). The probe of int 2Fh
// AX=1680h is itself one release where a host answers it.
void DetectMultitasker();
SliceRelease TimeSliceRelease();
// Gives the rest of the time slice to the host. False on bare DOS, where nothing was done.
bool ReleaseTimeSlice();
// One pass of a waiting loop that has nothing to do until an interrupt (a key, a byte
// from the line, room to send, the timer's tick): gives the rest of the time slice to a
// multitasking host, or, where none answers, halts until the next interrupt, so a waiting
// door costs the machine (or an emulator's host) next to nothing.
void WaitIdle();

// ---- Arguments and environment ---------------------------------------------------------

// Blank-separated words of the command tail, no quoting. ParamStr(0) is empty.
int ParamCount();
Text ParamStr(int index);
// Value of an environment variable (exact, upper-case name), empty when not set.
Text GetEnv(std::string_view name);

// ---- Heap ------------------------------------------------------------------------------

// Blocks of up to 65520 bytes; nullptr when no room is left.
void* AllocBlock(std::uint16_t size);
void FreeBlock(void* block, std::uint16_t size);
std::uint32_t MemAvail();  // all free bytes
std::uint32_t MaxAvail();  // the largest free block

// ---- Files -----------------------------------------------------------------------------

// Room for a zero-terminated path, so paths of up to kPathMax characters. A longer path is
// never cut to fit: its first 79 characters name another file (NMDOOR.1 for NMDOOR.12).
// A file assigned one keeps no name, and opening it ends with path not found (3).
constexpr std::size_t kPathRoom = 80;
constexpr std::size_t kPathMax = kPathRoom - 1;
constexpr bool PathFits(std::string_view path) { return path.size() <= kPathMax; }
// The zero-terminated name of a path; empty when the path does not fit.
void SetFileName(char (&name)[kPathRoom], std::string_view path);

// A file of whole records: every failure ends the program through RunError with the DOS
// error number, or 100 when a read finds fewer bytes than asked.
struct RecordFile {
    DosHandle handle = 0;
    bool open = false;
    char name[kPathRoom] = {};
};
void AssignFile(RecordFile& file, std::string_view path);
// Opens an existing file with the DOS open mode (function 3Dh's AL); read/write with
// compatibility sharing unless asked otherwise.
void ResetFile(RecordFile& file, std::uint8_t open_mode = kOpenReadWrite);
void RewriteFile(RecordFile& file);  // create, truncating an existing file
void ReadBlock(RecordFile& file, void* buffer, std::uint16_t count);
void WriteBlock(RecordFile& file, const void* buffer, std::uint16_t count);
// Writes count bytes over the start of the file, first reading what it holds there into
// keep (room for count bytes). A write that fails part way (a full disk's short count, an
// I/O error) puts the old bytes back before it ends the program with its error (101 for a
// short count), so the file holds all of its old bytes or all of the new ones. Without
// keep (nullptr) it is WriteBlock at the start of the file.
void OverwriteBlock(RecordFile& file, const void* buffer, std::uint16_t count, void* keep);
// Writes count bytes into a file just made by RewriteFile. A write that fails (a full
// disk's short count, an I/O error) closes and removes the file before it ends the program
// with its error (101 for a short count), so no empty or cut file is left behind.
void WriteNewBlock(RecordFile& file, const void* buffer, std::uint16_t count);
void SeekFile(RecordFile& file, std::uint32_t position);
void TruncateFile(RecordFile& file);  // cut at the current position
void CloseFile(RecordFile& file);

// A buffered text file with driver slots. AssignText fills the slots with the DOS text
// driver, which opens for reading and appending with the file's open mode and, appending,
// cuts the file at the first or the last Ctrl-Z among its last 128 bytes as the file
// chose. A driver of another kind may fill the slots itself.
struct TextFile;
using TextDriverProc = std::uint16_t (*)(TextFile& file);  // returns an I/O error, 0 = ok

enum class TextMode : std::uint8_t { kClosed, kInput, kOutput };
enum class TextOpen : std::uint8_t { kReset, kRewrite, kAppend };
enum class EndMark : std::uint8_t { kFirst, kLast };
// How a file's lines end, decided by its first line end when it is read.
enum class LineEnds : std::uint8_t { kUndecided, kCr, kLf };

struct TextFile {
    TextMode mode = TextMode::kClosed;
    TextOpen how = TextOpen::kReset;  // which opening the open slot is asked for
    std::uint8_t open_mode = 0;       // DOS open mode for reading and appending, set by AssignText
    EndMark end_mark = EndMark::kFirst;  // the Ctrl-Z that appending cuts at
    DosHandle handle = 0;
    std::uint16_t buf_size = 0;
    std::uint16_t buf_pos = 0;                  // next byte to read or write
    std::uint16_t buf_end = 0;                  // bytes held when reading
    LineEnds line_ends = LineEnds::kUndecided;  // set by the first line end read
    bool line_end_read = false;  // the last line read ended at a line end, not the file's end
    char* buf = nullptr;
    TextDriverProc open = nullptr;  // opens the file as `how` asks
    // reading: refills buf from its start and sets buf_end (0 at the end of the file);
    // writing: writes buf[0, buf_pos) and sets buf_pos to 0.
    TextDriverProc in_out = nullptr;
    TextDriverProc flush = nullptr;  // after each write call
    TextDriverProc close = nullptr;  // closes the handle
    void* driver_data = nullptr;
    char name[kPathRoom] = {};  // zero-terminated path
    char default_buf[128] = {};
};

// Binds a closed file to the path with the DOS text driver and the 128-byte buffer.
void AssignText(TextFile& file, std::string_view path, std::uint8_t open_mode = kOpenReadWrite,
                EndMark end_mark = EndMark::kFirst);
void SetTextBuf(TextFile& file, char* buffer, std::uint16_t size);
void ResetText(TextFile& file);    // open for reading
void RewriteText(TextFile& file);  // create for writing
// Open for writing at the end; the DOS text driver cuts off the file's end mark among the
// last 128 bytes and everything after it, and creates the file when it is missing.
void AppendText(TextFile& file);
// Opens the file as ResetText, RewriteText or AppendText does, but a failed open (a folder
// missing, a read-only file or folder, a full disk) returns its DOS error and leaves the
// file closed instead of ending the program; 0 when the file is open.
std::uint16_t TryOpenText(TextFile& file, TextOpen how);
void CloseText(TextFile& file);
void FlushText(TextFile& file);

// The file's first line end decides how its lines end. Where it is a LF without a CR
// before it (a file saved with Unix line ends), every LF ends a line, and a CR right after
// it goes with it; a CR ends a line too. In any other file a line ends at a CR (a LF right
// after it goes with it), and a LF alone is a byte of its line, as art uses it to move
// down a row. A line also ends before a Ctrl-Z (1Ah, which ends the file and stays
// unread) and at the end of the file; line_end_read tells which kind of end it was.
// ReadLinePiece reads the next up to 255 characters of the current line and returns true
// when they end it (its line end consumed), false when more of it follows.
bool ReadLinePiece(TextFile& file, Text& piece);
// Reads one line, at most 255 characters; the rest of a longer line is skipped up to and
// including its line end.
void ReadLine(TextFile& file, Text& line);
// True at the physical end of the file or when the next byte is Ctrl-Z.
bool EofText(TextFile& file);
void WriteText(TextFile& file, std::string_view text);

// ---- Console ---------------------------------------------------------------------------

// The console writes straight into text-mode video memory and moves the hardware cursor
// through int 10h. Coordinates are 1-based; WhereX/WhereY/GotoXY are relative to the
// window, Window takes screen coordinates.
struct ConsoleWindow {
    std::uint8_t left, top, right, bottom;  // screen coordinates, inclusive
};
void ConsoleInit();  // reads the video mode and screen size, window = whole screen
ConsoleWindow CurrentWindow();
std::uint8_t ScreenRows();
void Window(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
void ClrScr();  // clears the window in the current colours, cursor to its top-left
void ClrEol();
void GotoXY(std::uint8_t x, std::uint8_t y);  // ignored when outside the window
std::uint8_t WhereX();
std::uint8_t WhereY();
void TextColor(std::uint8_t color);       // bits 0-3, and 80h for blink
void TextBackground(std::uint8_t color);  // bits 0-2
std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);
// Writes text at the cursor: CR to column 1, LF to the next row (scrolling the window at
// its bottom), BS one column left, BEL ignored, others drawn; wraps at the right edge.
void ConWrite(std::string_view text);
void ConWriteChar(char c);
void ConWriteLn(std::string_view text = {});
void ConFlush();
// Keyboard through int 16h: an extended key reads as 0, then its scan code.
bool KeyPressed();
char ReadKey();

}  // namespace platform
