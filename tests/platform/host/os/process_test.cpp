// The process's end: the restore steps run in reverse order at exit() and on each fatal
// signal, which still ends the process.
#include "platform/host/os/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(RestoreSteps, RunInReverseAtExitAndOnAFatalSignal) {
    for (int how : {0, SIGTERM, SIGINT, SIGHUP}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            int fd = p[1];
            os::AddRestoreStep([fd] { (void)!write(fd, "1", 1); });
            os::AddRestoreStep([fd] { (void)!write(fd, "2", 1); });
            int gone = os::AddRestoreStep([fd] { (void)!write(fd, "x", 1); });
            os::RemoveRestoreStep(gone);
            if (how == 0) std::exit(0);
            raise(how);
            _exit(99);  // not reached: the signal still ends the process
        }
        close(p[1]);
        std::string order;
        char c;
        while (read(p[0], &c, 1) == 1) order += c;
        close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(order, "21") << how;
        if (how == 0) {
            EXPECT_TRUE(WIFEXITED(status));
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << how;
            EXPECT_EQ(WTERMSIG(status), how);
        }
    }
}

// With hang-up signals caught, SIGHUP and SIGTERM only raise the flag; the process ends
// by the signal, after its restore steps, on a second one or when nothing ended the guard
// within a second; SIGINT ends it at once as before.
TEST(RestoreSteps, AHangUpSignalIsAFlagUntilASecondOneOrTheGuard) {
    enum Then { kServe, kSecondSignal, kWaitForTheGuard, kInterrupt };
    const struct {
        const char* what;
        int sig;
        Then then;
        int ends_by;  // the signal that ends the child, 0 for its own exit
    } cases[] = {
        {"SIGHUP served", SIGHUP, kServe, 0},
        {"SIGTERM served", SIGTERM, kServe, 0},
        {"a second SIGHUP", SIGHUP, kSecondSignal, SIGHUP},
        {"SIGTERM left to the guard", SIGTERM, kWaitForTheGuard, SIGTERM},
        {"SIGINT", SIGINT, kInterrupt, SIGINT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            int fd = p[1];
            os::AddRestoreStep([fd] { (void)!write(fd, "r", 1); });
            os::CatchHangUpSignals();
            raise(c.sig);
            if (os::HangUpSignalled()) (void)!write(fd, "f", 1);
            if (c.then == kServe) {
                os::EndHangUpGuard();
                usleep(1'500'000);  // past the guard's second
                std::exit(0);
            }
            if (c.then == kSecondSignal) raise(c.sig);
            for (int i = 0; i < 30; ++i) usleep(100'000);
            _exit(99);
        }
        close(p[1]);
        std::string order;
        char ch;
        while (read(p[0], &ch, 1) == 1) order += ch;
        close(p[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(order, c.then == kInterrupt ? "r" : "fr");
        if (c.ends_by == 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), c.ends_by);
        }
    }
}

}  // namespace
