// The safe replacement of a file: a temporary file beside it, flushed, renamed over it.
#include "song/safeWrite.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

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
    bool synced = fsync(fd) == 0 || errno == EINVAL;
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
    if (ready && fsync(fd) == 0) result = Replace::done;
    const int error = errno;
    close(fd);
    errno = error;
    return result;
}

Replace replaceSafely(const std::string& path, const struct stat* old,
                      const std::function<bool(const std::string& temp)>& write, bool keepExisting) {
    const std::string folder = folderOf(path);
    // A short name of our own, so that a 255-character target name still leaves room for it.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/.garnove-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno == EEXIST) continue;
        return old != nullptr && refused(errno) ? Replace::notHere : Replace::failed;
    }
    if (fd < 0) return Replace::failed;
    Replace result = close(fd) == 0 && write(temp) ? settle(temp, old) : Replace::failed;
    if (result == Replace::done) {
        const int moved = keepExisting ? renameToFreeName(temp, path) : rename(temp.c_str(), path.c_str());
        if (moved == 0) return syncFolder(folder) ? Replace::done : Replace::failed;
        result = old != nullptr && (errno == EACCES || errno == EPERM) ? Replace::notHere : Replace::failed;
    }
    const int error = errno;
    unlink(temp.c_str());
    errno = error;
    return result;
}
