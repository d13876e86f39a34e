// Sizes and room before an export: the WAV layout's sizes and the target file system's free
// blocks.
#include "cli/exportSize.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "song/deviceFormat.h"
#include "song/wavWrite.h"

uint64_t exportFileBytes(RenderFormat format, uint64_t audioBytes) {
    return format == wavFormat ? wavHeaderBytes + audioBytes + loopChunksBytes : 0;
}

std::string audioLengthText(uint64_t audioBytes) {
    const uint64_t ms = audioBytes * 1000 / deviceBytesPerSecond;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::string byteSizeText(uint64_t bytes) {
    const char* units[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1000;
    int unit = 0;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%llu bytes (%.1f %s)", static_cast<unsigned long long>(bytes), value,
                  units[unit]);
    return text;
}

bool roomFor(const std::string& folder, uint64_t bytes, std::string& problem) {
    struct statvfs info {};
    if (statvfs(folder.c_str(), &info) != 0) return true;
    const uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    if (bytes <= free) return true;
    problem = "needs " + byteSizeText(bytes) + ", and the file system there has " + byteSizeText(free) +
              " free; nothing is written";
    return false;
}

std::string landingFolder(const std::string& path) {
    std::error_code failure;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, failure);
    if (failure) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        return folder.empty() ? "." : folder;
    }
    const auto status = std::filesystem::status(target, failure);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return "";
    const std::string folder = target.parent_path().string();
    return folder.empty() ? "." : folder;
}

OutputHold::~OutputHold() {
    if (fd >= 0) close(fd);
}

bool takesExport(const std::string& path, OutputHold& hold, std::string& problem) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return true; // nothing there: the writer makes the file
    if (S_ISFIFO(info.st_mode)) {
        // Without O_NONBLOCK the open would wait for a reader, for ever if none comes.
        hold.fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (hold.fd >= 0) return true;
        problem = errno == ENXIO ? "is a FIFO that no program reads; nothing is written"
                                 : std::string("cannot be written: ") + std::strerror(errno);
        return false;
    }
    if (S_ISBLK(info.st_mode)) problem = "is a block device; nothing is written to it";
    else if (S_ISSOCK(info.st_mode)) problem = "is a socket; nothing is written to it";
    return problem.empty();
}
