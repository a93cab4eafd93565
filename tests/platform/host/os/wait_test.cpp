// The wait on handles: what poll() reports comes back as the layer's events, wanted or
// reported unasked, and a quiet set waits out its time.
#include "platform/host/os/wait.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "platform/host/os/posix/fd.h"

namespace {

// A connected socket pair and a pipe; each case does something to them, then waits on
// one end.
struct Ends {
    int sock[2] = {-1, -1};
    int pipe_ends[2] = {-1, -1};
    Ends() {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sock), 0);
        EXPECT_EQ(pipe(pipe_ends), 0);
    }
    ~Ends() {
        for (int fd : {sock[0], sock[1], pipe_ends[0], pipe_ends[1]})
            if (fd >= 0) close(fd);
    }
    void Close(int& fd) {
        close(fd);
        fd = -1;
    }
};

TEST(WaitOn, ReportsWhatEachHandleIsReadyFor) {
    struct Case {
        const char* what;
        std::function<int(Ends&)> act;  // returns the descriptor waited on
        os::Events wanted, ready;
    } cases[] = {
        {"bytes to read",
         [](Ends& e) {
             EXPECT_EQ(write(e.sock[1], "x", 1), 1);
             return e.sock[0];
         },
         os::kReadable, os::kReadable},
        {"room to write", [](Ends& e) { return e.sock[0]; }, os::kWritable, os::kWritable},
        {"bytes to read, only writing wanted",
         [](Ends& e) {
             EXPECT_EQ(write(e.sock[1], "x", 1), 1);
             return e.sock[0];
         },
         os::kWritable, os::kWritable},
        {"the peer closed its sending half",
         [](Ends& e) {
             shutdown(e.sock[1], SHUT_WR);
             return e.sock[0];
         },
         os::kPeerClosed, os::kPeerClosed},
        {"the peer closed its sending half, reading wanted",
         [](Ends& e) {
             shutdown(e.sock[1], SHUT_WR);
             return e.sock[0];
         },
         os::kReadable, os::kReadable},
        {"the writer of a pipe went away",
         [](Ends& e) {
             e.Close(e.pipe_ends[1]);
             return e.pipe_ends[0];
         },
         os::kPeerClosed, os::kHangUp},
        {"the reader of a pipe went away",
         [](Ends& e) {
             e.Close(e.pipe_ends[0]);
             return e.pipe_ends[1];
         },
         os::kWritable, os::kWritable | os::kError},
        {"no open descriptor",
         [](Ends& e) {
             int fd = e.pipe_ends[0];
             e.Close(e.pipe_ends[0]);
             return fd;
         },
         os::kReadable, os::kInvalid},
    };
    for (const Case& c : cases) {
        Ends ends;
        os::Waiting w{os::FromFd(c.act(ends)), c.wanted, 0};
        EXPECT_EQ(os::WaitOn(&w, 1, 0), 1) << c.what;
        EXPECT_EQ(w.ready, c.ready) << c.what;
    }
}

TEST(WaitOn, OnlyTheReadyItemsOfASetAreMarked) {
    Ends ends;
    ASSERT_EQ(write(ends.pipe_ends[1], "x", 1), 1);
    os::Waiting set[] = {{os::FromFd(ends.sock[0]), os::kReadable, 7},
                         {os::FromFd(ends.pipe_ends[0]), os::kReadable, 7}};
    EXPECT_EQ(os::WaitOn(set, 2, 0), 1);
    EXPECT_EQ(set[0].ready, 0u);
    EXPECT_EQ(set[1].ready, os::kReadable);
}

TEST(WaitOn, QuietHandlesWaitOutTheTime) {
    Ends ends;
    os::Waiting w{os::FromFd(ends.sock[0]), os::kReadable, 0};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(os::WaitOn(&w, 1, 50'000'000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_EQ(w.ready, 0u);
    // An empty set only sleeps.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(os::WaitOn(nullptr, 0, 20'000'000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

}  // namespace
