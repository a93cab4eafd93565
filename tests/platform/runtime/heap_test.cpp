// The heap: first fit, splitting, coalescing on free, and the free figures.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fixture.h"

namespace {

using namespace platform;

class HeapTest : public rttest::MachineTest {};

TEST_F(HeapTest, FreeBlocksMergeBackIntoOne) {
    const std::uint32_t total = MemAvail();
    ASSERT_GE(total, 300000u);
    EXPECT_EQ(MaxAvail(), total);

    void* a = AllocBlock(2148);
    void* b = AllocBlock(4096);
    void* c = AllocBlock(1000);
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(MemAvail(), total - 2148 - 4096 - 1000 + 1);
    std::memset(a, 1, 2148);
    std::memset(b, 2, 4096);
    std::memset(c, 3, 1000);

    // Freeing the middle leaves a hole that does not join the big rest.
    FreeBlock(b, 4096);
    EXPECT_LT(MaxAvail(), MemAvail());
    // A block that fits the hole goes there (first fit).
    void* d = AllocBlock(4000);
    EXPECT_EQ(d, b);
    FreeBlock(d, 4000);

    FreeBlock(a, 2148);
    FreeBlock(c, 1000);
    EXPECT_EQ(MemAvail(), total);
    EXPECT_EQ(MaxAvail(), total);
}

TEST_F(HeapTest, EveryOrderOfFreeingRestoresTheHeap) {
    const std::uint32_t total = MemAvail();
    const std::uint16_t sizes[] = {1, 7, 8, 9, 100, 1000, 65520, 3};
    std::vector<int> order = {0, 1, 2, 3, 4, 5, 6, 7};
    int rounds = 0;
    do {
        void* p[8];
        for (int i = 0; i < 8; ++i) ASSERT_NE(p[i] = AllocBlock(sizes[i]), nullptr);
        for (int i : order) FreeBlock(p[i], sizes[i]);
        ASSERT_EQ(MaxAvail(), total);
    } while (std::next_permutation(order.begin(), order.end()) && ++rounds < 500);
}

TEST_F(HeapTest, RunningOutGivesNull) {
    EXPECT_EQ(AllocBlock(0), nullptr);
    std::vector<void*> blocks;
    while (void* p = AllocBlock(65520)) blocks.push_back(p);
    EXPECT_GE(blocks.size(), 5u);
    EXPECT_LT(MaxAvail(), 65520u);
    const std::uint32_t left = MemAvail();
    for (void* p : blocks) FreeBlock(p, 65520);
    EXPECT_EQ(MemAvail(), left + blocks.size() * 65520);
    EXPECT_EQ(MaxAvail(), MemAvail());
}

TEST_F(HeapTest, AFreeTwiceDoesNotCorruptTheList) {
    const std::uint32_t total = MemAvail();
    void* a = AllocBlock(100);
    void* b = AllocBlock(100);
    FreeBlock(a, 100);
    FreeBlock(a, 100);
    FreeBlock(b, 100);
    EXPECT_EQ(MemAvail(), total);
    EXPECT_EQ(MaxAvail(), total);
}

}  // namespace
