// The render workers: a few threads started at the first parallel render, each waiting for the
// next batch, taking items from a shared counter and counting them done. In forEachInParallel
// the calling thread takes items too; a batch started with startInParallel is left to them.
#include "audio/renderWorkers.h"

#ifdef __EMSCRIPTEN__

void forEachInParallel(int count, void (*work)(int, void*), void* context) {
    for (int i = 0; i < count; ++i) work(i, context);
}
void startInParallel(int count, void (*work)(int, void*), void* context) { forEachInParallel(count, work, context); }
bool waitForParallel(int) { return true; }
bool holdRenderWorkers(bool) { return false; }

#else

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace {

struct Batch {
    void (*work)(int, void*) = nullptr;
    void* context = nullptr;
    int count = 0;
};

// Never destroyed: the workers wait on them while the process exits.
std::mutex& batchMutex = *new std::mutex;
std::condition_variable& batchStart = *new std::condition_variable;
std::condition_variable& batchEnd = *new std::condition_variable;
Batch batch;                   // under batchMutex
unsigned long batchNumber = 0; // under batchMutex: counts the batches handed out
int workersIn = 0;             // under batchMutex: workers taking items of the current batch
unsigned long heldBatch = 0;   // under batchMutex: a batch the workers do not take yet (tests)
std::atomic<int> nextItem{0};  // the next item to take
std::atomic<int> itemsLeft{0}; // items not yet done
pid_t workersPid = 0;          // the process the workers run in: a forked child has none

// Takes items of `b` until none is left.
void takeItems(const Batch& b) {
    for (int i = nextItem.fetch_add(1, std::memory_order_relaxed); i < b.count;
         i = nextItem.fetch_add(1, std::memory_order_relaxed)) {
        b.work(i, b.context);
        itemsLeft.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void workerMain() {
    std::unique_lock<std::mutex> lock(batchMutex);
    unsigned long seen = 0;
    for (;;) {
        batchStart.wait(lock, [&] { return batchNumber != seen && batchNumber != heldBatch; });
        seen = batchNumber;
        const Batch mine = batch;
        ++workersIn;
        lock.unlock();
        takeItems(mine);
        lock.lock();
        --workersIn;
        batchEnd.notify_all();
    }
}

// Starts the workers once: three, or fewer on a machine with fewer cores (the calling thread
// is the fourth). False where none could be had.
bool haveWorkers() {
    static bool started = false;
    static int workers = 0;
    if (!started) {
        started = true;
        workersPid = getpid();
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned w = 0; w + 1 < std::min(cores, 4u); ++w) {
            try {
                std::thread worker(workerMain);
                pthread_setname_np(worker.native_handle(), "loopRender");
                worker.detach();
                ++workers;
            } catch (const std::system_error&) {
                break; // fewer workers: the calling thread takes what they would have
            }
        }
    }
    return workers > 0 && workersPid == getpid();
}

} // namespace

// Hands out a batch; false, with nothing handed out, where there are no workers.
static bool handOut(const Batch& mine) {
    if (!haveWorkers()) return false;
    {
        std::unique_lock<std::mutex> lock(batchMutex);
        // A worker that woke late into the last batch takes nothing from it, but must be out
        // before the counter starts again.
        batchEnd.wait(lock, [] { return workersIn == 0; });
        batch = mine;
        nextItem.store(0, std::memory_order_relaxed);
        itemsLeft.store(mine.count, std::memory_order_relaxed);
        ++batchNumber;
    }
    batchStart.notify_all();
    return true;
}

// Every item done, and no worker still inside the batch, where it could take an item of the
// next one with this one's work. Called with batchMutex held.
static bool batchOver() { return itemsLeft.load(std::memory_order_acquire) == 0 && workersIn == 0; }

void forEachInParallel(int count, void (*work)(int, void*), void* context) {
    const Batch mine{work, context, count};
    if (!handOut(mine)) {
        for (int i = 0; i < count; ++i) work(i, context);
        return;
    }
    takeItems(mine);
    std::unique_lock<std::mutex> lock(batchMutex);
    batchEnd.wait(lock, batchOver);
}

void startInParallel(int count, void (*work)(int, void*), void* context) {
    if (!handOut({work, context, count}))
        for (int i = 0; i < count; ++i) work(i, context);
}

bool holdRenderWorkers(bool hold) {
    if (!haveWorkers()) return false;
    {
        std::lock_guard<std::mutex> lock(batchMutex);
        heldBatch = hold ? batchNumber + 1 : 0;
    }
    batchStart.notify_all();
    return true;
}

bool waitForParallel(int milliseconds) {
    if (!haveWorkers()) return true;
    std::unique_lock<std::mutex> lock(batchMutex);
    if (milliseconds < 0) {
        batchEnd.wait(lock, batchOver);
        return true;
    }
    return batchEnd.wait_for(lock, std::chrono::milliseconds(milliseconds), batchOver);
}

#endif
