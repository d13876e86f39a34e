// Output files written aside and renamed into place, through the one safe replacement.
#include "cli/outputFile.h"

#include <cstring>

#include <sys/stat.h>

#include "cli/renderFiles.h"
#include "song/safeWrite.h"

bool writeOutputFile(const char* path, const std::function<bool(const std::string& name, std::string& error)>& write,
                     std::string& error) {
    if (isRenderInput(path)) {
        error = "is a file this render reads; it is not written over";
        return false;
    }
    struct stat info {};
    const bool aside = lstat(path, &info) != 0 || S_ISREG(info.st_mode);
    if (!aside) return write(path, error);
    bool refusedByWrite = false;
    const Replace replaced = replaceSafely(path, nullptr, [&](const std::string& temp) {
        refusedByWrite = !write(temp, error);
        return !refusedByWrite;
    });
    if (replaced == Replace::done) return true;
    if (!refusedByWrite) error = std::string("cannot be written: ") + std::strerror(errno);
    return false;
}
