// spincheck as a sysop runs it: the table on the sample BBS and on a folder with gaps and
// strays, what it says of files the door shows otherwise than meant, the exit codes, the
// usage errors, where the pictures go, and pictures that show what the caller's terminal
// shows.
#include <ansilove.h>
#include <gd.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/run_tool.h"
#include "tools/support/caller_screen.h"

namespace {

namespace fs = std::filesystem;

using Result = spintest::ToolResult;

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs build/bin/spincheck in the folder `cwd` with drive C: at `drive_c`.
Result RunSpincheck(const std::vector<std::string>& args, const fs::path& drive_c,
                    const fs::path& cwd, const std::string& more_env = "") {
    std::string command = "cd " + Quote(cwd.string()) +
                          " && env PC_DRIVE_C=" + Quote(drive_c.string()) + " " + more_env + " " +
                          Quote(std::string(SPIN_BIN_DIR) + "/spincheck");
    for (const std::string& a : args) command += " " + Quote(a);
    return spintest::RunTool(command);
}

// The table line that starts with the number (after its right-aligned padding).
std::string RowOf(const std::string& table, const std::string& number) {
    std::size_t at = 0;
    while (at < table.size()) {
        std::size_t end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        std::string line = table.substr(at, end - at);
        std::size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos &&
            line.compare(first, number.size() + 2, number + "  ") == 0)
            return line;
        at = end + 1;
    }
    return "";
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path SourceDir() { return fs::path(SPIN_SOURCE_DIR); }

class SpincheckTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("spincheck-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "C" / "TEXT");
        out = dir / "out";
    }
    void TearDown() override { fs::remove_all(dir); }
    void Add(const std::string& name, const std::string& bytes) {
        std::ofstream f(dir / "C" / "TEXT" / name, std::ios::binary);
        f << bytes;
    }
    Result Check(std::vector<std::string> args) {
        args.push_back("--out");
        args.push_back(out.string());
        return RunSpincheck(args, dir / "C", dir);
    }
    fs::path dir, out;
};

TEST_F(SpincheckTool, SampleBbsHasEveryScreenOfEachDoor) {
    const fs::path sample = SourceDir() / "sample";
    const fs::path text = sample / "BBS" / "TEXT1";
    for (const std::string prefix : {"LOFF", "WEL", "LIN"}) {
        const std::string door = prefix == "LOFF"  ? "SPINOUT"
                                 : prefix == "WEL" ? "SPINHELLO"
                                                   : "spingate";
        fs::remove_all(out);
        Result r = RunSpincheck({"C:\\BBS\\TEXT1\\", "3", "--door", door, "--out", out.string()},
                                sample, dir);
        EXPECT_EQ(r.code, 0) << r.out;
        // Sizes as the folder holds them; screen 2 comes in two renditions.
        const std::string size0 = std::to_string(fs::file_size(text / (prefix + ".PCB")));
        EXPECT_NE(RowOf(r.out, "0").find(prefix + " "), std::string::npos) << r.out;
        EXPECT_NE(RowOf(r.out, "0").find(" " + size0 + " "), std::string::npos) << r.out;
        const std::string row2 = RowOf(r.out, "2");
        EXPECT_NE(row2.find(std::to_string(fs::file_size(text / (prefix + "2.ANS")))),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("every caller gets all 2 renditions"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("3 of 3 numbers have a rendition"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("never draws"), std::string::npos) << r.out;
        for (const std::string& name :
             std::vector<std::string>{prefix, prefix + "1", prefix + "2"}) {
            EXPECT_TRUE(fs::exists(out / (name + ".ansi.png"))) << name;
            EXPECT_TRUE(fs::exists(out / (name + ".plain.png"))) << name;
        }
        EXPECT_TRUE(fs::exists(out / "sheet.png"));
        // A colour-coded screen: the ANSI caller gets colours the plain-text caller does not.
        EXPECT_NE(Slurp(out / (prefix + ".ansi.png")), Slurp(out / (prefix + ".plain.png")));
    }
}

TEST_F(SpincheckTool, NumbersWithoutARenditionFailTheCheck) {
    const fs::path sample = SourceDir() / "sample";
    Result r = RunSpincheck({"C:\\BBS\\TEXT1\\", "8", "--out", out.string()}, sample, dir);
    EXPECT_EQ(r.code, 1) << r.out;
    // Five missing numbers in a row are one row of the table.
    EXPECT_NE(RowOf(r.out, "3-7").find("no rendition for these 5 numbers"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("3 of 8 numbers have a rendition"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out / "LOFF3.ansi.png"));
}

// A host folder, as the door on the host takes one, with or without its trailing '/'.
TEST_F(SpincheckTool, HostFolderIsCheckedAsTheDoorTakesIt) {
    Add("loff.pcb", "Hello\r\n");
    Add("LOFF1.ASC", "Bye\r\n");
    const std::string folder = (dir / "C" / "TEXT").string();
    for (const std::string& textdir : {folder, folder + "/"}) {
        SCOPED_TRACE(textdir);
        fs::remove_all(out);
        Result r = Check({textdir, "2"});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_NE(r.out.find("2 of 2 numbers have a rendition"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("does not end in a backslash"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(out / "LOFF1.plain.png"));
    }
}

TEST_F(SpincheckTool, FolderWithGapsAndStraysNamesEachProblem) {
    Add("LOFF.PCB", "@X0AHello @user@, see you\r\n@X07bye @\x82t\x82\r\n");
    Add("loff2.ans", "first\r\nsecond\x1ahidden text\r\n");
    Add("LOFF2.ASC", "third\x01\r\nfourth\x01\r\n");
    Add("LOFF3.ASC", std::string(100, 'x') + "\r\n\xc9\xcd\xbb pause\x01 here\r\n");
    std::string tall;
    for (int i = 0; i < 30; ++i) tall += "line " + std::to_string(i) + "\r\n";
    Add("LOFF4.ASC", tall);
    Add("LOFF0.PCB", "zero\r\n");
    Add("LOFF7.ASC", "seven\r\n");
    Add("LOFF05.ANS", "five\r\n");
    Result r = Check({"C:\\TEXT\\", "6"});
    EXPECT_EQ(r.code, 1) << r.out;
    struct Case {
        std::string row, says;
    } cases[] = {
        {"0", "2 @ tokens that are not colour codes, shown as text: @USER@, @\u00e9T\u00e9"},
        {"1", "no rendition: a caller who draws 1 gets nothing"},
        {"2", ".ANS: Ctrl-Z at byte 13 ends the screen: the 13 bytes after it never show"},
        {"3", ".ASC: the door waits for a key at 1 Pause prompt"},
        {"4", "30 lines, more than an 80x25 screen: the door pages no screen, so the top 6 rows"},
        {"5", "no rendition"},
    };
    for (const Case& c : cases)
        EXPECT_NE(RowOf(r.out, c.row).find(c.says), std::string::npos) << c.row << "\n" << r.out;
    // Each rendition's Pause prompts, as the door reported them when it showed that one.
    EXPECT_NE(r.out.find(".ASC: the door waits for a key at 2 Pause prompts"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find(".ANS: the door waits"), std::string::npos) << r.out;
    // Notes after a row's first come on lines of their own.
    EXPECT_NE(r.out.find(".ASC: 1 line runs past column 80 and wraps"), std::string::npos);
    EXPECT_NE(r.out.find(".ASC: a plain-text caller gets 3 CP437 graphics bytes"),
              std::string::npos);
    EXPECT_NE(r.out.find("LOFF0.PCB   never drawn: screen 0 is LOFF.PCB"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("LOFF05.ANS  never drawn: the door opens LOFF5.ANS"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("LOFF7.ASC   never drawn: the door draws 0 to 5 only"), std::string::npos)
        << r.out;
    EXPECT_TRUE(fs::exists(out / "LOFF2.ansi.png"));
    EXPECT_FALSE(fs::exists(out / "LOFF1.ansi.png"));
    // A folder the door cannot find.
    Result nowhere = Check({"C:\\NOWHERE\\", "2"});
    EXPECT_EQ(nowhere.code, 1);
    EXPECT_NE(nowhere.out.find("no folder C:\\NOWHERE\\"), std::string::npos) << nowhere.out;
    Result joined = Check({"C:\\TEXT", "1"});
    EXPECT_EQ(joined.code, 1);
    EXPECT_NE(joined.out.find("does not end in a backslash"), std::string::npos) << joined.out;
}

TEST_F(SpincheckTool, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{}, "textdir and howmany are needed"},
        {{"C:\\TEXT\\"}, "textdir and howmany are needed"},
        {{"C:\\TEXT\\", "3", "extra"}, "too many arguments"},
        {{"C:\\TEXT\\", "0"}, "as 0, no screens"},
        {{"C:\\TEXT\\", "abc"}, "as 0, no screens"},
        {{"C:\\TEXT\\", "65536"}, "as 65536, no screens"},
        {{"C:\\TEXT\\", "3", "--door", "SPINNER"}, "no door SPINNER"},
        {{"C:\\TEXT\\", "3", "--page"}, "--page needs a value"},
        {{"C:\\TEXT\\", "3", "--page", "0"}, "--page takes a number of lines"},
        {{"C:\\TEXT\\", "3", "--bogus"}, "unknown option --bogus"},
    };
    for (const Case& c : cases) {
        Result r = RunSpincheck(c.args, dir / "C", dir);
        EXPECT_EQ(r.code, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("usage: spincheck"), std::string::npos) << r.out;
    }
    Result help = RunSpincheck({"--help"}, dir / "C", dir);
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("usage: spincheck"), std::string::npos);
}

// The check's caller answers 2000 prompts: at the next the door waits for a key until its
// idle limit ends the visit, and a screen cut short is no picture of the screen.
TEST_F(SpincheckTool, AScreenTheDoorDoesNotShowWholeStopsTheCheck) {
    Add("LOFF.ASC", "top\r\n" + std::string(2001, '\x01') + "\r\nend\r\n");
    Result r = Check({"C:\\TEXT\\", "1"});
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_NE(r.out.find("did not show the whole screen: its log says end=idle"), std::string::npos)
        << r.out;
}

TEST_F(SpincheckTool, PicturesStayOutOfTheTextFolderUnlessAsked) {
    Add("LOFF.ASC", "hello\r\n");
    const fs::path text = dir / "C" / "TEXT";
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    Result r = RunSpincheck({"C:\\TEXT\\", "1"}, dir / "C", text, "TMPDIR=" + Quote(tmp.string()));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_FALSE(fs::exists(text / "spincheck-spinout"));
    EXPECT_TRUE(fs::exists(tmp / "spincheck-spinout" / "LOFF.ansi.png")) << r.out;
    // Elsewhere the default is a folder in the current one.
    r = RunSpincheck({"C:\\TEXT\\", "1"}, dir / "C", dir);
    EXPECT_TRUE(fs::exists(dir / "spincheck-spinout" / "sheet.png")) << r.out;
}

// What the table says of a screen's lines and of its bytes, one screen at a time.
TEST_F(SpincheckTool, TheTableSaysWhatTheCallerWillSee) {
    std::string page24, page22, full, wrapping;
    for (int i = 0; i < 24; ++i) page24 += "row " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 22; ++i) page22 += "row " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 25; ++i)
        full += std::string(80, static_cast<char>('a' + i)) + (i < 24 ? "\r\n" : "");
    for (int i = 0; i < 40; ++i) wrapping += std::string(200, 'w') + "\r\n";
    std::string sauce(128, ' ');
    sauce.replace(0, 7, "SAUCE00");
    sauce[94] = 1;   // character art
    sauce[95] = 1;   // ANSI
    sauce[105] = 1;  // iCE colours
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        const char* lines;  // the lines column
        std::vector<std::string> says, never;
    };
    const Case cases[] = {
        {"24 lines and their line ends fit an 80x25 screen",
         "LOFF.ASC",
         page24,
         "24",
         {},
         {"scroll away"}},
        {"a full 80x25 picture with no last line end",
         "LOFF.ANS",
         full,
         "25",
         {},
         {"scroll away", "wraps"}},
        {"lines that wrap count every row they take",
         "LOFF.ASC",
         wrapping,
         "120",
         {"40 lines run past column 80", "120 lines, more than an 80x25 screen", "top 96 rows"},
         {}},
        {"colour codes with digits the door does not take",
         "LOFF.PCB",
         "@X0ehi @X0Gthere @X0e @x1Fok\r\n",
         "1",
         {".PCB: 3 colour codes with a digit other than 0-9 or A-F (upper case): @X0e, @X0G: "
          "each vanishes"},
         {}},
        {"iCE colours where characters blink",
         "LOFF.ANS",
         "\x1b[5;47mbright\x1b[0m\r\n\x1a" + sauce,
         "1",
         {".ANS: its SAUCE record asks for iCE colours: the caller's terminal blinks 6 "
          "characters where the art means a bright background"},
         {}},
        {"iCE colours where nothing blinks",
         "LOFF.ANS",
         "\x1b[47mgrey\x1b[5m    \x1b[0m\r\n\x1a" + sauce,
         "1",
         {},
         {"iCE"}},
        {"a cursor moved past column 80 wraps nothing, a line written past it does",
         "LOFF.ANS",
         "\x1b[1;100Hx\x1b[2;200Hy\x1b[3;79Habc\r\n\x1b[4;1H" + std::string(200, 'w'),
         "6",
         {".ANS: 2 lines run past column 80 and wrap"},
         {}},
        {"colour codes cut short by a line end or the file's end",
         "LOFF.PCB",
         "@X\r\n@X0\r\n@X0\r\ntext@X1",
         "4",
         {".PCB: 4 colour codes cut short by a line end or the file's end: @X, @X0, @X1:"},
         {"digit other than"}},
        {"a colour code whose @ closes a token",
         "LOFF.PCB",
         "@@X1Ehello @NAME@X07\r\n",
         "1",
         {".PCB: 2 colour codes right after an @ token, whose closing @ is the code's: "
          "@@X1E, @NAME@X07: the door shows the token and the code as text"},
         {}},
        {"a screen without a clear first sits lower on the sysop's screen",
         "LOFF.ASC",
         page22,
         "22",
         {"the sysop's screen shows it 2 rows lower or more",
          "the sysop's screen scrolls the top 2 rows away with the status panel on"},
         {"with it off", "scroll away"}},
        {"a screen that clears first stands at the top",
         "LOFF.PCB",
         "@X07@CLS@" + page22,
         "22",
         {},
         {"sysop's screen", "console lines"}},
        {"a sequence with more parameters than libvterm holds",
         "LOFF.ANS",
         "a\x1b[" + std::string(16, ';') + "1mb\x1b[" + std::string(40, ':') + "mc\r\n",
         "1",
         {},
         {}},
        {"a screen placing its rows leaves the console lines where it draws nothing",
         "LOFF.ANS",
         "\x1b[0m\x1b[3;1Hplaced\r\n",
         "3",
         {"the door's two console lines (howmany and the number drawn) stay"},
         {"rows lower"}},
        {"a UTF-8 file",
         "LOFF.ASC",
         "\xef\xbb\xbf"
         "Caf\xc3\xa9 \xe2\x94\x80\r\n",
         "1",
         {".ASC: a UTF-8 byte-order mark and UTF-8 characters: the door sends bytes as they "
          "are"},
         {}},
        {"CP437 art is not taken for UTF-8",
         "LOFF.ASC",
         "\xdb\xb1\xc9\xcd\xbb\r\n",
         "1",
         {},
         {"UTF-8"}},
        {"an empty file",
         "LOFF.ASC",
         "",
         "0",
         {".ASC is empty: the caller gets nothing of it"},
         {}},
        {"a screen with Pause prompts goes out whole, every prompt answered",
         "LOFF.ASC",
         "first\x01\r\nsecond" + std::string(300, '\x01') + "\r\nlast\r\n",
         "3",
         {".ASC: the door waits for a key at 301 Pause prompts"},
         {}},
        {"a Ctrl-A past the Ctrl-Z raises no prompt",
         "LOFF.ASC",
         "shown\r\n\x1a\x01",
         "1",
         {},
         {"Pause prompt"}},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "C" / "TEXT");
        fs::create_directories(dir / "C" / "TEXT");
        Add(c.file, c.bytes);
        Result r = Check({"C:\\TEXT\\", "1"});
        EXPECT_EQ(r.code, 0) << c.what << "\n" << r.out;
        const std::string row = RowOf(r.out, "0");
        const std::string after_row = r.out.substr(r.out.find(row));
        const std::string table = after_row.substr(0, after_row.find("\n\n"));
        std::istringstream cells(row);
        std::string number, name, pcb, ans, asc, lines;
        cells >> number >> name >> pcb >> ans >> asc >> lines;
        EXPECT_EQ(lines, c.lines) << c.what << "\n" << r.out;
        for (const std::string& say : c.says)
            EXPECT_NE(table.find(say), std::string::npos) << c.what << ": " << say << "\n" << r.out;
        for (const std::string& say : c.never)
            EXPECT_EQ(table.find(say), std::string::npos) << c.what << ": " << say << "\n" << r.out;
    }
}

// ---- pictures ------------------------------------------------------------------------------

struct ImageDeleter {
    void operator()(gdImage* image) const { gdImageDestroy(image); }
};
using Image = std::unique_ptr<gdImage, ImageDeleter>;

Image Decode(const std::string& png) {
    return Image(
        gdImageCreateFromPngPtr(static_cast<int>(png.size()), const_cast<char*>(png.data())));
}

// libansilove's picture of bytes (ANSI) or of cells (binary, 80 columns), with its
// default options otherwise.
std::string AnsiloveOf(const fs::path& scratch, const std::string& bytes, bool cells = false) {
    {
        std::ofstream f(scratch, std::ios::binary | std::ios::trunc);
        f << bytes;
    }
    ansilove_ctx ctx;
    ansilove_options options;
    std::string png;
    if (ansilove_init(&ctx, &options) == 0) {
        options.columns = 80;
        if (ansilove_loadfile(&ctx, scratch.c_str()) == 0 &&
            (cells ? ansilove_binary(&ctx, &options) : ansilove_ansi(&ctx, &options)) == 0)
            png.assign(reinterpret_cast<const char*>(ctx.png.buffer),
                       static_cast<std::size_t>(ctx.png.length));
    }
    ansilove_clean(&ctx);
    return png;
}

// The number of pixels in which two pictures differ; -1 when their sizes differ.
int Differ(const Image& got, const Image& want) {
    if (gdImageSX(got.get()) != gdImageSX(want.get()) ||
        gdImageSY(got.get()) != gdImageSY(want.get()))
        return -1;
    int differ = 0;
    for (int y = 0; y < gdImageSY(want.get()); ++y)
        for (int x = 0; x < gdImageSX(want.get()); ++x) {
            int a = gdImageGetPixel(got.get(), x, y), b = gdImageGetPixel(want.get(), x, y);
            if (gdImageRed(got.get(), a) != gdImageRed(want.get(), b) ||
                gdImageGreen(got.get(), a) != gdImageGreen(want.get(), b) ||
                gdImageBlue(got.get(), a) != gdImageBlue(want.get(), b))
                ++differ;
        }
    return differ;
}

// Cells for libansilove's binary loader: each character in grey on black, the row filled
// to 80 columns with blanks.
std::string GreyCells(const std::string& text) {
    std::string cells;
    for (char c : text + std::string(80 - text.size() % 80, ' ')) {
        cells += c;
        cells += '\x07';
    }
    return cells;
}

// Each picture is what the caller's terminal shows, drawn as libansilove draws a screen
// that has no wrap, backspace or escape to carry out: the same cells written plainly.
TEST_F(SpincheckTool, PicturesShowWhatTheCallersTerminalShows) {
    const fs::path scratch = dir / "want.bin";
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
        std::string ansi_picture, plain_picture;  // libansilove's pictures of what shows
        bool plain_as_cells;                      // the plain picture's bytes are cells
    };
    const std::string x80(80, 'x');
    const Case cases[] = {
        {"an 80-column row and its CR LF take one row", "LOFF.ANS", x80 + "\r\ny\r\n", x80 + "y",
         x80 + "y", false},
        {"a plain-text terminal shows the escape sequences", "LOFF.ANS", "\x1b[1;31mred\x1b[0m\r\n",
         "\x1b[1;31mred", GreyCells("\x1b[1;31mred\x1b[0m"), true},
        {"the Pause prompt is erased as the terminal erases it", "LOFF.ASC",
         "ab\x01"
         "cd\r\n",
         "abcd", "abcd", false},
        {"ESC [s and ESC [u save and restore the cursor, as on a DOS ANSI terminal", "LOFF.ANS",
         "ab\x1b[s\r\n\r\ncd\x1b[uef\r\n", "abef\r\n\r\ncd",
         GreyCells("ab\x1b[s") + GreyCells("") + GreyCells("cd\x1b[uef"), true},
        {"a screen of Pause prompts shows whole once each is answered", "LOFF.ANS",
         "\x01one\x01\x01\r\ntwo\x01\r\n\x01three\r\n", "one\r\ntwo\r\nthree",
         "one\r\ntwo\r\nthree", false},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "C" / "TEXT");
        fs::create_directories(dir / "C" / "TEXT");
        Add(c.file, c.bytes);
        Result r = Check({"C:\\TEXT\\", "1"});
        ASSERT_EQ(r.code, 0) << r.out;
        Image ansi = Decode(Slurp(out / "LOFF.ansi.png"));
        Image plain = Decode(Slurp(out / "LOFF.plain.png"));
        Image want_ansi = Decode(AnsiloveOf(scratch, c.ansi_picture));
        Image want_plain = Decode(AnsiloveOf(scratch, c.plain_picture, c.plain_as_cells));
        ASSERT_TRUE(ansi && plain && want_ansi && want_plain) << c.what;
        EXPECT_EQ(Differ(ansi, want_ansi), 0) << c.what << ", ANSI caller";
        EXPECT_EQ(Differ(plain, want_plain), 0) << c.what << ", plain-text caller";
    }
}

// Real screens the door passes through unchanged (no @ and no Ctrl-A before their Ctrl-Z):
// the ANSI caller's picture is as tall as the lines column says, and a row of it is black
// exactly where the caller's terminal shows an empty row (a picture that doubled a row
// would show a black row where the terminal shows art).
TEST_F(SpincheckTool, RealScreensPicturesAreAsTallAsTheCallersScreen) {
    const fs::path screens = SourceDir() / ".." / "shared" / "screens";
    if (!fs::is_directory(screens)) GTEST_SKIP() << "no screens folder beside the source tree";
    int compared = 0;
    for (const auto& e : fs::recursive_directory_iterator(screens)) {
        if (e.path().extension() != ".ans") continue;
        const std::string bytes = Slurp(e.path());
        const std::string shown = bytes.substr(0, bytes.find('\x1a'));
        if (shown.find('@') != std::string::npos || shown.find('\x01') != std::string::npos)
            continue;
        fs::remove_all(dir / "C" / "TEXT");
        fs::create_directories(dir / "C" / "TEXT");
        Add("LOFF.ANS", bytes);
        Result r = Check({"C:\\TEXT\\", "1"});
        ASSERT_EQ(r.code, 0) << r.out;
        std::istringstream cells(RowOf(r.out, "0"));
        std::string number, name, pcb, ans, asc;
        int lines = 0;
        cells >> number >> name >> pcb >> ans >> asc >> lines;
        const std::string what = e.path().filename().string();
        Image got = Decode(Slurp(out / "LOFF.ansi.png"));
        ASSERT_TRUE(got) << what;
        ASSERT_EQ(gdImageSY(got.get()), lines * 16) << what;
        ASSERT_EQ(gdImageSX(got.get()), 640) << what;
        // What the caller gets of such a file: its bytes, a LF alone going out as CR LF in
        // a file whose first line end is one.
        std::string sent = shown;
        if (const std::size_t first = shown.find_first_of("\r\n");
            first != std::string::npos && shown[first] == '\n') {
            sent.clear();
            for (char c : shown) sent += c == '\n' ? std::string("\r\n") : std::string(1, c);
        }
        spintest::CallerScreen terminal(lines + 26);
        terminal.Feed(sent);
        for (int row = 1; row <= lines; ++row) {
            bool empty = true;
            for (int col = 1; col <= 80 && empty; ++col) {
                // Nothing shows of a blank on black, or of black text on black.
                const std::uint8_t attr = terminal.Attr(row, col);
                empty =
                    (attr & 0x70) == 0 && (terminal.Char(row, col) == ' ' || (attr & 0x0F) == 0);
            }
            bool black = true;
            for (int y = (row - 1) * 16; y < row * 16 && black; ++y)
                for (int x = 0; x < 640 && black; ++x) {
                    const int p = gdImageGetPixel(got.get(), x, y);
                    black = gdImageRed(got.get(), p) == 0 && gdImageGreen(got.get(), p) == 0 &&
                            gdImageBlue(got.get(), p) == 0;
                }
            EXPECT_EQ(black, empty) << what << ", row " << row;
        }
        ++compared;
    }
    EXPECT_GT(compared, 0) << "no ANSI screen the door passes through unchanged";
    std::cout << compared << " real screens compared\n";
}

}  // namespace
