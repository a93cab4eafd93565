// The door library's frame around one caller's visit: start-up from the BBS's records of
// the node, the fatal message, and the exit step that writes the door record back.
#include "door/startup.h"

#include "door/dropfile.h"
#include "door/input.h"
#include "door/output.h"
#include "door/port.h"
#include "door/state.h"
#include "door/status.h"
#include "door/util.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "platform/visit.h"

namespace door {

namespace {

constexpr std::string_view kBanner =
    "Spin Door Library v1.00 - serial, screen and call clock for BBS doors      ";
static_assert(kBanner.size() == 75);

constexpr std::uint8_t kBbsFileMode = platform::kOpenReadWrite | platform::kShareDenyNone;

platform::Text NodeFileName(std::string_view stem) {
    return platform::Text(stem) + LongToText(NodeNumber);
}

platform::Text FileNotFound(const platform::Text& path) {
    return platform::Text("\xFE File Not Found: ") + UpperCase(path);
}

platform::Text DoorInfoPath() { return JoinPath(BbsConfig.DoorFileDir(), NodeFileName("NMDOOR.")); }

// Out of line, each of the start-up's steps: the paths and files of one are off the stack
// before the next begins.
[[gnu::noinline]] void ReadNodeRecords();
[[gnu::noinline]] void StartVisit();
void WriteDoorInfo();

// Tells the visit's listener whom the door serves (empty before the records are read).
void NoteCaller() {
    const platform::Text name = DoorInfo.UserName();
    platform::NoteVisit(platform::VisitNote::kCallerKnown, 0, &name);
}

[[gnu::noinline]] void BadComPort(std::uint8_t com) {
    DoorFatal(platform::Text("\xFE Invalid Com Port: ") + LongToText(com) + " (must be 1 to 8)");
}

}  // namespace

void DoorFatal(const platform::Text& message) {
    platform::ClrScr();
    platform::ConWriteLn(kBanner);
    platform::Text rule;
    for (int i = 0; i < 75; ++i) rule += '-';
    platform::ConWriteLn(rule);
    platform::ConWriteLn(message);
    NoteCaller();
    platform::NoteVisit(platform::VisitNote::kStartFailed, 0, &message);
    platform::Halt(0);
}

void DoorInit() {
    ResetDoorState();
    DoorStartTick = StartCallClock();
    DoorStartup();
}

void DoorStartup() {
    if (platform::ParamCount() == 0) DoorFatal("Usage  : DOORNAME <Node Number>");

    platform::Text arg1 = platform::ParamStr(1);
    arg1.Cut(80);
    std::int32_t node = TextToLong(arg1);
    if (node < 1 || node > 255) DoorFatal("\xFE Invalid Node Number!");
    NodeNumber = static_cast<std::uint8_t>(node);
    platform::NoteVisit(platform::VisitNote::kNodeKnown, node);

    // A drop file named by argument 4 stands in for SYSTEM and the node's two records.
    if (!ReadDropFile()) ReadNodeRecords();
    StartVisit();
}

namespace {

void ReadNodeRecords() {
    BbsPath = platform::GetEnv("SYSTEM");
    BbsPath.Cut(80);
    if (!BbsPath.Empty() && BbsPath.Last() != '\\') {
        BbsPath += '\\';
        BbsPath.Cut(80);
    }
    if (BbsPath.Empty()) {
        DoorFatal(
            "\xFE You Must have enviroment SYSTEM set to point to your bbs path!\r\n"
            "\xFE Example: SET SYSTEM=C:\\BBS\\");
    }

    // The BBS's configuration record: 10000 bytes, read with deny-none sharing because the
    // BBS keeps its own files open on other nodes. The door reads only the parts it keeps.
    platform::Text config_path = JoinPath(BbsPath, NodeFileName("CONFIG."));
    if (!FileExists(config_path)) DoorFatal(FileNotFound(config_path));
    BbsConfig.bytes.fill(0);
    platform::RecordFile file;
    platform::AssignFile(file, config_path);
    platform::ResetFile(file, kBbsFileMode);
    cfg::ReadKept(BbsConfig.bytes.data(),
                  [&](std::size_t offset, std::uint8_t* to, std::size_t size) {
                      platform::SeekFile(file, offset);
                      platform::ReadBlock(file, to, size);
                  });
    // The record is 10000 bytes: a shorter file fails as the whole read would (error
    // 100), by reading its last byte.
    std::uint8_t last = 0;
    platform::SeekFile(file, cfg::kSize - 1);
    platform::ReadBlock(file, &last, 1);
    platform::CloseFile(file);

    platform::Text info_path = DoorInfoPath();
    if (!FileExists(info_path)) DoorFatal(FileNotFound(info_path));
    platform::AssignFile(file, info_path);
    platform::ResetFile(file);
    platform::ReadBlock(file, DoorInfo.bytes.data(), info::kSize);
    platform::CloseFile(file);
}

// From the loaded records on: capture file, the caller's port, the console window and
// the status panel.
void StartVisit() {
    NoteCaller();
    if (DoorInfo.CaptureOn()) OpenCaptureFile();

    if (!DoorInfo.LocalMode()) {
        // The serial library knows eight COM ports; any other number must not reach its
        // tables.
        std::uint8_t com = BbsConfig.ComPort();
        if (com < 1 || com > 8) BadComPort(com);
        OpenDoorPort();
    }

    const char* mode = DoorInfo.GraphicsIsAnsi() ? "ANS" : "ASC";
    for (int i = 0; i < 4; ++i) GraphicsMode[i] = mode[i];

    CurCol = platform::WhereX();
    CurRow = platform::WhereY();
    WindowBottom = platform::CurrentWindow().bottom;
    platform::Window(1, DoorInfo.StatusLineOn() ? 3 : 1, 80, WindowBottom);

    LastStatusTick = CallClockTicks();
    LastKeyTick = CallClockTicks();
    TimeWarningShown = false;

    if (DoorInfo.StatusLineOn()) {
        DrawStatus(StatusMode::kBlank);
        DrawStatus(StatusMode::kAll);
        // Back to the screen position the cursor had; a row above the window is ignored
        // and the cursor stays at the window's top-left corner.
        platform::GotoXY(CurCol, static_cast<std::uint8_t>(CurRow - 2));
    } else {
        platform::GotoXY(CurCol, static_cast<std::uint8_t>(CurRow - 1));
        platform::ConWriteLn();
    }
}

}  // namespace

namespace {

// The capture file's writing slot as its driver filled it, and whether a write through it
// has failed (a full disk): from then on nothing more is written, and no write ends the
// program with its error.
platform::TextDriverProc CaptureDriverWrite = nullptr;
bool CaptureWriteFailed = false;

std::uint16_t CaptureWrite(platform::TextFile& file) {
    if (!CaptureWriteFailed && CaptureDriverWrite(file) != 0) CaptureWriteFailed = true;
    file.buf_pos = 0;
    return 0;
}

}  // namespace

bool TakeCaptureFailure() {
    const bool failed = CaptureWriteFailed;
    CaptureWriteFailed = false;
    return failed;
}

void OpenCaptureFile() {
    // Whatever way the program ends, the capture file gets its last buffered bytes and is
    // closed: the step is added with the first opening of the run.
    if (!CaptureStepAdded) {
        platform::AddExitStep(CloseCaptureFile);
        CaptureStepAdded = true;
    }
    platform::Text path = JoinPath(BbsConfig.CaptureDir(), NodeFileName("NMCAP") + ".CAP");
    platform::AssignText(CaptureFile, path);
    const platform::TextOpen how =
        FileExists(path) ? platform::TextOpen::kAppend : platform::TextOpen::kRewrite;
    // A capture file that cannot be opened (its folder missing or read-only, a full disk)
    // leaves capture off, as a failed write does, and the visit goes on.
    if (std::uint16_t error = platform::TryOpenText(CaptureFile, how)) {
        DoorInfo.SetFlag(info::kCaptureOn, false);
        platform::NoteVisit(platform::VisitNote::kCaptureFailed, error, &path);
        return;
    }
    CaptureDriverWrite = CaptureFile.in_out;
    CaptureFile.in_out = CaptureWrite;
    CaptureWriteFailed = false;
}

void CloseCaptureFile() {
    if (CaptureFile.mode != platform::TextMode::kClosed) platform::CloseText(CaptureFile);
    if (TakeCaptureFailure()) platform::NoteVisit(platform::VisitNote::kCaptureFailed);
}

void DoorExit() {
    DoorInfo.SetSecondsAllowed(SecondsLeft());

    // A drop file is one-way: there is no record to write back.
    if (!CallerFromDropFile()) WriteDoorInfo();

    // The record first: it is what the BBS goes by. A capture file that cannot take its
    // last bytes (a full disk) loses them; the visit ends as it would have.
    if (DoorInfo.CaptureOn()) CloseCaptureFile();

    if (!DoorInfo.LocalMode()) {
        DrainForCaller();
        CloseDoorPort(DoorPort);
    }
}

namespace {

void WriteDoorInfo() {
    // Overwrite the record in place and then cut the file to its length: a write that
    // fails midway (disk full, I/O error) puts the old record back, so the BBS never finds
    // an empty, cut or half-written record (a SecondsAllowed of two values' bytes), and a
    // longer file still ends exactly at the record's end.
    platform::Text path = DoorInfoPath();
    platform::RecordFile file;
    platform::AssignFile(file, path);
    if (!FileExists(path)) {
        // Gone during the visit: made anew, and removed again when the write fails, so a
        // full disk leaves no empty record behind.
        platform::RewriteFile(file);
        platform::WriteNewBlock(file, DoorInfo.bytes.data(), info::kSize);
        platform::CloseFile(file);
        return;
    }
    platform::ResetFile(file);
    // The old bytes are kept on the heap, which at this point holds only the port's two
    // 1000-byte buffers of the 6400 bytes the first opening needed.
    void* old_record = platform::AllocBlock(info::kSize);
    platform::OverwriteBlock(file, DoorInfo.bytes.data(), info::kSize, old_record);
    if (old_record != nullptr) platform::FreeBlock(old_record, info::kSize);
    platform::TruncateFile(file);
    platform::CloseFile(file);
}

}  // namespace

}  // namespace door
