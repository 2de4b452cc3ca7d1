// The one way the search spreads work over threads: tasks 0 .. count - 1 taken in turn by up to
// `threads` workers, the calling thread among them. A thread that the system will not start
// leaves its share to the workers that did start, so a pass never fails for want of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace zeprin {

template <typename Task>
void parallelFor(int threads, int count, Task task) {
    threads = std::min(threads, count);
    if (threads <= 1) {
        for (int k = 0; k < count; ++k) task(k);
        return;
    }
    std::atomic<int> next{0};
    auto worker = [&] {
        for (int k; (k = next.fetch_add(1)) < count;) task(k);
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads - 1);
        for (int n = 1; n < threads; ++n) pool.emplace_back(worker);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    worker();
    for (auto& th : pool) th.join();
}

}  // namespace zeprin
