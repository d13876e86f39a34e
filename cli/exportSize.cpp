// Sizes and room before an export: the WAV layout's sizes and the target file system's free
// blocks.
#include "cli/exportSize.h"

#include <cstdio>
#include <filesystem>

#include <sys/statvfs.h>

#include "song/deviceFormat.h"
#include "song/wavWrite.h"

// Works out what an export needs on disk and whether the target file system can hold it.
// landingFolder turns an output path into a folder that roomFor can measure, and byteSizeText
// words the sizes in its refusal. Only WAV gets a computed size; other formats give 0, which
// roomFor accepts anywhere.
uint64_t exportFileBytes(RenderFormat format, uint64_t audioBytes) {
    return format == wavFormat ? wavHeaderBytes + audioBytes + loopChunksBytes : 0;
}

// Rounds down to whole milliseconds; minutes never roll into hours, so 61.5 seconds gives
// "1:01.500" and 75 minutes "75:00.000".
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
    // The value starts in kB, so 2,500,000 bytes goes from 2500 to "2.5 MB"; the bound on unit
    // keeps the index inside the table.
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
    // An unanswered query counts as room, so only a known shortage refuses; problem is set only
    // then.
    if (statvfs(folder.c_str(), &info) != 0) return true;
    const uint64_t free = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    if (bytes <= free) return true;
    problem = "needs " + byteSizeText(bytes) + ", and the file system there has " + byteSizeText(free) +
              " free; nothing is written";
    return false;
}

std::string landingFolder(const std::string& path) {
    std::error_code failure;
    // Follows symbolic links, so the folder is the one holding the real file, even if that file
    // doesn't exist yet.
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, failure);
    if (failure) {
        const std::string folder = std::filesystem::path(path).parent_path().string();
        return folder.empty() ? "." : folder;
    }
    const auto status = std::filesystem::status(target, failure);
    // A device or directory has no file size to measure, hence no folder.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) return "";
    const std::string folder = target.parent_path().string();
    return folder.empty() ? "." : folder;
}
