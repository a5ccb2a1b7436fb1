/*
 * Repeats write() from where the last one stopped until all bytes are out; a size of zero succeeds
 * without a call.
 */
#include "platform/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

bool FileDescriptor::writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t w = ::write(fd, data, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        size -= static_cast<std::size_t>(w);
    }
    return true;
}
