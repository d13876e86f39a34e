// Output files written aside and renamed into place.
#include "cli/outputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/render.h"

// A new, empty file of our own beside `path`, so that the rename stays on one file system.
static bool makeBeside(const char* path, std::string& temp) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder + "/.garnove-song-" + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return close(fd) == 0;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool writeOutputFile(const char* path, const std::function<bool(const std::string& name, std::string& error)>& write,
                     std::string& error) {
    if (isRenderInput(path)) {
        error = "is a file this render reads; it is not written over";
        return false;
    }
    struct stat info{};
    const bool aside = lstat(path, &info) != 0 || S_ISREG(info.st_mode);
    if (!aside) return write(path, error);
    std::string temp;
    if (!makeBeside(path, temp)) {
        error = std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    if (write(temp, error)) {
        if (std::rename(temp.c_str(), path) == 0) return true;
        error = std::string("cannot be written: ") + std::strerror(errno);
    }
    std::remove(temp.c_str());
    return false;
}
