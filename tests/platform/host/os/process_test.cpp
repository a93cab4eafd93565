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

}  // namespace
