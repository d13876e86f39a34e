// Output files by the instrument's rules: written aside and renamed into place, in place over a
// reserved room, or streamed whole; the signals that remove a temporary file.
#include "cli/outputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/renderFiles.h"
#include "song/safeWrite.h"

namespace {

std::string failureText(int error) { return std::string("cannot be written: ") + std::strerror(error); }

// The folder for files made aside: $TMPDIR, or /tmp.
std::string asideFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// Makes the whole output in a temporary file aside and returns it open for reading from the
// start, already unlinked; -1 with `error` set.
int makeAside(const OutputWrite& how, std::string& error) {
    std::string name;
    const int made = makeTemporaryFile(asideFolder(), name);
    if (made < 0) {
        error = "cannot be made aside in " + asideFolder() + ": " + std::strerror(errno);
        return -1;
    }
    close(made);
    const bool filled = how.toFile(name, error);
    const int fd = filled ? open(name.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (filled && fd < 0) error = failureText(errno);
    unlink(name.c_str());
    forgetTemporaryFile();
    return fd;
}

// Copies all of `from`, from its start, into `to` at its current place; false with `error`.
bool copyAll(int from, int to, std::string& error) {
    std::vector<char> buffer(1 << 16);
    off_t at = 0;
    for (;;) {
        const ssize_t n = pread(from, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot be read back: " + std::string(std::strerror(errno));
            return false;
        }
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = failureText(w < 0 ? errno : EIO);
                return false;
            }
            done += w;
        }
        at += n;
    }
}

// The signals that end the program while a file is written in place are held back until the
// file is whole, so that no interruption leaves it half old, half new.
struct HeldSignals {
    sigset_t before{};
    HeldSignals() {
        sigset_t held;
        sigemptyset(&held);
        for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, s);
        sigprocmask(SIG_BLOCK, &held, &before);
    }
    ~HeldSignals() { sigprocmask(SIG_SETMASK, &before, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};

// Writes the output over the file open at `fd` (as `old` was), keeping its inode, names, owner,
// group and mode. The output is made whole aside first and the room it needs beyond the old
// file reserved, so that a failed render or a full disk leaves the old file as it was; only an
// I/O error during the copy itself can leave it damaged.
bool writeInPlace(int fd, const struct stat& old, const OutputWrite& how, std::string& error) {
    const int aside = makeAside(how, error);
    if (aside < 0) return false;
    struct stat made {};
    bool done = fstat(aside, &made) == 0;
    if (!done) error = failureText(errno);
    if (done && made.st_size > old.st_size) {
        const int reserved = posix_fallocate(fd, old.st_size, made.st_size - old.st_size);
        if (reserved != 0) {
            // What was reserved goes again; the old bytes were never touched.
            const bool restored = ftruncate(fd, old.st_size) == 0;
            error = failureText(reserved) + (restored ? "" : "; the file may have grown");
            done = false;
        }
    }
    if (done) {
        HeldSignals held;
        done = lseek(fd, 0, SEEK_SET) == 0 && copyAll(aside, fd, error);
        if (done && (ftruncate(fd, made.st_size) != 0 || fsync(fd) != 0)) {
            error = failureText(errno);
            done = false;
        }
    }
    close(aside);
    return done;
}

// Writes the output into a pipe or device: straight through when the writer can stream,
// otherwise made whole aside and then copied.
bool writeStream(int fd, const OutputWrite& how, std::string& error) {
    if (isatty(fd) == 1) {
        error = "is a terminal; give a file name, or send standard output to a file or a pipe";
        return false;
    }
    if (how.toStream) return how.toStream(fd, error);
    const int aside = makeAside(how, error);
    if (aside < 0) return false;
    const bool done = copyAll(aside, fd, error);
    close(aside);
    return done;
}

extern "C" void removeAndEnd(int signal) {
    removeTemporaryFile();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void removeTemporaryFilesOnSignals() {
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = removeAndEnd;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

bool writeOutput(const char* path, const OutputWrite& how, std::string& error) {
    error.clear();
    if (std::strcmp(path, "-") == 0) return writeStream(STDOUT_FILENO, how, error);
    if (isRenderInput(path)) {
        error = "is a file this render reads; it is not written over";
        return false;
    }
    const bool written =
        writeNamedFile(path, {[&](const std::string& temp) { return how.toFile(temp, error); },
                              [&](int fd, const struct stat& old) { return writeInPlace(fd, old, how, error); },
                              [&](int fd) { return writeStream(fd, how, error); }});
    // A FIFO that no program opened for reading within writeNamedFile's wait.
    if (!written && error.empty())
        error = errno == ENXIO ? "cannot be written: no program reads from this pipe" : failureText(errno);
    return written;
}

bool writeOutputFile(const char* path, const std::function<bool(const std::string& name, std::string& error)>& write,
                     std::string& error) {
    return writeOutput(path, {write, nullptr}, error);
}
