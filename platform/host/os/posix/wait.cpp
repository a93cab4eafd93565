// The wait on handles through ppoll().
#include "platform/host/os/wait.h"

#include <poll.h>

#include <ctime>
#include <vector>

#include "platform/host/os/posix/fd.h"

namespace os {

namespace {

short PollEvents(Events e) {
    short p = 0;
    if (e & kReadable) p |= POLLIN;
    if (e & kWritable) p |= POLLOUT;
    if (e & kPeerClosed) p |= POLLRDHUP;
    return p;
}

Events ReadyOf(short p) {
    Events e = 0;
    if (p & POLLIN) e |= kReadable;
    if (p & POLLOUT) e |= kWritable;
    if (p & POLLERR) e |= kError;
    if (p & POLLHUP) e |= kHangUp;
    if (p & POLLRDHUP) e |= kPeerClosed;
    if (p & POLLNVAL) e |= kInvalid;
    return e;
}

}  // namespace

int WaitOn(Waiting* items, std::size_t count, std::uint64_t timeout_ns) {
    // The machine waits on a few handles (a line or two and the sysop's keys): the set is
    // made on the stack, without an allocation each time a busy machine looks.
    constexpr std::size_t kOnStack = 16;
    pollfd on_stack[kOnStack];
    std::vector<pollfd> on_heap;
    pollfd* set = on_stack;
    if (count > kOnStack) {
        on_heap.resize(count);
        set = on_heap.data();
    }
    for (std::size_t i = 0; i < count; ++i) {
        set[i] = {Fd(items[i].handle), PollEvents(items[i].wanted), 0};
        items[i].ready = 0;
    }
    timespec ts{static_cast<time_t>(timeout_ns / 1'000'000'000),
                static_cast<long>(timeout_ns % 1'000'000'000)};
    int n = ppoll(set, count, &ts, nullptr);
    if (n <= 0) return n < 0 ? -1 : 0;
    for (std::size_t i = 0; i < count; ++i)
        if (set[i].revents) items[i].ready = ReadyOf(set[i].revents);
    return n;
}

}  // namespace os
