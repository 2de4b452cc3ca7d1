// A replacement of the global operator new for one test program: it can refuse the n-th
// allocation from now on, or any allocation that would take the bytes held beyond a cap, by
// throwing std::bad_alloc as a system out of memory would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zeprin::internal {}
namespace zeprin::test {
using namespace zeprin::internal;

struct AllocationLimits {
    // Allocations still allowed before one is refused; negative for no limit.
    std::int64_t failAfter = -1;
    // Bytes that may be held at once through operator new; 0 for no cap.
    std::size_t liveCap = 0;
};

// Applies limits until the guard ends; counting starts at the guard.
class ScopedAllocationLimits {
public:
    explicit ScopedAllocationLimits(AllocationLimits limits);
    ~ScopedAllocationLimits();
    ScopedAllocationLimits(const ScopedAllocationLimits&) = delete;
    ScopedAllocationLimits& operator=(const ScopedAllocationLimits&) = delete;
};

// Bytes held through operator new right now, and allocations refused so far.
std::size_t liveBytes();
std::int64_t refusedAllocations();

}  // namespace zeprin::test
