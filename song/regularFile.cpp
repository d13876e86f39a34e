// Opening a file read by name: a look at what stands there, a non-blocking open, and the check
// again on what was opened, so that nothing swapped in between is read.
#include "song/regularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static bool regular(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return true;
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return false;
}

#ifdef __EMSCRIPTEN__
// In the browser the working folder's files stay in the page's storage until they are used: the
// page brings the file in first, the program waiting meanwhile (platform/web/browserPage.js).
extern "C" void garnoveBrowserBringFile(const char* path);
#endif

int openRegularFile(const char* path) {
#ifdef __EMSCRIPTEN__
    garnoveBrowserBringFile(path);
#endif
    // Opening some devices acts on them (a tape rewinds, a modem line is raised): look first.
    struct stat info {};
    if (stat(path, &info) != 0 || !regular(info)) return -1;
    // Without O_NONBLOCK a FIFO put in place since the look would hold the open until a writer came.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &info) != 0 || !regular(info) || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
