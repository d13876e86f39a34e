// Stems side by side: a worker process a core, each taking the next track from a shared pipe
// of jobs and rendering it through the one render writer into a folder of our own; progress and
// failures come back over a second pipe in records small enough to arrive whole.
#include "cli/stemFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <regex>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/songTool.h"

int stemWorkerLimit = 0;

int availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

namespace {

enum RecordKind : uint32_t { progressRecord, doneRecord, failedRecord };

// One message of a worker: at most PIPE_BUF bytes, so that it is written and read whole.
struct Record {
    int32_t job;
    uint32_t kind;
    uint64_t done;
    char text[240]; // a failure's reason, NUL-ended
};
static_assert(sizeof(Record) <= PIPE_BUF);

// The signal that asks the run to stop (SIGINT, SIGTERM, SIGHUP), 0 while none has come. Written
// by the handler, read by the main thread between reads.
volatile sig_atomic_t stopSignal = 0;
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void noteStop(int signal) { stopSignal = signal; }

// False at the end of the pipe, and when a stop signal has come.
bool readWhole(int fd, void* to, std::size_t bytes) {
    auto* at = static_cast<char*>(to);
    while (bytes > 0) {
        if (stopSignal != 0) return false;
        const ssize_t n = read(fd, at, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}

void send(int fd, Record record) {
    while (write(fd, &record, sizeof record) < 0 && errno == EINTR) {}
}

// A worker: renders the jobs it takes until none is left, then ends. Never returns.
[[noreturn]] void work(int jobs, int status, int stage, RenderRange range, RenderFormat format,
                       const std::vector<int>& tracks, const std::vector<std::string>& names) {
    int32_t job = 0;
    while (readWhole(jobs, &job, sizeof job)) {
        // Through the descriptor of the folder, which nobody can swap for another under us.
        const std::string path = "/proc/self/fd/" + std::to_string(stage) + "/" + names[job];
        std::string error;
        Record record{job, progressRecord, 0, {}};
        const bool written = writeRenderFile(
            path.c_str(), range, tracks[job], format,
            [&](uint64_t done) {
                record.done = done;
                send(status, record);
            },
            error);
        record.kind = written ? doneRecord : failedRecord;
        record.done = renderBytes(range);
        std::snprintf(record.text, sizeof record.text, "%s", error.c_str());
        send(status, record);
        if (!written) _exit(exitBadFile);
    }
    _exit(0);
}

// Everything in the folder of our own, then the folder.
void removeStage(int parent, const std::string& name, int stage) {
    if (DIR* listing = fdopendir(dup(stage))) {
        while (const dirent* entry = readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlinkat(stage, entry->d_name, 0);
        closedir(listing);
    }
    close(stage);
    unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

} // namespace

bool writeStems(TargetFolder& folder, RenderRange range, RenderFormat format, const std::vector<int>& tracks,
                const std::vector<std::string>& names, const StemProgress& progress, std::string& file,
                std::string& error) {
    file = folder.path;
    // A folder only this user may enter: no other user can put a link where a stem is made.
    std::string stageName;
    for (int attempt = 0; attempt < 100; ++attempt) {
        stageName = ".garnove-stems-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        if (mkdirat(folder.fd, stageName.c_str(), 0700) == 0 || errno != EEXIST) break;
    }
    const int stage = openat(folder.fd, stageName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int jobs[2] = {-1, -1};
    int status[2] = {-1, -1};
    if (stage < 0 || pipe2(jobs, O_CLOEXEC) != 0 || pipe2(status, O_CLOEXEC) != 0) {
        error = std::string("cannot be written: ") + std::strerror(errno);
        for (int fd : {jobs[0], jobs[1], status[0], status[1]})
            if (fd >= 0) close(fd);
        if (stage >= 0) removeStage(folder.fd, stageName, stage);
        return false;
    }
    // Every job is in the pipe before any worker starts; the pipe holds far more than 41.
    bool ok = true;
    for (int32_t job = 0; job < static_cast<int32_t>(tracks.size()); ++job)
        ok = ok && write(jobs[1], &job, sizeof job) == sizeof job;
    close(jobs[1]);

    // An interruption stops the workers and takes the folder of our own away before the
    // program ends as the signal ends it; the workers keep the program's own handling.
    struct sigaction stop {};
    stop.sa_handler = noteStop;
    sigemptyset(&stop.sa_mask);
    struct sigaction before[std::size(stopSignals)] = {};
    stopSignal = 0;
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) sigaction(stopSignals[i], &stop, &before[i]);

    const int limit = stemWorkerLimit > 0 ? stemWorkerLimit : availableCores();
    const int count = std::min(limit, static_cast<int>(tracks.size()));
    std::vector<pid_t> workers;
    std::fflush(nullptr); // nothing buffered is written twice
    for (int w = 0; w < count && ok; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            for (std::size_t i = 0; i < std::size(stopSignals); ++i) sigaction(stopSignals[i], &before[i], nullptr);
            close(status[0]);
            work(jobs[0], status[1], stage, range, format, tracks, names);
        }
        if (child < 0) ok = false;
        else workers.push_back(child);
    }
    close(jobs[0]);
    close(status[1]);
    if (!ok) error = std::string("cannot start its workers: ") + std::strerror(errno);

    std::vector<uint64_t> doneOf(tracks.size(), 0);
    std::size_t finished = 0;
    Record record{};
    while (readWhole(status[0], &record, sizeof record)) {
        if (record.job < 0 || record.job >= static_cast<int32_t>(tracks.size())) continue;
        doneOf[record.job] = record.done;
        if (record.kind == doneRecord) ++finished;
        if (record.kind == failedRecord && ok) {
            ok = false;
            file = folder.path + "/" + names[record.job];
            record.text[sizeof record.text - 1] = '\0';
            error = record.text;
            for (pid_t worker : workers) kill(worker, SIGKILL); // the rest is of no use now
        }
        uint64_t done = 0;
        for (uint64_t d : doneOf) done += d;
        progress(done, names[record.job]);
    }
    close(status[0]);
    if (stopSignal != 0)
        for (pid_t worker : workers) kill(worker, SIGKILL);
    for (pid_t worker : workers) {
        int how = 0;
        while (waitpid(worker, &how, 0) < 0 && errno == EINTR) {}
    }
    if (stopSignal != 0) {
        ok = false;
    } else if (ok && finished != tracks.size()) {
        ok = false;
        error = "a worker rendering the stems stopped before it was done";
    }
    // Into place only when every stem is whole, each name checked once more just before.
    for (std::size_t i = 0; ok && i < names.size(); ++i)
        if (!freeForFile(folder.fd, names[i], error)) {
            ok = false;
            file = folder.path + "/" + names[i];
        }
    for (std::size_t i = 0; ok && i < names.size(); ++i)
        if (renameat(stage, names[i].c_str(), folder.fd, names[i].c_str()) != 0) {
            ok = false;
            file = folder.path + "/" + names[i];
            error = std::string("cannot be put in place: ") + std::strerror(errno);
        }
    if (ok) fsync(folder.fd);
    removeStage(folder.fd, stageName, stage);
    for (std::size_t i = 0; i < std::size(stopSignals); ++i) sigaction(stopSignals[i], &before[i], nullptr);
    if (stopSignal != 0) {
        removeMadeFolders(folder);
        raise(stopSignal); // as the program would have ended, had the signal come at another time
        error = "was interrupted";
        return false;
    }
    return ok;
}

std::vector<std::string> olderStems(const TargetFolder& folder, const std::vector<std::string>& names) {
    static const std::regex stem("(drum|(0[1-9]|[1-3][0-9]|40)(-[A-Za-z0-9._-]+)?)\\.(wav|flac|ogg|mp3)");
    std::vector<std::string> older;
    DIR* listing = fdopendir(dup(folder.fd));
    if (listing == nullptr) return older;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (std::regex_match(name, stem) && std::find(names.begin(), names.end(), name) == names.end() &&
            fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            older.push_back(name);
    }
    closedir(listing);
    std::sort(older.begin(), older.end());
    return older;
}
