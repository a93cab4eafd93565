// Text files: the line-reading rules, appending past an end-of-file mark, buffered
// writing, driver slots, and errors ending the program.
#include <vector>

#include "fixture.h"

namespace {

using namespace platform;

class TextFileTest : public rttest::MachineTest {
protected:
    // All lines of a file read with the given buffer size, as a display loop reads them:
    // one line, then stop at the end of the file. A line that ended at a line end (not at
    // the file's end) is given with a "$" after it.
    std::vector<std::string> ReadAll(const std::string& bytes, std::uint16_t buffer_size) {
        Write("T.TXT", bytes);
        TextFile f;
        AssignText(f, "C:\\T.TXT");
        std::vector<char> buffer(buffer_size);
        SetTextBuf(f, buffer.data(), buffer_size);
        ResetText(f);
        std::vector<std::string> lines;
        do {
            Text line;
            ReadLine(f, line);
            lines.emplace_back(line.View());
            if (f.line_end_read) lines.back() += '$';
        } while (!EofText(f) && lines.size() < 100);
        CloseText(f);
        return lines;
    }
};

TEST_F(TextFileTest, LineReadingRules) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const std::string x300(300, 'x');
    const std::string x255(255, 'x');
    const Case cases[] = {
        {"CR LF lines", "one\r\ntwo\r\n", {"one$", "two$"}},
        {"no line end at the end", "one\r\ntwo", {"one$", "two"}},
        {"CR alone ends a line", "one\rtwo\r", {"one$", "two$"}},
        {"LF alone ends a line (Unix line ends)", "one\ntwo\n", {"one$", "two$"}},
        {"LF CR line ends: one line end each", "one\n\rtwo\n\r", {"one$", "two$"}},
        {"a Unix file: a CR ends a line too", "a\nb\rc\n", {"a$", "b$", "c$"}},
        {"Unix: LF CR LF is two line ends", "a\n\r\nb", {"a$", "$", "b"}},
        // Art moves down a row with a lone LF inside a CR LF file: the LF stays in its line.
        {"CR LF file: a lone LF is a byte of its line",
         "top\r\n\x1b[10Cabc\ndef\r\nghi\r\n",
         {"top$", "\x1b[10Cabc\ndef$", "ghi$"}},
        {"CR LF file: LF CR keeps the LF, the CR ends", "a\r\nb\n\rc", {"a$", "b\n$", "c"}},
        {"only the first LF after CR goes with it", "a\r\n\nb", {"a$", "\nb"}},
        {"CR file: LFs kept", "a\rb\nc\rd", {"a$", "b\nc$", "d"}},
        {"the first line end decides, even past 255 characters",
         x300 + "\r\nb\nc",
         {x255 + "$", "b\nc"}},
        {"a long LF line: cut at 255, rest skipped", x300 + "\n" + "tail", {x255 + "$", "tail"}},
        {"rest of a long line skipped", x300 + "\r\nnext", {x255 + "$", "next"}},
        {"255 exactly", std::string(255, 'y') + "\r\nz", {std::string(255, 'y') + "$", "z"}},
        {"Ctrl-Z mid-line ends the file",
         "ab\r\ncd\x1A"
         "ef\r\ngh",
         {"ab$", "cd"}},
        {"Ctrl-Z at a line start",
         "ab\r\n\x1A"
         "cd",
         {"ab$"}},
        {"Ctrl-Z in a skipped rest", x300 + "\x1A" + "\r\nnext", {x255}},
        {"empty file", "", {""}},
        {"only Ctrl-Z", "\x1A", {""}},
        {"empty lines", "\r\n\r\n", {"$", "$"}},
    };
    for (const Case& c : cases) {
        // A 3-byte buffer puts CR and LF, and the 255th character, on refill boundaries.
        for (std::uint16_t size : {std::uint16_t{128}, std::uint16_t{3}, std::uint16_t{1}}) {
            EXPECT_EQ(ReadAll(c.bytes, size), c.lines) << c.name << ", buffer " << size;
        }
    }
}

TEST_F(TextFileTest, EofLooksAtTheNextByte) {
    Write("T.TXT", "a\r\n\x1A");
    TextFile f;
    AssignText(f, "T.TXT");
    ResetText(f);
    EXPECT_FALSE(EofText(f));
    Text line;
    ReadLine(f, line);
    EXPECT_TRUE(EofText(f));
    ReadLine(f, line);  // reading on at the mark gives empty lines and stays there
    EXPECT_EQ(line, "");
    EXPECT_TRUE(EofText(f));
    CloseText(f);
}

TEST_F(TextFileTest, EachOpeningDecidesTheLineEndsAgain) {
    // One file variable read twice, as the display reads its screens: a Unix file first,
    // then a CR LF file whose lone LF must stay in its line.
    Write("UNIX.TXT", "a\nb\n");
    Write("DOS.TXT", "c\r\nd\ne\r\n");
    TextFile f;
    Text line;
    AssignText(f, "UNIX.TXT");
    ResetText(f);
    ReadLine(f, line);
    EXPECT_EQ(line, "a");
    CloseText(f);
    AssignText(f, "DOS.TXT");
    ResetText(f);
    ReadLine(f, line);
    ReadLine(f, line);
    EXPECT_EQ(line, "d\ne");
    CloseText(f);
}

TEST_F(TextFileTest, AppendCutsTheFirstCtrlZOfTheLast128Bytes) {
    struct Case {
        const char* name;
        std::string before;  // empty name of file below means: file missing
        bool exists;
        std::string after;
    };
    const std::string early = "a\x1A" + std::string(200, 'b');  // mark 202 bytes from the end
    const std::string late = std::string(20, 'c') + "\x1A" + std::string(200, 'd') + "\x1A" + "e";
    const Case cases[] = {
        {"mark at the end", "hello\r\n\x1A", true, "hello\r\nMORE"},
        {"first of two marks",
         "ab\x1A"
         "cd\x1A",
         true, "abMORE"},
        {"no mark", "plain", true, "plainMORE"},
        {"mark too far from the end", early, true, early + "MORE"},
        {"only the last 128 bytes count", late, true,
         std::string(20, 'c') + "\x1A" + std::string(200, 'd') + "MORE"},
        {"missing file is created", "", false, "MORE"},
        {"empty file", "", true, "MORE"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(root_ / "CAP.TXT");
        if (c.exists) Write("CAP.TXT", c.before);
        TextFile f;
        AssignText(f, "C:\\CAP.TXT");
        AppendText(f);
        WriteText(f, "MORE");
        CloseText(f);
        EXPECT_EQ(Read("CAP.TXT"), c.after) << c.name;
    }
}

TEST_F(TextFileTest, WritingIsBufferedUntilFullOrClosed) {
    TextFile f;
    AssignText(f, "OUT.TXT");
    RewriteText(f);
    WriteText(f, std::string(100, 'a'));
    EXPECT_EQ(Read("OUT.TXT"), "");  // still in the 128-byte buffer
    WriteText(f, std::string(100, 'b'));
    EXPECT_EQ(Read("OUT.TXT").size(), 128u);
    FlushText(f);
    EXPECT_EQ(Read("OUT.TXT").size(), 200u);
    WriteText(f, "end");
    CloseText(f);
    EXPECT_EQ(Read("OUT.TXT"), std::string(100, 'a') + std::string(100, 'b') + "end");
}

// A driver of its own, as the door library fills the slots: every slot is used as asked.
std::vector<std::string> g_calls;
std::uint16_t OwnOpen(TextFile& f) {
    g_calls.push_back(f.how == TextOpen::kReset ? "open-read" : "open-write");
    f.in_out = [](TextFile& t) -> std::uint16_t {
        if (t.mode == TextMode::kInput) {
            g_calls.push_back("read");
            static bool served = false;
            served = !served;
            t.buf_end = 0;
            if (served) {
                for (char c : std::string("xy\r\n")) t.buf[t.buf_end++] = c;
            }
        } else {
            g_calls.push_back("write " + std::string(t.buf, t.buf_pos));
            t.buf_pos = 0;
        }
        return 0;
    };
    return 0;
}

TEST_F(TextFileTest, DriverSlotsAreCalled) {
    TextFile f;
    AssignText(f, "ANY");
    f.open = OwnOpen;
    f.flush = [](TextFile&) -> std::uint16_t {
        g_calls.push_back("flush");
        return 0;
    };
    f.close = [](TextFile&) -> std::uint16_t {
        g_calls.push_back("close");
        return 0;
    };
    char small[4];
    SetTextBuf(f, small, sizeof small);
    RewriteText(f);
    WriteText(f, "abcdef");
    CloseText(f);
    ResetText(f);
    Text line;
    ReadLine(f, line);
    EXPECT_EQ(line, "xy");
    EXPECT_TRUE(EofText(f));
    CloseText(f);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"open-write", "write abcd", "flush", "write ef",
                                                 "close", "open-read", "read", "read", "close"}));
}

TEST_F(TextFileTest, ErrorsEndTheProgram) {
    Write("RO.TXT", "x");
    std::filesystem::permissions(root_ / "RO.TXT", std::filesystem::perms::owner_read);
    ClrScr();
    struct Case {
        const char* name;
        std::function<void(TextFile&)> action;
        int code;
    };
    const Case cases[] = {
        {"missing file",
         [](TextFile& f) {
             AssignText(f, "NONE.TXT");
             ResetText(f);
         },
         2},
        {"missing folder",
         [](TextFile& f) {
             AssignText(f, "NO\\T.TXT");
             RewriteText(f);
         },
         3},
        {"append to a read-only file",
         [](TextFile& f) {
             AssignText(f, "RO.TXT");
             AppendText(f);
         },
         5},
        {"not assigned", [](TextFile& f) { ResetText(f); }, 102},
        {"read a closed file",
         [](TextFile& f) {
             AssignText(f, "RO.TXT");
             Text l;
             ReadLine(f, l);
         },
         103},
        {"write a file open for reading",
         [](TextFile& f) {
             AssignText(f, "RO.TXT", kOpenRead);
             ResetText(f);
             WriteText(f, "x");
         },
         105},
        {"read a file open for writing",
         [](TextFile& f) {
             AssignText(f, "NEW.TXT");
             RewriteText(f);
             EofText(f);
         },
         104},
    };
    for (const Case& c : cases) {
        TextFile f;
        EXPECT_EQ(ExitCode([&] { c.action(f); }), c.code) << c.name;
    }
    EXPECT_EQ(rttest::RowText(WhereY() - 1, 1, 19), "Runtime error 104  ");
}

}  // namespace
