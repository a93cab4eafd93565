// Streams: what one read or write on a non-blocking descriptor comes back as, and a
// borrowed descriptor's flags and socket option put back as they were.
#include "platform/host/os/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "platform/host/os/posix/fd.h"
#include "platform/host/os/process.h"
#include "platform/host/os/socket.h"

namespace {

TEST(Stream, ReadAndWriteSayWhatHappened) {
    os::IgnoreBrokenPipe();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const os::Handle door(sv[0]);
    os::UseNonBlocking(os::Borrow(door));
    char buf[16];

    os::IoResult r = os::Read(door, buf, sizeof buf);
    EXPECT_EQ(r.status, os::Io::kWouldBlock) << "nothing sent yet";

    r = os::Write(door, "abc", 3);
    EXPECT_EQ(r.status, os::Io::kDone);
    EXPECT_EQ(r.count, 3u);
    EXPECT_EQ(read(sv[1], buf, sizeof buf), 3);
    ASSERT_EQ(write(sv[1], "hello", 5), 5);
    r = os::Read(door, buf, sizeof buf);
    EXPECT_EQ(r.status, os::Io::kDone);
    EXPECT_EQ(std::string(buf, r.count), "hello");

    close(sv[1]);  // the caller hangs up
    r = os::Read(door, buf, sizeof buf);
    EXPECT_EQ(r.status, os::Io::kEnd);
    r = os::Write(door, "gone", 4);  // fails, without ending the process
    EXPECT_EQ(r.status, os::Io::kFailed);
    EXPECT_NE(r.error, 0);
    EXPECT_FALSE(os::ErrorText(r.error).empty());
    os::Close(door);

    // A socket whose reader takes nothing is full: it takes nothing more for now.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const os::Handle full(sv[0]);
    os::UseNonBlocking(os::Borrow(full));
    std::string big(1 << 16, 'x');
    do {
        r = os::Write(full, big.data(), big.size());
    } while (r.status == os::Io::kDone);
    EXPECT_EQ(r.status, os::Io::kWouldBlock);
    os::Close(full);
    close(sv[1]);
}

TEST(Stream, BorrowedDescriptorIsGivenBackAsItWas) {
    int listening = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    ASSERT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&a), &len), 0);
    int caller = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int bbs = accept(listening, nullptr, nullptr);
    ASSERT_GE(bbs, 0);
    auto no_delay = [bbs] {
        int v = -1;
        socklen_t n = sizeof v;
        getsockopt(bbs, IPPROTO_TCP, TCP_NODELAY, &v, &n);
        return v;
    };
    const int flags = fcntl(bbs, F_GETFL);
    ASSERT_EQ(flags & O_NONBLOCK, 0);
    ASSERT_EQ(no_delay(), 0);

    os::Borrowed borrowed = os::Borrow(os::FromFd(bbs));
    EXPECT_TRUE(os::GathersSmallWrites(borrowed));
    os::UseNonBlocking(borrowed);
    os::SendAtOnce(os::FromFd(bbs));
    EXPECT_NE(fcntl(bbs, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(no_delay(), 0);

    os::GiveBack(borrowed);
    EXPECT_EQ(fcntl(bbs, F_GETFL), flags);
    EXPECT_EQ(no_delay(), 0);

    // A pipe is no TCP socket: only its flags are borrowed.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_FALSE(os::GathersSmallWrites(os::Borrow(os::FromFd(p[0]))));
    for (int fd : {p[0], p[1], bbs, caller, listening}) close(fd);
}

}  // namespace
