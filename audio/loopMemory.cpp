// The loop memory. On the desktop: one reservation of address space, made once, that the
// kernel backs only where loops are written, and a keeper thread that backs it ahead of a
// falling tempo and gives back what no loop needs. In the browser: every buffer comes from the
// heap and goes back to it once it no longer plays (WebAssembly memory grows, never shrinks).
// Nothing here runs on the audio thread: the callback reads only published buffers, whose pages
// are never given back while they are published. A sequencer measure is mixed from the loop
// quarters taken at its start, which a render may unpublish while the measure plays: every
// claim ends by settling that measure (settlePlayingMeasure premixes it, and the callback plays
// it from the premix), so that nothing the callback reads is spare once the claim has ended.
#include "audio/loopMemory.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "audio/loops.h"
#include "audio/transport.h"
#include "song/song.h"

static_assert(builtTrackCount == drumTrack + 1);

#ifdef __EMSCRIPTEN__

// The browser: no threads to keep memory with, and no way to give it back to the page. Each
// claim allocates its buffers at the length asked for and the end of a claim frees the ones
// replaced, so the heap holds the playing loops and, during a render, the new ones (the
// callback runs on this same thread, never inside a render).
static uint8_t* claimed[builtTrackCount] = {};
static uint8_t* replaced[builtTrackCount] = {};
static std::size_t heldBytes = 0;
static uint32_t heldLength[builtTrackCount] = {}; // bytes of each playing buffer
static uint32_t claimLength = 0;

static bool claimOne(int track, uint32_t length) {
    claimed[track] = static_cast<uint8_t*>(std::malloc(length));
    replaced[track] = loop[track];
    return claimed[track] != nullptr;
}

bool claimTempoBuffers(uint32_t length) {
    claimLength = length;
    for (int t = 0; t < builtTrackCount; ++t) {
        if (claimOne(t, length)) continue;
        for (int u = 0; u <= t; ++u) std::free(claimed[u]);
        std::fill(claimed, claimed + builtTrackCount, nullptr);
        return false;
    }
    return true;
}

bool claimTrackBuffer(int track) {
    if (track < 0 || track >= builtTrackCount) return false;
    claimLength = loopLength;
    return claimOne(track, loopLength);
}

uint8_t* claimedBuffer(int track) { return track >= 0 && track < builtTrackCount ? claimed[track] : nullptr; }

void endClaim() {
    settlePlayingMeasure(); // the measure that plays may still read a buffer this claim replaced
    for (int t = 0; t < builtTrackCount; ++t) {
        if (claimed[t] == nullptr) continue;
        if (loop[t] == claimed[t]) {
            if (replaced[t] != nullptr) heldBytes -= heldLength[t];
            std::free(replaced[t]);
            heldLength[t] = claimLength;
            heldBytes += claimLength;
        } else {
            std::free(claimed[t]);
        }
        claimed[t] = nullptr;
        replaced[t] = nullptr;
    }
}

uint32_t loopCapacity() { return loopLengthForTempo(minTempo); }
void startLoopMemory() {}
std::size_t loopMemoryResident() { return heldBytes; }
void setLoopMemoryRestDelay(int) {}
bool loopMemoryAtRest() { return true; }

#else

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

// Layout: three banks, each with room for tracks 0 to 40 side by side at the longest loop.
// A tempo change renders every track into the tempo bank that is not playing and then plays
// from it, so the two tempo banks take turns; an edit renders its track into the same place in
// the edit bank, or back into the tempo bank when the track plays from the edit bank. At any
// time the loops of length L are at bank + track * pitch(L), so the loops of one tempo lie
// together and transparent huge pages cover them with at most one partly used page.
constexpr std::size_t pageBytes = 4096;
constexpr std::size_t hugeBytes = std::size_t{2} << 20;
constexpr std::size_t pieceBytes = hugeBytes; // the keeper's unit of work between checks
constexpr int bankCount = 3;
constexpr int editBank = 2;
// Address space left unreserved under a limit, for samples loaded later and the libraries' own
// needs.
constexpr std::size_t headroomBytes = std::size_t{16} << 20;
constexpr int populateWrite = 23; // MADV_POPULATE_WRITE (Linux 5.14), which older headers lack

static std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }
static std::size_t pitchOf(uint32_t length) { return roundUp(length, pageBytes); }
static std::size_t bankBytesFor(uint32_t capacity) { return roundUp(builtTrackCount * pitchOf(capacity), hugeBytes); }

// Main thread; the keeper reads memory and bankBytes, which are set before it starts.
static uint8_t* memory = nullptr;
static std::size_t bankBytes = 0;
static uint32_t capacity = 0;
static int tempoBank = 0; // the bank of the last tempo change
static uint8_t* claimed[builtTrackCount] = {};
static int claimedTempoBank = -1;

static uint8_t* bankStart(int bank) { return memory + bankBytes * static_cast<std::size_t>(bank); }

// What the keeper knows, written by both under keeperMutex.
struct Kept {
    bool claimed = false;
    uint64_t generation = 0; // every claim and its end counts one: the keeper's work is stale
    int urgentBank = -1;     // a tempo change's bank, being rendered: backed from its end
    std::size_t urgentBytes = 0;
    int tempoBank = 0;
    uint32_t length = 0; // the loops' length at the last claim's end
    uint32_t ahead = 0;  // the length the free tempo bank is kept backed for
    bool inEditBank[builtTrackCount] = {};
    std::size_t highWater[bankCount] = {}; // per bank: nothing beyond may be backed
    std::size_t backed[bankCount] = {};    // per bank: all before is backed
    std::chrono::steady_clock::time_point lastClaim{};
    int restDelayMs = 2000;
    bool backingFailed = false; // the kernel refused: no more backing ahead until the next claim
    bool atRest = true;
};
// Never destroyed: the keeper may still wait on them while the process exits.
static std::mutex& keeperMutex = *new std::mutex;
static std::condition_variable& keeperWake = *new std::condition_variable;
static Kept kept;
static std::atomic<bool> restReached{true};

using KeeperLock = std::unique_lock<std::mutex>;

// Notes that `bank` may be backed up to `end`: to the end of the huge page there, which the
// kernel backs whole.
static void mayBeBacked(int bank, std::size_t end) {
    kept.highWater[bank] = std::max(kept.highWater[bank], std::min(roundUp(end, hugeBytes), bankBytes));
}

// Backs [from, to) of `bank` a piece at a time with the lock released, backwards when
// `fromEnd`; stops when a claim begins or ends meanwhile. Backing writes no byte, so it may run
// while the main thread renders into the same pages. Whether the kernel backed it all.
static bool backRange(KeeperLock& lock, int bank, std::size_t from, std::size_t to, bool fromEnd) {
    const uint64_t generation = kept.generation;
    mayBeBacked(bank, to);
    uint8_t* base = bankStart(bank);
    std::size_t done = 0;
    while (done < to - from) {
        if (kept.generation != generation) return true;
        const std::size_t piece = std::min(pieceBytes, to - from - done);
        const std::size_t at = fromEnd ? to - done - piece : from + done;
        lock.unlock();
        const bool backed = madvise(base + at, piece, populateWrite) == 0;
        lock.lock();
        if (!backed) return false; // an older kernel, or no memory: renders fault their own pages
        done += piece;
        // Nothing was given back meanwhile: only this thread gives back.
        if (!fromEnd && kept.backed[bank] >= at) kept.backed[bank] = std::max(kept.backed[bank], at + piece);
    }
    return true;
}

// Gives back [from, to) of `bank` a piece at a time, each under the lock and only while no
// claim began since `generation`. Whether all of it went back.
static bool giveBack(KeeperLock& lock, uint64_t generation, int bank, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += pieceBytes) {
        if (kept.claimed || kept.generation != generation) return false;
        madvise(bankStart(bank) + at, std::min(pieceBytes, to - at), MADV_DONTNEED);
        kept.backed[bank] = std::min(kept.backed[bank], at);
        // Lets a waiting claim in between pieces.
        lock.unlock();
        lock.lock();
    }
    if (kept.generation != generation) return false; // a claim since the last piece may have written here
    if (to >= kept.highWater[bank]) kept.highWater[bank] = std::min(kept.highWater[bank], from);
    return true;
}

// While a held tempo key may come: the free tempo bank backed for the next loops, and what a
// rising tempo left behind in it given back. Whether there was work.
static bool keepAhead(KeeperLock& lock) {
    const int freeBank = 1 - kept.tempoBank;
    const std::size_t want = builtTrackCount * pitchOf(kept.ahead);
    if (kept.backed[freeBank] < want && !kept.backingFailed) {
        madvise(bankStart(freeBank), bankBytes, MADV_HUGEPAGE); // a rest pass took it back
        kept.backingFailed = !backRange(lock, freeBank, kept.backed[freeBank], want, false);
        return true;
    }
    const std::size_t keep = roundUp(want, pieceBytes);
    if (kept.highWater[freeBank] > keep) {
        giveBack(lock, kept.generation, freeBank, keep, kept.highWater[freeBank]);
        return true;
    }
    return false;
}

// At rest: everything but the playing loops goes back, and the tempo banks take no huge pages
// meanwhile, so that the kernel's collapsing thread does not fill the holes again.
static void giveBackAtRest(KeeperLock& lock) {
    const uint64_t generation = kept.generation;
    const int freeBank = 1 - kept.tempoBank;
    // First, so that no hole is filled between its give-back and the advice. A claim of the
    // free bank asks for huge pages again.
    for (int bank = 0; bank < editBank; ++bank) madvise(bankStart(bank), bankBytes, MADV_NOHUGEPAGE);
    if (!giveBack(lock, generation, freeBank, 0, kept.highWater[freeBank])) return;
    const std::size_t pitch = pitchOf(kept.length);
    for (int bank : {kept.tempoBank, editBank}) {
        const std::size_t end = kept.highWater[bank];
        std::size_t from = 0; // the end of the last playing loop in this bank
        for (int t = 0; t < builtTrackCount && from < end; ++t) {
            if (kept.inEditBank[t] != (bank == editBank)) continue;
            const std::size_t start = std::min(pitch * static_cast<std::size_t>(t), end);
            if (start > from && !giveBack(lock, generation, bank, from, start)) return;
            from = pitch * static_cast<std::size_t>(t + 1);
        }
        if (from < end && !giveBack(lock, generation, bank, from, end)) return;
    }
    kept.atRest = true;
    restReached.store(true, std::memory_order_release);
}

static void* keeperMain(void*) {
    setpriority(PRIO_PROCESS, 0, 19); // this thread only (Linux): the program comes first
    KeeperLock lock(keeperMutex);
    for (;;) {
        if (kept.claimed && kept.urgentBank >= 0) {
            const int bank = kept.urgentBank;
            kept.urgentBank = -1;
            backRange(lock, bank, 0, kept.urgentBytes, true);
            continue;
        }
        if (kept.claimed || kept.atRest) {
            keeperWake.wait(lock);
            continue;
        }
        const auto restAt = kept.lastClaim + std::chrono::milliseconds(kept.restDelayMs);
        if (std::chrono::steady_clock::now() < restAt) {
            if (!keepAhead(lock)) keeperWake.wait_until(lock, restAt);
            continue;
        }
        giveBackAtRest(lock);
    }
    return nullptr;
}

// A fork (the song tool's stem workers, a test that drops privileges) copies the keeper's
// mutex as it is at that moment, but not the keeper: a child that finds it held by the keeper
// would wait for it for good. The forking thread takes it around the fork, so both sides start
// with it free.
static void holdKeeperForFork() { keeperMutex.lock(); }
static void freeKeeperAfterFork() { keeperMutex.unlock(); }

static void startKeeper() {
    pthread_atfork(holdKeeperForFork, freeKeeperAfterFork, freeKeeperAfterFork);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024); // little address space for a small loop
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t keeper;
    // Without the keeper (no thread to be had) nothing is backed ahead or given back.
    if (pthread_create(&keeper, &attributes, keeperMain, nullptr) == 0) pthread_setname_np(keeper, "loopMemory");
    pthread_attr_destroy(&attributes);
}

// The process's mapped address space, from /proc/self/status; 0 when unknown.
static std::size_t mappedBytes() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    unsigned long kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmSize: %lu kB", &kb) == 1) break;
    std::fclose(status);
    return static_cast<std::size_t>(kb) * 1024;
}

// The longest loop the address-space limit leaves room for: all of the loop memory without a
// limit, or what is left beside the mappings there are and the headroom.
static uint32_t capacityWithinLimit() {
    const uint32_t longest = loopLengthForTempo(minTempo);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return longest;
    const std::size_t used = mappedBytes() + headroomBytes + 2 * hugeBytes;
    if (limit.rlim_cur <= used) return 0;
    const std::size_t perBank = (limit.rlim_cur - used) / bankCount / hugeBytes * hugeBytes;
    const std::size_t perLoop = perBank / builtTrackCount / pageBytes * pageBytes;
    return static_cast<uint32_t>(std::min<std::size_t>(longest, perLoop));
}

static bool reserve() {
    static bool tried = false;
    if (tried) return memory != nullptr;
    tried = true;
    const uint32_t shortest = loopLengthForTempo(maxTempo);
    // Where even that fails, a smaller reservation; the loops can then be no longer than it.
    for (uint32_t want = capacityWithinLimit(); want >= shortest; want = want / 8 * 7 & ~3u) {
        const std::size_t bank = bankBytesFor(want);
        const std::size_t len = bank * bankCount + hugeBytes;
        void* at = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED) continue;
        // Banks start on a huge page; the slack before and after goes back at once.
        const auto raw = reinterpret_cast<uintptr_t>(at);
        const uintptr_t aligned = roundUp(raw, hugeBytes);
        if (aligned > raw) munmap(at, aligned - raw);
        const std::size_t tail = raw + len - (aligned + bank * bankCount);
        if (tail > 0) munmap(reinterpret_cast<uint8_t*>(aligned + bank * bankCount), tail);
        memory = reinterpret_cast<uint8_t*>(aligned);
        bankBytes = bank;
        capacity = want;
        // Huge pages only where a tempo change asks for them: at a fast tempo a loop is less
        // than one, and a whole page for each edit would be mostly empty.
        madvise(memory, bankBytes * bankCount, MADV_NOHUGEPAGE);
        startKeeper();
        return true;
    }
    return false;
}

// Opens a claim with the keeper: it gives nothing back until the claim ends.
static void beginClaim(int urgentBank, std::size_t urgentBytes) {
    {
        std::lock_guard<std::mutex> lock(keeperMutex);
        kept.claimed = true;
        ++kept.generation;
        kept.urgentBank = urgentBank;
        kept.urgentBytes = urgentBytes;
        kept.atRest = false;
        restReached.store(false, std::memory_order_relaxed);
        // Under the lock, so that a rest pass cannot take the advice back meanwhile.
        if (urgentBank >= 0) madvise(bankStart(urgentBank), bankBytes, MADV_HUGEPAGE);
    }
    keeperWake.notify_one();
}

bool claimTempoBuffers(uint32_t length) {
    if (!reserve() || length == 0 || length > capacity) return false;
    const int bank = 1 - tempoBank;
    const std::size_t pitch = pitchOf(length);
    for (int t = 0; t < builtTrackCount; ++t) claimed[t] = bankStart(bank) + pitch * static_cast<std::size_t>(t);
    claimedTempoBank = bank;
    beginClaim(bank, pitch * builtTrackCount);
    return true;
}

bool claimTrackBuffer(int track) {
    if (track < 0 || track >= builtTrackCount || !reserve() || loopLength > capacity) return false;
    const std::size_t at = pitchOf(loopLength) * static_cast<std::size_t>(track);
    uint8_t* inEdit = bankStart(editBank) + at;
    claimed[track] = loop[track] == inEdit ? bankStart(tempoBank) + at : inEdit;
    beginClaim(-1, 0);
    return true;
}

uint8_t* claimedBuffer(int track) { return track >= 0 && track < builtTrackCount ? claimed[track] : nullptr; }

void endClaim() {
    settlePlayingMeasure(); // the measure that plays may still read a buffer this claim replaced
    if (claimedTempoBank >= 0) tempoBank = claimedTempoBank;
    const std::size_t pitch = pitchOf(loopLength);
    {
        std::lock_guard<std::mutex> lock(keeperMutex);
        if (claimedTempoBank >= 0) {
            // Falling: the next loops are likely longer still. Twice these, and twice the last
            // step beyond, spreads the backing over the steps of a held key: the memory for
            // tempo 15 is ready from tempo 30 on, where a step adds 3.6 MB, instead of being
            // needed near 15, where a step adds 14 MB.
            const uint64_t before = kept.length;
            const uint64_t now = loopLength;
            kept.ahead = now > before && before != 0
                             ? static_cast<uint32_t>(std::min<uint64_t>(capacity, 2 * now + 2 * (now - before)))
                             : loopLength;
        }
        kept.length = loopLength;
        kept.tempoBank = tempoBank;
        for (int t = 0; t < builtTrackCount; ++t) {
            kept.inEditBank[t] = loop[t] == bankStart(editBank) + pitch * static_cast<std::size_t>(t);
            if (claimed[t] == nullptr) continue;
            const auto offset = static_cast<std::size_t>(claimed[t] - memory);
            const int bank = static_cast<int>(offset / bankBytes);
            mayBeBacked(bank, offset - bankBytes * bank + loopLength);
        }
        // A tempo change wrote every page of its bank's loops.
        if (claimedTempoBank >= 0) kept.backed[tempoBank] = std::max(kept.backed[tempoBank], pitch * builtTrackCount);
        kept.backingFailed = false;
        kept.claimed = false;
        ++kept.generation;
        kept.urgentBank = -1;
        kept.lastClaim = std::chrono::steady_clock::now();
    }
    keeperWake.notify_one();
    std::fill(claimed, claimed + builtTrackCount, nullptr);
    claimedTempoBank = -1;
}

uint32_t loopCapacity() {
    reserve();
    return capacity;
}

void startLoopMemory() { reserve(); }

std::size_t loopMemoryResident() {
    if (memory == nullptr) return 0;
    const std::size_t len = bankBytes * bankCount;
    std::vector<unsigned char> pages(len / pageBytes);
    if (mincore(memory, len, pages.data()) != 0) return 0;
    return static_cast<std::size_t>(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; })) *
           pageBytes;
}

void setLoopMemoryRestDelay(int milliseconds) {
    std::lock_guard<std::mutex> lock(keeperMutex);
    kept.restDelayMs = milliseconds;
}

bool loopMemoryAtRest() { return restReached.load(std::memory_order_acquire); }

#endif
