// spincheck's view of a text folder: the files of each numbered screen as the door opens
// them, the files it never opens, and what the door sends a caller for a screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/support/bbs_tree.h"

namespace spincheck {

struct Rendition {
    std::string_view extension;  // ".PCB", ".ANS" or ".ASC"
    std::string host_path;       // empty when the door finds no such file
    std::string bytes;
    bool Exists() const { return !host_path.empty(); }
};

struct Screen {
    std::uint16_t number = 0;
    std::string name;  // without folder and extension: LOFF, LOFF1, ...
    std::array<Rendition, 3> renditions;
    int Present() const;
};

// Screens 0 .. count-1 of the prefix in textdir (a DOS path, as the door takes it), found
// through the emulated PC's drives as the door's file display finds them.
std::vector<Screen> FindScreens(const std::string& textdir, std::string_view prefix,
                                std::uint32_t count);

struct StrayFile {
    std::string name;  // as the folder holds it
    std::string why;
};

// Files in the folder that look like screens of the prefix but that the door never opens:
// numbers from count on, and numbers written with a leading zero (LOFF0, LOFF07).
std::vector<StrayFile> FindStrays(const std::string& folder, std::string_view prefix,
                                  std::uint32_t count);

// A prompt the door showed the caller, by its name in the door log ("pause", "more"), and
// how many times.
struct PromptCount {
    std::string kind;
    int count = 0;
};

// What a caller who draws a screen gets: the bytes, and the prompts the door reported
// showing on the way (the door log's prompts=).
struct DoorRun {
    std::string bytes;
    std::vector<PromptCount> prompts;
};

// A field of a door log line, as written (a quoted one with its quotes); empty when the
// line has none.
std::string LogField(std::string_view line, std::string_view name);
// The prompts of a door log line's prompts= field ("pause:2,more:1", "-").
std::vector<PromptCount> PromptsOfLogLine(std::string_view line);

// Runs the built door on a scratch BBS tree, on the emulated PC with the caller's line in
// a file, and returns what the caller receives. The caller answers every prompt the door
// shows with a Space, at once; a visit the door ends otherwise than normally (its log's
// end=) is an error, as the caller did not get the whole screen.
class DoorRuns {
public:
    DoorRuns(std::string program, std::string_view prefix, int page_length);
    // The caller draws a screen made of these renditions (the others missing); ansi says
    // whether the caller is in ANSI or plain-text mode. Written to CapturePath() as well.
    DoorRun Send(const std::vector<const Rendition*>& files, bool ansi);
    std::string CapturePath() const;
    std::string LogPath() const;

private:
    spintest::BbsTree tree_;
    std::string program_;
    std::string prefix_;
};

// What a caller's screen shows of the bytes, through the caller's terminal (libvterm).
struct ScreenFacts {
    int lines = 0;     // rows down to the last one that holds something
    int rows = 0;      // the rows it needs: those, or down to the cursor's row at its end
    int wrapped = 0;   // lines that run past column 80 and wrap onto the next row
    int scrolled = 0;  // rows an 80x25 terminal scrolls off its top
    int blinking = 0;  // cells whose character blinks: not a blank, with the blink bit
    // How it begins, before anything shows (colours and line ends aside): with a clear
    // (ESC [2J), with a cursor position (ESC [row;colH), or with neither.
    enum class Start { kInPlace, kClear, kPosition } start = Start::kInPlace;
};
ScreenFacts MeasureScreen(std::string_view caller_bytes);

// Rows enough for a terminal that never scrolls the bytes: each LF and each 80 other
// bytes take the cursor down at most one row; cursor moves stay on the screen.
int RowsFor(std::string_view caller_bytes);

// Forms of a kind of colour code found in a file, as written (distinct, in order of first
// appearance), and how many there are in all.
struct CodeForms {
    std::vector<std::string> forms;
    int count = 0;
    void Add(std::string form);
};

// What the file's bytes hold that the door shows differently from what their author meant.
// The colour codes are found as the door walks the text: an escape sequence's bytes are the
// local screen's, an @ token runs to the next @ or blank.
struct FileFacts {
    CodeForms dead_codes;      // @X and two characters, a digit of which the door does not take
    CodeForms cut_codes;       // @X with fewer than two characters before a line end or the end
    CodeForms eaten_codes;     // @X whose @ closes a token: the token, then the code's rest
    bool ice_colours = false;  // a SAUCE record asks for iCE colours (bright backgrounds)
    bool utf8_bom = false;
    int utf8_sequences = 0;  // multi-byte UTF-8 sequences, when every byte from 80h is in one
};
FileFacts MeasureFile(std::string_view file_bytes);

// What a plain-text caller receives that their terminal shows as something else or not at
// all, and the @ tokens that reached them as text.
struct PlainFacts {
    int escapes = 0;                  // ESC bytes: ANSI sequences
    int graphics = 0;                 // bytes 80h-FFh: CP437 line drawing and accents
    int controls = 0;                 // other control bytes than CR, LF, tab and backspace
    std::vector<std::string> tokens;  // distinct, in order of first appearance
    int token_count = 0;
};
PlainFacts MeasurePlain(std::string_view caller_bytes);

}  // namespace spincheck
