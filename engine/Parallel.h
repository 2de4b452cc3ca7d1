// The one way the search spreads work over threads: tasks 0 .. count - 1 taken in turn by up to
// `threads` workers, the calling thread among them. A thread that the system will not start
// leaves its share to the workers that did start, so a pass never fails for want of threads;
// an exception thrown by a task (memory refused) ends the loop and is thrown again here.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zeprin::internal {

// Threads for a loop of `tasks` tasks and `work` units: one per `workPerThread` units, at most
// maxThreads and at most one per task, at least one.
inline int threadsFor(int maxThreads, std::int64_t tasks, double work, double workPerThread) {
    const double byWork = workPerThread > 0 ? work / workPerThread : static_cast<double>(maxThreads);
    const double n = std::min({static_cast<double>(maxThreads), static_cast<double>(tasks), byWork});
    return n < 1 ? 1 : static_cast<int>(n);
}

// task(k, worker): worker is 0 .. threads - 1, fixed for the thread that runs the task, so that
// each worker may use buffers of its own.
template <typename Task>
void parallelWorkers(int threads, int count, Task task) {
    threads = std::min(threads, count);
    if (threads <= 1) {
        for (int k = 0; k < count; ++k) task(k, 0);
        return;
    }
    std::atomic<int> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto worker = [&](int id) {
        try {
            for (int k; (k = next.fetch_add(1)) < count;) task(k, id);
        } catch (...) {
            next = count;
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(threads - 1);
        for (int n = 1; n < threads; ++n) pool.emplace_back(worker, n);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    worker(0);
    for (auto& th : pool) th.join();
    if (failure) std::rethrow_exception(failure);
}

template <typename Task>
void parallelFor(int threads, int count, Task task) {
    parallelWorkers(threads, count, [&](int k, int) { task(k); });
}

}  // namespace zeprin::internal
