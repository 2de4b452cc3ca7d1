/*
 * Routes the global operator new and delete through allocate and release. allocate asks refuse
 * first, then takes memory from the C heap and adds it to the live count, which release lowers
 * again. That count runs with or without a guard, so liveBytes can be the base of a cap. Limits
 * and counters are atomics shared by the whole process, so a guard also governs allocations made
 * on other threads.
 */
#include "FailingAllocator.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;
namespace {

std::atomic<bool> g_active{false};
std::atomic<std::int64_t> g_failAfter{-1};
std::atomic<std::size_t> g_liveCap{0};
std::atomic<std::size_t> g_live{0};
std::atomic<std::int64_t> g_refused{0};

// The countdown is spent by one refusal: with failAfter 2, two allocations pass, the third finds 0
// and is refused, and the counter rests at -1, so later ones pass. The cap keeps refusing whatever
// does not fit.
bool refuse(std::size_t size) {
    if (!g_active.load(std::memory_order_relaxed)) return false;
    if (g_failAfter.load() >= 0 && g_failAfter.fetch_sub(1) == 0) return true;
    const std::size_t cap = g_liveCap.load();
    return cap != 0 && g_live.load() + size > cap;
}

void* allocate(std::size_t size, std::size_t alignment) {
    if (refuse(size)) {
        g_refused.fetch_add(1);
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would be taken for a failure below.
    if (size == 0) size = 1;
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
    void* p = alignment <= alignof(std::max_align_t) ? std::malloc(size) : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (!p) throw std::bad_alloc();
    // Counts the usable size, because release has only the pointer and must subtract the same
    // figure.
    g_live.fetch_add(malloc_usable_size(p));
    return p;
}

void release(void* p) {
    if (!p) return;
    g_live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

}  // namespace

ScopedAllocationLimits::ScopedAllocationLimits(AllocationLimits limits) {
    g_failAfter = limits.failAfter;
    g_liveCap = limits.liveCap;
    // Switched on last, once both limits are in place.
    g_active = true;
}

// Goes back to no limits, not to earlier ones: a guard ending inside another lifts both.
ScopedAllocationLimits::~ScopedAllocationLimits() {
    g_active = false;
    g_failAfter = -1;
    g_liveCap = 0;
}

std::size_t liveBytes() { return g_live.load(); }
std::int64_t refusedAllocations() { return g_refused.load(); }

}  // namespace zeprin::test

using zeprin::test::allocate;
using zeprin::test::release;

void* operator new(std::size_t size) { return allocate(size, 0); }
void* operator new[](std::size_t size) { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a)); }
// Turns a refusal into null, since an exception leaving a noexcept function would end the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size, 0);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
