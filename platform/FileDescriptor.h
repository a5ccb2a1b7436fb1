#pragma once

#include <cstddef>

namespace FileDescriptor {

// Writes all of data to fd, going on after short writes and interruptions. False on any other
// failure (errno says which); what was written by then stays written.
bool writeAll(int fd, const char *data, std::size_t size);

} // namespace FileDescriptor
