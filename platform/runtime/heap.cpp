// The heap: a first-fit allocator over the memory DOS leaves the program. Free blocks form
// a list sorted by address; a freed block merges with its neighbours, so the free figure
// and the largest block come back whole after matching frees.
#include "platform/runtime.h"

namespace platform {

namespace {

struct FreeNode {
    FreeNode* next;
    std::uint32_t size;  // bytes, a multiple of kGranule
};

// Every block is a whole number of granules, big enough to hold a free-list node.
constexpr std::uint32_t kGranule = sizeof(FreeNode) <= 8 ? 8 : 16;
static_assert(sizeof(FreeNode) <= kGranule);

FreeNode* g_free = nullptr;
char* g_heap_begin = nullptr;
char* g_heap_end = nullptr;

std::uint32_t RoundUp(std::uint32_t size) { return (size + kGranule - 1) & ~(kGranule - 1); }

}  // namespace

void HeapInit() {
    HeapArea area = DosHeapArea();
    g_free = nullptr;
    g_heap_begin = g_heap_end = nullptr;
    if (!area.base || area.size < kGranule) return;
    auto addr = reinterpret_cast<std::uintptr_t>(area.base);
    std::uintptr_t aligned = (addr + kGranule - 1) & ~static_cast<std::uintptr_t>(kGranule - 1);
    std::uint32_t lost = static_cast<std::uint32_t>(aligned - addr);
    if (area.size < lost + kGranule) return;
    std::uint32_t size = (area.size - lost) & ~(kGranule - 1);
    g_heap_begin = reinterpret_cast<char*>(aligned);
    g_heap_end = g_heap_begin + size;
    g_free = reinterpret_cast<FreeNode*>(g_heap_begin);
    g_free->next = nullptr;
    g_free->size = size;
}

void* AllocBlock(std::uint16_t size) {
    if (size == 0 || size > 65520) return nullptr;
    std::uint32_t need = RoundUp(size);
    FreeNode** link = &g_free;
    for (FreeNode* node = g_free; node; link = &node->next, node = node->next) {
        if (node->size < need) continue;
        if (node->size == need) {
            *link = node->next;
        } else {
            // Hand out the front of the block; the rest stays on the list in its place.
            auto* rest = reinterpret_cast<FreeNode*>(reinterpret_cast<char*>(node) + need);
            rest->next = node->next;
            rest->size = node->size - need;
            *link = rest;
        }
        return node;
    }
    return nullptr;
}

void FreeBlock(void* block, std::uint16_t size) {
    if (!block || size == 0) return;
    std::uint32_t bytes = RoundUp(size);
    char* p = static_cast<char*>(block);
    // A pointer that is not inside the heap is not ours to take.
    if (p < g_heap_begin || p + bytes > g_heap_end) return;
    FreeNode* prev = nullptr;
    FreeNode* next = g_free;
    while (next && reinterpret_cast<char*>(next) < p) {
        prev = next;
        next = next->next;
    }
    // A block that overlaps a free one (freed twice, or a wrong size) would tie the list
    // in a knot; it is left alone.
    if (next && p + bytes > reinterpret_cast<char*>(next)) return;
    if (prev && reinterpret_cast<char*>(prev) + prev->size > p) return;
    auto* node = reinterpret_cast<FreeNode*>(p);
    node->size = bytes;
    node->next = next;
    if (next && p + bytes == reinterpret_cast<char*>(next)) {
        node->size += next->size;
        node->next = next->next;
    }
    if (prev && reinterpret_cast<char*>(prev) + prev->size == p) {
        prev->size += node->size;
        prev->next = node->next;
    } else if (prev) {
        prev->next = node;
    } else {
        g_free = node;
    }
}

std::uint32_t MemAvail() {
    std::uint32_t total = 0;
    for (FreeNode* node = g_free; node; node = node->next) total += node->size;
    return total;
}

std::uint32_t MaxAvail() {
    std::uint32_t best = 0;
    for (FreeNode* node = g_free; node; node = node->next)
        if (node->size > best) best = node->size;
    return best;
}

}  // namespace platform
