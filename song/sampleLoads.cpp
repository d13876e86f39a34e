// Sample loads on threads of their own. A load is a job: the main thread fills in the file's
// name and starts an SDL thread (so that SDL keeps that thread's error text apart), the thread
// reads and converts the file and says it is done, and the main thread joins it and swaps the
// result in. Only the main thread starts, drops, joins and swaps jobs; a running job touches
// nothing but its own data.
#include "song/sampleLoads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>

#include <SDL.h>
#ifndef __EMSCRIPTEN__
#include <SDL_thread.h>
#include <sys/resource.h>
#endif

#include "song/samples.h"
#include "song/wavLoad.h"

// Where there are no threads, or none can be started: the load runs here, to its end.
static void loadInPlace(int slot) {
    if (!loadSampleSlot(slot)) std::strcpy(song.sampleNames[slot], errorMark);
}

namespace {

// A song's sample, held aside until all four are in: what its load gave, once it has ended.
struct SongSample {
    bool ready = false;
    bool loaded = false;
    uint8_t* data = nullptr;
    uint32_t len = 0;
    char name[nameBytes + 1] = {};
};

SongSample songSamples[slotCount];
bool songSet = false; // a song's four loads are under way, or done and not yet taken

// Loads a song's sample here, to its end, into its place.
void loadSongSampleInPlace(SongSample& sample) {
    sample.loaded = loadWavFile(sample.name, &sample.data, &sample.len);
    sample.ready = true;
}

void freeSongSamples() {
    for (SongSample& sample : songSamples) {
        std::free(sample.data);
        sample = SongSample{};
    }
    songSet = false;
}

} // namespace

void takeSongSamples(Song& record) {
    for (int s = 0; s < slotCount; ++s) {
        SongSample& sample = songSamples[s];
        if (sample.ready && sample.loaded) putSampleInSlot(s, sample.data, sample.len, sample.name);
        else std::memset(record.sampleNames[s], 0, nameBytes);
        if (sample.ready && sample.loaded) sample.data = nullptr;
    }
    freeSongSamples();
}

#ifndef __EMSCRIPTEN__

namespace {

struct Job {
    SDL_Thread* thread = nullptr; // null while the job is free
    int slot = -1;                // the slot it loads for; -1 once dropped, when its result is not wanted
    char name[nameBytes + 1] = {};
    std::atomic<bool> stop{false};
    // Set by the job's thread once data, len and loaded hold its result; the condition wakes a
    // main thread that waits for it.
    bool done = false;
    std::mutex doneLock;
    std::condition_variable doneSignal;
    uint8_t* data = nullptr;
    uint32_t len = 0;
    bool loaded = false;
    bool held = false; // a song's sample: kept aside for takeSongSamples, not put into the slot
};

// Four running loads at most, one a slot, and twice as many stopped ones whose threads are
// ending (a song load that replaces another, which replaced F-key loads). Never destroyed: a
// program that ends without stopping its loads (a signal, a fatal X error) leaves their threads
// a job to finish in.
constexpr std::size_t jobCount = 3 * slotCount;
Job* songJobs[slotCount] = {}; // the song's load of each slot while it runs
const std::span<Job> jobs{new Job[jobCount](), jobCount};

int runJob(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    WavLoadControl control{&job.stop, {}};
    uint8_t* data = nullptr;
    uint32_t len = 0;
    const bool loaded = loadWavFile(job.name, &data, &len, &control);
    {
        std::lock_guard<std::mutex> hold(job.doneLock);
        job.data = data;
        job.len = len;
        job.loaded = loaded;
        job.done = true;
    }
    job.doneSignal.notify_all();
    return 0;
}

bool isDone(Job& job) {
    std::lock_guard<std::mutex> hold(job.doneLock);
    return job.done;
}

// Joins the job's thread (which has ended, or ends within a block) and frees the job; hands
// over its result when it was still wanted.
bool finish(Job& job) {
    SDL_WaitThread(job.thread, nullptr);
    job.thread = nullptr;
    const bool wanted = job.slot >= 0;
    if (wanted && job.held) {
        SongSample& sample = songSamples[job.slot];
        sample.data = job.data;
        sample.len = job.len;
        sample.loaded = job.loaded;
        sample.ready = true;
        songJobs[job.slot] = nullptr;
        job.data = nullptr;
        job.slot = -1;
        job.held = false;
        return false;
    }
    if (wanted && job.loaded) putSampleInSlot(job.slot, job.data, job.len, job.name);
    else std::free(job.data);
    if (wanted && !job.loaded) std::strcpy(song.sampleNames[job.slot], errorMark);
    job.data = nullptr;
    job.slot = -1;
    return wanted;
}

Job* runningFor(int slot) {
    for (Job& job : jobs)
        if (job.thread != nullptr && job.slot == slot && !job.held) return &job;
    return nullptr;
}

void drop(Job& job) {
    if (job.held && job.slot >= 0) songJobs[job.slot] = nullptr;
    job.slot = -1;
    job.held = false;
    job.stop.store(true, std::memory_order_relaxed);
}

// A free job; when every one is taken, a dropped one is waited for.
Job& freeJob() {
    for (Job& job : jobs)
        if (job.thread == nullptr) return job;
    for (Job& job : jobs)
        if (job.slot < 0) {
            finish(job);
            return job;
        }
    // Unreachable: at most one job a slot is wanted.
    finish(jobs[0]);
    return jobs[0];
}

void waitFor(Job& job, uint32_t waitMs) {
    std::unique_lock<std::mutex> hold(job.doneLock);
    job.doneSignal.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return job.done; });
}

// Starts a job loading the WAV named by `name` (nameBytes, NUL or not) for `slot`; null, with
// nothing started, when no thread could be had.
Job* startJob(int slot, const char* name, bool held) {
    Job& job = freeJob();
    job.slot = slot;
    job.held = held;
    // The name comes from a song file as well as from the prompt: never trust its NUL.
    std::memset(job.name, 0, sizeof job.name);
    std::memcpy(job.name, name, nameBytes);
    job.stop.store(false, std::memory_order_relaxed);
    job.done = false;
    job.data = nullptr;
    job.len = 0;
    job.loaded = false;
    job.thread = SDL_CreateThread(runJob, &job);
    if (job.thread != nullptr) return &job;
    job.slot = -1;
    job.held = false;
    return nullptr;
}

} // namespace

void startSampleLoad(int slot, uint32_t waitMs) {
    if (slot < 0 || slot >= slotCount) return;
    if (Job* running = runningFor(slot)) drop(*running);
    Job* job = startJob(slot, song.sampleNames[slot], false);
    if (job == nullptr) {
        loadInPlace(slot);
        return;
    }
    waitFor(*job, waitMs);
    finishSampleLoads();
}

void startSongSamples(const Song& record) {
    dropSampleLoads();
    // Under an address-space limit each thread's stack and heap take a share of what the
    // samples need, and loads side by side fail where one in place fits: there they run here,
    // one after another, as a load in place reads them.
    rlimit limit{};
    const bool inPlace = getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
    songSet = true;
    for (int s = 0; s < slotCount; ++s) {
        SongSample& sample = songSamples[s];
        std::memcpy(sample.name, record.sampleNames[s], nameBytes);
        songJobs[s] = inPlace ? nullptr : startJob(s, sample.name, true);
        if (songJobs[s] == nullptr) loadSongSampleInPlace(sample);
    }
}

bool songSamplesPending() { return songSet; }

bool songSamplesReady() {
    if (!songSet) return false;
    for (Job* job : songJobs)
        if (job != nullptr && isDone(*job)) finish(*job);
    bool ready = true;
    for (const SongSample& sample : songSamples) ready = ready && sample.ready;
    return ready;
}

void waitForSongSamples(uint32_t waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (Job* job : songJobs) {
        if (job == nullptr) continue;
        std::unique_lock<std::mutex> hold(job->doneLock);
        job->doneSignal.wait_until(hold, until, [&] { return job->done; });
    }
}

bool finishSampleLoads() {
    bool changed = false;
    for (Job& job : jobs)
        if (job.thread != nullptr && !job.held && isDone(job)) changed = finish(job) || changed;
    return changed;
}

bool sampleLoadPending(int slot) { return runningFor(slot) != nullptr; }

void waitForSampleLoad(int slot) {
    Job* job = runningFor(slot);
    if (job == nullptr) return;
    {
        std::unique_lock<std::mutex> hold(job->doneLock);
        job->doneSignal.wait(hold, [&] { return job->done; });
    }
    finish(*job);
}

void dropSampleLoads() {
    for (Job& job : jobs)
        if (job.thread != nullptr) drop(job);
    freeSongSamples();
}

void stopSampleLoads() {
    dropSampleLoads();
    for (Job& job : jobs)
        if (job.thread != nullptr) finish(job);
}

#else // the browser build, which has no threads: every load runs to its end where it starts

void startSampleLoad(int slot, uint32_t) {
    if (slot >= 0 && slot < slotCount) loadInPlace(slot);
}
bool finishSampleLoads() { return false; }
bool sampleLoadPending(int) { return false; }
void waitForSampleLoad(int) {}
void startSongSamples(const Song& record) {
    freeSongSamples();
    songSet = true;
    for (int s = 0; s < slotCount; ++s) {
        std::memcpy(songSamples[s].name, record.sampleNames[s], nameBytes);
        loadSongSampleInPlace(songSamples[s]);
    }
}
bool songSamplesPending() { return songSet; }
bool songSamplesReady() { return songSet; }
void waitForSongSamples(uint32_t) {}
void dropSampleLoads() { freeSongSamples(); }
void stopSampleLoads() { freeSongSamples(); }

#endif
