// Keys taken from the keyboard or the caller's line before a poll asked for them: the
// display's abort poll reads them to find a Ctrl-C, and the next polls serve them in the
// order they came.
#pragma once

#include <cstdint>

namespace door {

// One key: a character, or 0 with the scan code of an extended key (the BIOS's pair).
struct HeldKey {
    char ch = 0;
    std::uint8_t scan = 0;
};

class KeyQueue {
public:
    // A little more than the BIOS keyboard buffer's 15 keys. A key that would find the
    // queue full is not read: it waits where it is (keyboard or receive buffer), behind
    // the ones held here.
    static constexpr std::uint8_t kRoom = 16;

    bool Empty() const { return count_ == 0; }
    bool Full() const { return count_ == kRoom; }
    void Clear() { head_ = count_ = 0; }
    // Both do nothing when the queue is full.
    void Push(HeldKey key) {
        if (Full()) return;
        keys_[(head_ + count_) % kRoom] = key;
        ++count_;
    }
    // Puts back in front the key that was taken last.
    void PushFront(HeldKey key) {
        if (Full()) return;
        head_ = static_cast<std::uint8_t>((head_ + kRoom - 1) % kRoom);
        keys_[head_] = key;
        ++count_;
    }
    HeldKey Pop() {
        HeldKey key = keys_[head_];
        head_ = static_cast<std::uint8_t>((head_ + 1) % kRoom);
        --count_;
        return key;
    }

private:
    HeldKey keys_[kRoom];
    std::uint8_t head_ = 0;
    std::uint8_t count_ = 0;
};

}  // namespace door
