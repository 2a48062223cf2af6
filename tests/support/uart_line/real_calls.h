#pragma once
// The C library's own functions behind the ones this library wraps, found
// once with dlsym(RTLD_NEXT).

#include <poll.h>
#include <sys/types.h>

namespace uart_line::real {

ssize_t write(int fd, const void* data, size_t size);
int close(int fd);
int poll(pollfd* fds, nfds_t count, int timeout_ms);
int fcntl(int fd, int cmd, void* arg);

}  // namespace uart_line::real
