/*
 * Sends one datagram to the Unix socket named in NOTIFY_SOCKET, opening and closing a socket on
 * each call; an unset variable counts as success.
 */
#include "headless/service_notify.h"

#include <QtGlobal>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvane {

bool notify_service_manager(const QByteArray& state)
{
    const QByteArray name = qgetenv("NOTIFY_SOCKET");
    if (name.isEmpty())
        return true;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Only absolute paths and '@' names are accepted, and they must fit sun_path.
    if (name.size() >= qsizetype(sizeof(address.sun_path)) || (name[0] != '/' && name[0] != '@'))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (name[0] == '@')
        address.sun_path[0] = '\0';  // the abstract namespace
    // The length covers exactly the name's bytes, as an abstract name has no terminating zero.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    // A partial send counts as failure.
    return sent == state.size();
}

}  // namespace tolvane
