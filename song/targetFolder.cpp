// Files of the program's own naming in a folder the user named: each level below it opened
// relative to the one above without following links, new files made with O_EXCL and renamed.
#include "song/targetFolder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What stands there, when it is no regular file or folder, as the end of a message.
static std::string whatStands(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return "is a symbolic link";
    if (S_ISFIFO(info.st_mode)) return "is a FIFO";
    if (S_ISDIR(info.st_mode)) return "is a folder";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device";
    if (S_ISSOCK(info.st_mode)) return "is a socket";
    return "is not a regular file";
}

static std::string reason(int error) { return std::strerror(error); }

bool openTargetFolder(const std::string& path, TargetFolder& folder, std::string& problem) {
    folder = TargetFolder{};
    folder.path = path;
    // The folders missing on the way, the outermost last; they are the user's names, made as
    // mkdir -p would make them.
    std::vector<std::string> missing;
    struct stat info {};
    std::filesystem::path whole = std::filesystem::path(path).lexically_normal();
    if (!whole.has_filename()) whole = whole.parent_path(); // "out/" is "out"
    for (std::filesystem::path p = whole; !p.empty() && stat(p.c_str(), &info) != 0 && errno == ENOENT;
         p = p.parent_path()) {
        missing.push_back(p.string());
        if (p == p.parent_path()) break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (mkdir(at->c_str(), 0777) == 0) {
            folder.made.emplace_back(AT_FDCWD, *at);
        } else if (errno != EEXIST) { // made meanwhile, or a dangling link: the open below decides
            problem = "cannot be made: " + reason(errno);
            removeMadeFolders(folder);
            return false;
        }
    }
    folder.fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) {
        problem = errno == ENOTDIR ? "is not a folder" : reason(errno);
        removeMadeFolders(folder);
        return false;
    }
    return true;
}

int openBelow(TargetFolder& folder, const std::string& below, std::string& level, std::string& problem) {
    int at = dup(folder.fd);
    level = folder.path;
    for (const auto& part : std::filesystem::path(below)) {
        if (at < 0) break;
        const std::string name = part.string();
        if (name.empty() || name == "." || name == "/") continue;
        level += "/" + name;
        int next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && mkdirat(at, name.c_str(), 0777) == 0) {
            folder.made.emplace_back(dup(at), name);
            next = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            const int error = errno;
            struct stat info {};
            if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(info.st_mode))
                problem = reason(error);
            else if (S_ISREG(info.st_mode)) problem = "is a file, not a folder";
            else problem = whatStands(info) + "; nothing is written through it";
        }
        close(at);
        at = next;
    }
    return at;
}

bool freeForFile(int at, const std::string& name, std::string& problem) {
    struct stat info {};
    if (fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return true;
        problem = reason(errno);
        return false;
    }
    if (S_ISREG(info.st_mode)) return true;
    problem = whatStands(info) + "; nothing is written through it";
    return false;
}

bool writeFileAt(int at, const std::string& name, const std::function<bool(int fd, std::string& problem)>& fill,
                 std::string& problem) {
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = ".garnove-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        problem = "cannot be written: " + reason(errno);
        return false;
    }
    bool done = fill(fd, problem);
    if (done && fsync(fd) != 0) {
        problem = "cannot be written: " + reason(errno);
        done = false;
    }
    if (close(fd) != 0 && done) {
        problem = "cannot be written: " + reason(errno);
        done = false;
    }
    // Checked again at the last moment; the rename itself replaces a link, never follows it.
    done = done && freeForFile(at, name, problem);
    if (done && renameat(at, temp.c_str(), at, name.c_str()) != 0) {
        problem = "cannot be put in place: " + reason(errno);
        done = false;
    }
    if (!done) {
        unlinkat(at, temp.c_str(), 0);
        return false;
    }
    fsync(at); // the rename made lasting where the file system can; nothing more to do when not
    return true;
}

void removeMadeFolders(TargetFolder& folder) {
    for (auto made = folder.made.rbegin(); made != folder.made.rend(); ++made)
        unlinkat(made->first, made->second.c_str(), AT_REMOVEDIR); // fails, as it should, when not empty
    closeTargetFolder(folder);
}

void closeTargetFolder(TargetFolder& folder) {
    for (const auto& [at, name] : folder.made)
        if (at >= 0) close(at);
    folder.made.clear();
    if (folder.fd >= 0) close(folder.fd);
    folder.fd = -1;
}
