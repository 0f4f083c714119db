#include "platform/input_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::FILE* OpenInputFile(const char* path, InputKind kind, int* error) {
    int ignored = 0;
    int& reason = error != nullptr ? *error : ignored;
    reason = 0;
    if (path == nullptr) {
        reason = ENOENT;
        return nullptr;
    }
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting;
    // it is cleared again once the file is known to be one we read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = errno;
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        reason = errno;
    } else if (S_ISDIR(status.st_mode)) {
        reason = EISDIR;
    } else if (!S_ISREG(status.st_mode) &&
               !(kind == InputKind::Stream && S_ISFIFO(status.st_mode))) {
        reason = kNotARegularFile;
    }
    const int flags = reason == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        if (reason == 0)
            reason = errno;
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        reason = errno;
        ::close(fd);
    }
    return file;
}

} // namespace platform
