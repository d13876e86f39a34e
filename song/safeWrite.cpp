// The safe replacement of a file: a temporary file beside it, flushed, renamed over it; the
// rules by which a named file is written; the temporary file a signal removes.
#include "song/safeWrite.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

// The temporary file being filled, for removeTemporaryFile. The main thread writes the name
// and then sets the flag (release); a signal handler on the same thread reads the flag
// (acquire) and then the name.
static char temporaryName[PATH_MAX];
static std::atomic<bool> temporaryHeld{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

void removeTemporaryFile() {
    if (temporaryHeld.load(std::memory_order_acquire)) unlink(temporaryName);
}

static void holdTemporaryName(const std::string& name) {
    temporaryHeld.store(false, std::memory_order_relaxed);
    std::strncpy(temporaryName, name.c_str(), sizeof temporaryName - 1);
    temporaryHeld.store(name.size() < sizeof temporaryName, std::memory_order_release);
}

void forgetTemporaryFile() { temporaryHeld.store(false, std::memory_order_release); }

int makeTemporaryFile(const std::string& folder, std::string& name) {
    // A short name of our own, so that a 255-character target name still leaves room for it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/.garnove-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        holdTemporaryName(name);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return fd;
        const int error = errno;
        forgetTemporaryFile();
        errno = error;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

FileSyncer fileSyncer = ::fsync;

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable. Some file systems cannot sync a folder (EINVAL); there is
// nothing more to be done then, and the file is already in place.
static bool syncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = fileSyncer(fd) == 0 || errno == EINVAL;
    close(fd);
    return synced;
}

static bool refused(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Moves `temp` to `path` only when no name stands there. A file system without the no-replace
// rename gets a hard link, which refuses an existing name as well, and the temporary name goes.
static int renameToFreeName(const std::string& temp, const std::string& path) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    if (link(temp.c_str(), path.c_str()) != 0) return -1;
    unlink(temp.c_str());
    return 0;
}

// The filled temporary file given the old file's owner, group and permissions, then flushed to
// disk. notHere when the owner and group cannot be given.
static Replace settle(const std::string& temp, const struct stat* old) {
    const int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Replace::failed;
    Replace result = Replace::failed;
    struct stat made {};
    bool ready = fstat(fd, &made) == 0;
    if (ready && old != nullptr) {
        const bool sameOwner = made.st_uid == old->st_uid && made.st_gid == old->st_gid;
        if (!sameOwner && fchown(fd, old->st_uid, old->st_gid) != 0) {
            ready = false;
            result = Replace::notHere;
        }
        // After the owner: a change of owner clears the set-id bits.
        ready = ready && fchmod(fd, old->st_mode & 07777) == 0;
    }
    if (ready && fileSyncer(fd) == 0) result = Replace::done;
    const int error = errno;
    close(fd);
    errno = error;
    return result;
}

Replace replaceSafely(const std::string& path, const struct stat* old,
                      const std::function<bool(const std::string& temp)>& write, bool keepExisting) {
    const std::string folder = folderOf(path);
    std::string temp;
    const int fd = makeTemporaryFile(folder, temp);
    if (fd < 0) return old != nullptr && refused(errno) ? Replace::notHere : Replace::failed;
    Replace result = close(fd) == 0 && write(temp) ? settle(temp, old) : Replace::failed;
    if (result == Replace::done) {
        const int moved = keepExisting ? renameToFreeName(temp, path) : rename(temp.c_str(), path.c_str());
        if (moved == 0) {
            forgetTemporaryFile();
            return syncFolder(folder) ? Replace::done : Replace::failed;
        }
        result = old != nullptr && (errno == EACCES || errno == EPERM) ? Replace::notHere : Replace::failed;
    }
    const int error = errno;
    unlink(temp.c_str());
    forgetTemporaryFile();
    errno = error;
    return result;
}

bool followLinks(std::string& path) {
    for (int links = 0; links < 40; ++links) {
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0) return errno == ENOENT;
        if (!S_ISLNK(info.st_mode)) return true;
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) return false;
        target[n] = '\0';
        path = target[0] == '/' ? std::string(target) : folderOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

// Opens a FIFO or character device for writing without ever waiting for good: a FIFO that no
// program reads yet is tried again for a while, then given up (ENXIO).
static int openStream(const char* path, const struct stat& info) {
    constexpr int tries = 200; // 50 ms apart: ten seconds for a reader to come
    for (int attempt = 0;; ++attempt) {
        const int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            struct stat opened {};
            const int flags = fcntl(fd, F_GETFL);
            if (fstat(fd, &opened) == 0 && opened.st_rdev == info.st_rdev && opened.st_ino == info.st_ino &&
                (opened.st_mode & S_IFMT) == (info.st_mode & S_IFMT) && flags >= 0 &&
                fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
                return fd;
            close(fd);
            errno = EINVAL;
            return -1;
        }
        if (errno != ENXIO || !S_ISFIFO(info.st_mode) || attempt + 1 >= tries) return -1;
        const timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

bool writeNamedFile(const char* typedPath, const FileWrite& how) {
    // A link, dangling or not, stays a link: the file is written where it points.
    std::string target = typedPath;
    if (!followLinks(target)) return false;
    const char* path = target.c_str();
    struct stat old {};
    if (lstat(path, &old) != 0) return errno == ENOENT && replaceSafely(path, nullptr, how.fill) == Replace::done;
    if (S_ISFIFO(old.st_mode) || S_ISCHR(old.st_mode)) {
        if (!how.stream) {
            errno = EINVAL;
            return false;
        }
        const int fd = openStream(path, old);
        if (fd < 0) return false;
        const bool done = how.stream(fd);
        const int error = errno;
        return close(fd) == 0 && done ? true : (errno = error, false);
    }
    // A folder, socket or block device is never written, nor replaced by a file.
    if (!S_ISREG(old.st_mode)) {
        errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // The check the plain write would meet: a file this user may not write is left as it is.
    int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EACCES) fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat opened {};
    bool done = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == old.st_dev &&
                opened.st_ino == old.st_ino;
    if (!done) errno = EAGAIN; // swapped for something else since the look
    if (done) {
        // Replacing a file with other names would part it from them.
        const Replace replaced = opened.st_nlink == 1 ? replaceSafely(path, &opened, how.fill) : Replace::notHere;
        done = replaced == Replace::done || (replaced == Replace::notHere && how.inPlace(fd, opened));
    }
    const int error = errno;
    close(fd);
    errno = error;
    return done;
}
