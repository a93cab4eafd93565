// The Windows OS layer under the machine, through its interface alone: the wait's events on
// a loopback connection, a borrowed socket made non-blocking and given back blocking, files
// read and written as bytes, the node's lock, and a path's text kept as the machine gave it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/host/os/clock.h"
#include "platform/host/os/files.h"
#include "platform/host/os/socket.h"
#include "platform/host/os/stream.h"
#include "platform/host/os/wait.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A connection on loopback: the door's end and the caller's, each closed once.
struct Connection {
    os::Handle door, caller;
    Connection() {
        os::NetFailure failure;
        std::uint16_t port = 0;
        os::Handle listening = os::Listen("127.0.0.1", "0", &port, failure);
        EXPECT_TRUE(listening.Valid()) << failure.reason;
        caller = os::Connect("127.0.0.1", std::to_string(port), failure);
        door = os::Accept(listening, failure);
        os::Close(listening);
        EXPECT_TRUE(door.Valid() && caller.Valid()) << failure.reason;
    }
    ~Connection() {
        os::Close(door);
        os::Close(caller);
    }
    void CloseCaller() {
        os::Close(caller);
        caller = os::kNoHandle;
    }
};

os::Events WaitFor(os::Handle handle, os::Events wanted) {
    os::Waiting w{handle, wanted};
    os::WaitOn(&w, 1, 2'000'000'000);
    return w.ready;
}

// (A caller's end behind bytes not yet read is not reported under wine: Winsock tells the end
// only once they have been read.)
TEST(WindowsWait, ReportsWhatASocketIsReadyFor) {
    struct Case {
        const char* what;
        std::function<void(Connection&)> act;
        os::Events wanted, ready;
    } cases[] = {
        {"bytes to read", [](Connection& c) { EXPECT_EQ(os::Write(c.caller, "x", 1).count, 1u); },
         os::kReadable, os::kReadable},
        {"room to write", [](Connection&) {}, os::kWritable, os::kWritable},
        {"bytes to read, only writing wanted",
         [](Connection& c) { EXPECT_EQ(os::Write(c.caller, "x", 1).count, 1u); }, os::kWritable,
         os::kWritable},
        {"the caller closed, reading wanted", [](Connection& c) { c.CloseCaller(); }, os::kReadable,
         os::kReadable},
        {"the caller closed, only its end wanted", [](Connection& c) { c.CloseCaller(); },
         os::kPeerClosed, os::kPeerClosed},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Connection c;
        // The door waits on its end from the start, before the caller does anything.
        os::Waiting first{c.door, os::kReadable};
        os::WaitOn(&first, 1, 0);
        k.act(c);
        std::this_thread::sleep_for(20ms);  // loopback delivers meanwhile
        EXPECT_EQ(WaitFor(c.door, k.wanted) & ~os::kHangUp, k.ready);
    }
}

TEST(WindowsWait, AQuietSocketWaitsOutItsTime) {
    Connection c;
    os::Waiting w{c.door, os::kReadable};
    const std::uint64_t start = os::MonotonicNanos();
    EXPECT_EQ(os::WaitOn(&w, 1, 30'000'000), 0);
    const std::uint64_t took = os::MonotonicNanos() - start;
    EXPECT_GE(took, 29'000'000u);
    EXPECT_LT(took, 500'000'000u);
    EXPECT_EQ(w.ready, 0u);
}

TEST(WindowsStream, ABorrowedSocketIsGivenBackBlocking) {
    Connection c;
    const os::Borrowed borrowed = os::Borrow(c.door);
    os::UseNonBlocking(borrowed);
    char byte = 0;
    EXPECT_EQ(os::Read(c.door, &byte, 1).status, os::Io::kWouldBlock);
    // The wait ties an event to the socket, which makes it non-blocking too.
    EXPECT_EQ(WaitFor(c.door, os::kWritable), os::kWritable);
    os::GiveBack(borrowed);
    std::thread later([&c] {
        std::this_thread::sleep_for(100ms);
        os::Write(c.caller, "k", 1);
    });
    const os::IoResult got = os::Read(c.door, &byte, 1);
    later.join();
    EXPECT_EQ(got.status, os::Io::kDone);
    EXPECT_EQ(byte, 'k');
    c.CloseCaller();
    EXPECT_EQ(os::Read(c.door, &byte, 1).status, os::Io::kEnd);
}

class WindowsFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("spin-os-" + std::to_string(rd()));
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string Path(const std::string& name) const { return os::PathText(root_) + "\\" + name; }
    fs::path root_;
};

TEST_F(WindowsFiles, BytesGoOutAndComeBackAsTheyAre) {
    const std::string bytes("line\r\nnext\nlast\r\x1a\0end", 21);
    os::SystemError error = 0;
    os::Handle f = os::MakeFile(Path("DATA.BIN").c_str(), error);
    ASSERT_TRUE(f.Valid()) << os::ErrorText(error);
    EXPECT_EQ(os::WriteAll(f, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(os::SizeOfFile(f), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(os::SeekFile(f, 0, os::SeekFrom::kStart), 0);
    std::string back(64, '\0');
    std::size_t done = 0;
    EXPECT_TRUE(os::ReadFile(f, back.data(), back.size(), done));
    EXPECT_EQ(back.substr(0, done), bytes);
    EXPECT_EQ(os::SeekFile(f, 4, os::SeekFrom::kStart), 4);
    EXPECT_TRUE(os::CutFileHere(f));
    EXPECT_EQ(os::SizeOfFile(f), 4);
    os::CloseFile(f);

    const os::PathInfo info = os::InfoOf(Path("DATA.BIN").c_str());
    EXPECT_TRUE(info.exists && info.regular && !info.folder && info.owner_writes);
    EXPECT_TRUE(os::InfoOf(os::PathText(root_).c_str()).folder);
    EXPECT_FALSE(os::InfoOf(Path("NONE.BIN").c_str()).exists);
    os::OpenFile(Path("NONE.BIN").c_str(), os::FileAccess::kRead, error);
    EXPECT_EQ(os::KindOf(error), os::FileError::kNotFound);
    os::OpenFile(Path("NOFOLDER\\NONE.BIN").c_str(), os::FileAccess::kRead, error);
    EXPECT_EQ(os::KindOf(error), os::FileError::kNotFolder);
    EXPECT_EQ(os::RemoveFile(Path("DATA.BIN").c_str()), 0);
    EXPECT_FALSE(os::InfoOf(Path("DATA.BIN").c_str()).exists);
}

TEST_F(WindowsFiles, AppendedLinesFollowEachOther) {
    const std::string log = Path("DOOR.LOG");
    for (const char* line : {"first", "second"}) {
        const os::Piece pieces[] = {{line, std::char_traits<char>::length(line)}, {"\n", 1}};
        EXPECT_EQ(os::AppendToFile(log.c_str(), pieces, 2), 0);
    }
    os::SystemError error = 0;
    os::Handle f = os::OpenFile(log.c_str(), os::FileAccess::kRead, error);
    std::string back(64, '\0');
    std::size_t done = 0;
    os::ReadFile(f, back.data(), back.size(), done);
    os::CloseFile(f);
    EXPECT_EQ(back.substr(0, done), "first\nsecond\n");
}

// A name beyond ASCII, made through the layer, is found again by its text in the folder's
// listing: the machine's DOS files look up names that way.
TEST_F(WindowsFiles, ANameBeyondAsciiKeepsItsText) {
    const std::string name = "M\xdcLL\xc4.TXT";  // the same letters in CP437 and CP1252 differ
    os::SystemError error = 0;
    os::Handle f = os::MakeFile(Path(name).c_str(), error);
    ASSERT_TRUE(f.Valid()) << os::ErrorText(error);
    os::CloseFile(f);
    int found = 0;
    for (const auto& entry : fs::directory_iterator(root_))
        found += os::PathText(entry.path().filename()) == name;
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(os::InfoOf(os::PathText(root_ / fs::path(name)).c_str()).regular);
}

// The node's lock: one holder at a time, free again once its handle is closed; a device
// is no file to lock.
TEST_F(WindowsFiles, ALockHasOneHolderAtATime) {
    const std::string node = Path("NMDOOR.1");
    os::SystemError error = 0;
    os::CloseFile(os::MakeFile(node.c_str(), error));
    os::Lock result{};
    long holder = -1;
    os::Handle first = os::LockFile(node.c_str(), result, holder, error);
    EXPECT_TRUE(first.Valid());
    EXPECT_EQ(result, os::Lock::kTaken);
    os::Handle second = os::LockFile(node.c_str(), result, holder, error);
    EXPECT_FALSE(second.Valid());
    EXPECT_EQ(result, os::Lock::kHeld);
    // The locked byte lies past the file's end: the file is read and written as ever.
    os::Handle f = os::OpenFile(node.c_str(), os::FileAccess::kReadWrite, error);
    EXPECT_EQ(os::WriteAll(f, "record", 6), 0);
    os::CloseFile(f);
    os::CloseFile(first);
    os::Handle third = os::LockFile(node.c_str(), result, holder, error);
    EXPECT_EQ(result, os::Lock::kTaken);
    os::CloseFile(third);
    EXPECT_FALSE(os::LockFile("NUL", result, holder, error).Valid());
    EXPECT_EQ(os::KindOf(error), os::FileError::kNotRegular);
}

TEST(WindowsDrives, ADriveIsTheHostsOwn) {
    EXPECT_EQ(os::HostDrive('C'), "C:\\");
    EXPECT_EQ(os::HostDrive('c'), "C:\\");
    EXPECT_EQ(os::HostDrive('1'), "");
}

}  // namespace
