// A first DOS program: shows that start-up, the command tail, the environment, the heap,
// file creation and 64-bit arithmetic work, by writing what it sees to HELLO.OUT.
#include "platform/dos/intcall.h"
#include "platform/runtime.h"

namespace {

platform::Text Number(std::uint32_t v) {
    char digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    platform::Text t;
    while (n > 0) t += digits[--n];
    return t;
}

void Line(platform::RecordFile& f, const platform::Text& t) {
    platform::Text line = t + "\r\n";
    platform::WriteBlock(f, line.ch, line.len);
}

// Kept out of line so the compiler must call its 64-bit division helper.
[[gnu::noinline]] std::uint64_t Divide(std::uint64_t a, std::uint64_t b) { return a / b; }

}  // namespace

namespace platform {

void ProgramMain() {
    ConWriteLn("hello from DOS");
    RecordFile f;
    AssignFile(f, "HELLO.OUT");
    RewriteFile(f);
    Line(f, Text("args=") + Number(static_cast<std::uint32_t>(ParamCount())));
    for (int i = 1; i <= ParamCount(); ++i) Line(f, Text("arg=") + ParamStr(i));
    Line(f, Text("SYSTEM=") + GetEnv("SYSTEM"));
    Line(f, Text("div=") + Number(static_cast<std::uint32_t>(Divide(0x123456789ULL, 1000))));
    void* a = AllocBlock(4096);
    Line(f, Text("alloc=") + (a ? "ok" : "none"));
    Line(f, Text("heap=") + Number(MemAvail() + (a ? 4096 : 0)));
    Line(f, Text("stack=") + Number(DosStackUsed()));
    // The host found at start-up: 0 on bare DOS, else how the waits give their slice back.
    Line(f, Text("slice=") + Number(static_cast<std::uint32_t>(TimeSliceRelease())));

    // The raw services: a write of 0 bytes cuts the file at the position.
    DosHandle h = 0;
    std::uint16_t done = 0;
    std::uint32_t pos = 0;
    std::uint16_t e1 = DosCreate("T.DAT", 0, h);
    std::uint16_t e2 = DosWrite(h, "abcdefgh", 8, done);
    std::uint16_t e3 = DosSeek(h, 3, SeekFrom::kStart, pos);
    std::uint16_t e4 = DosWrite(h, "", 0, done);
    std::uint16_t e5 = DosClose(h);
    Line(f, Text("create=") + Number(e1) + "," + Number(e2) + "," + Number(e3) + "," + Number(e4) +
                "," + Number(e5));
    char back[8] = {};
    DosOpen("T.DAT", kOpenRead | kShareDenyNone, h);
    DosRead(h, back, sizeof back, done);
    DosSeek(h, 0, SeekFrom::kEnd, pos);
    DosClose(h);
    Line(f, Text("read=") + std::string_view(back, done) + ",end=" + Number(pos));
    std::uint16_t attr = 0;
    DosGetAttributes("T.DAT", attr);
    std::uint16_t dir_attr = 0;
    DosGetAttributes("SUB", dir_attr);
    Line(f, Text("attr=") + Number(attr & kAttrArchive) + "," + Number(dir_attr & kAttrDirectory));
    Line(f, Text("missing=") + Number(DosOpen("NOPE.X", kOpenRead, h)) + "," +
                Number(DosGetAttributes("NOPE\\X.Y", attr)));
    DosTime t = DosGetTime();
    Line(f,
         Text("time=") +
             (t.hour < 24 && t.minute < 60 && t.second < 60 && t.hundredths < 100 ? "ok" : "bad"));
    CloseFile(f);
    Halt(3);
}

}  // namespace platform
