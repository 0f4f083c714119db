#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::FILE* OpenInputFile(const char* path, InputKind kind) {
    if (path == nullptr)
        return nullptr;
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting;
    // it is cleared again once the file is known to be one we read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    const bool usable =
        ::fstat(fd, &status) == 0 &&
        (S_ISREG(status.st_mode) || (kind == InputKind::Stream && S_ISFIFO(status.st_mode)));
    const int flags = usable ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr)
        ::close(fd);
    return file;
}

} // namespace platform
