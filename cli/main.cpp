#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "cli/Cli.h"

namespace {

// A short process pays more for fresh memory than for measuring: every page a picture's blocks
// (file, pixels, planes, sums) touch for the first time is a fault. So freed blocks stay in the
// heap for the next one to reuse, and the heap's first megabytes are offered huge pages, a
// fault for each 2 MB instead of each 4 kB where the kernel has them to give.
void prepareHeap() {
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    constexpr std::size_t kReserve = std::size_t{24} << 20, kHuge = std::size_t{2} << 20;
    void* block = std::malloc(kReserve);
    if (!block) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + kReserve) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    std::free(block);
}

}  // namespace

int main(int argc, char** argv) {
    prepareHeap();
    std::vector<std::string> args(argv + 1, argv + argc);
    return zeprin::internal::runCli(args, std::cout, std::cerr);
}
