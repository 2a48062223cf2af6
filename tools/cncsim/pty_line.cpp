/*
 * Gives the simulator a pseudo-terminal that plays a serial line. open creates the master, keeps
 * it, and opens the slave in raw mode. make_link points a fixed path at the slave name. wait polls
 * the master, an inotify watch for opens of the slave, the stop-signal descriptor and one optional
 * extra descriptor until a deadline. read_some and write_some move bytes through the non-blocking
 * master and copy them to the wire logs once log_wire has opened them.
 */
#include "pty_line.h"

#include "stop_signal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tolvane::cncsim {

namespace {

QString errno_text()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The wire copies (log_wire); -1 when not kept.
int g_wire_in = -1;
// Process-wide, so every PtyLine writes the same two logs. Incoming bytes go to the .in file and
// outgoing bytes to the .out file.
int g_wire_out = -1;

// Loops until the whole buffer is written, retrying on EINTR. Any other error or a zero write
// stops quietly, so a log failure never disturbs the line.
void copy_to(int fd, const char *data, ssize_t size)
{
    while (fd >= 0 && size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= n;
    }
}

void close_fd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

}  // namespace

PtyLine::~PtyLine()
{
    remove_link();
    close_fd(notify_);
    close_fd(slave_);
    close_fd(master_);
}

bool PtyLine::open(QString *error)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        *error = QStringLiteral("cannot create a pseudo-terminal: %1").arg(errno_text());
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        *error = QStringLiteral("cannot name the pseudo-terminal: %1").arg(errno_text());
        return false;
    }
    path_ = QString::fromLocal8Bit(name);

    // The simulator holds the slave itself, to set raw mode on it and later to count unread bytes
    // with TIOCINQ. O_NOCTTY keeps it from becoming the controlling terminal.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(path_, errno_text());
        return false;
    }
    // Raw mode: the line carries bytes unchanged (no echo, no CR/LF mapping, no
    // signals from ^C), as a real serial line does.
    struct termios t = {};
    if (::tcgetattr(slave_, &t) != 0) {
        *error = QStringLiteral("cannot read the settings of %1: %2").arg(path_, errno_text());
        return false;
    }
    ::cfmakeraw(&t);
    // A blocking read on the slave returns as soon as one byte is there, with no inter-byte timer.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(slave_, TCSANOW, &t) != 0) {
        *error = QStringLiteral("cannot set raw mode on %1: %2").arg(path_, errno_text());
        return false;
    }

    // Watched after the simulator's own open, so only the server's opens count.
    notify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify_ < 0 || ::inotify_add_watch(notify_, name, IN_OPEN) < 0) {
        *error = QStringLiteral("cannot watch %1: %2").arg(path_, errno_text());
        return false;
    }
    return true;
}

bool PtyLine::make_link(const QString &link_path, QString *error)
{
    const QFileInfo existing(link_path);
    // An existing symlink is replaced even when it dangles, where exists() is false. Any other
    // kind of file blocks the link.
    if (existing.exists() || existing.isSymLink()) {
        if (!existing.isSymLink()) {
            *error = QStringLiteral("%1 exists and is not a symlink; it is left alone").arg(link_path);
            return false;
        }
    }
    // Made under a temporary name and renamed over the final one, so the link
    // never points anywhere half-made.
    const QByteArray target = QFile::encodeName(path_);
    const QByteArray final_name = QFile::encodeName(link_path);
    // The pid suffix keeps two simulators from sharing a temporary name, and a leftover from an
    // earlier run with the same pid is unlinked first.
    const QByteArray temp_name = final_name + ".cncsim-" + QByteArray::number(::getpid());
    ::unlink(temp_name.constData());
    if (::symlink(target.constData(), temp_name.constData()) != 0
        || ::rename(temp_name.constData(), final_name.constData()) != 0) {
        *error = QStringLiteral("cannot make the symlink %1: %2").arg(link_path, errno_text());
        ::unlink(temp_name.constData());
        return false;
    }
    link_ = link_path;
    return true;
}

void PtyLine::remove_link()
{
    if (link_.isEmpty())
        return;
    // Unlinks only while the link still targets this terminal, so a link since taken over by
    // another simulator stays.
    if (QFileInfo(link_).symLinkTarget() == QFileInfo(path_).absoluteFilePath())
        ::unlink(QFile::encodeName(link_).constData());
    link_.clear();
}

PtyLine::Ready PtyLine::wait(TimePoint deadline, bool want_output, int extra_fd)
{
    Ready ready;
    for (;;) {
        struct pollfd fds[4] = {};
        // Any received stop signal turns into the Interrupted exception, even when line data is
        // ready at the same time.
        fds[0] = {StopSignal::fd(), POLLIN, 0};
        fds[1] = {master_, static_cast<short>(POLLIN | (want_output ? POLLOUT : 0)), 0};
        fds[2] = {notify_, POLLIN, 0};
        fds[3] = {extra_fd, POLLIN, 0};
        // With no extra descriptor, only the first three entries are polled.
        const nfds_t count = extra_fd >= 0 ? 4 : 3;

        struct timespec timeout = {};
        struct timespec *timeout_ptr = nullptr;
        // TimePoint::max means wait without limit. A deadline already past gives a zero timeout,
        // so ready events are still reported without waiting.
        if (deadline != TimePoint::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
            const long long ns = left.count() > 0 ? left.count() : 0;
            timeout.tv_sec = static_cast<time_t>(ns / 1000000000LL);
            timeout.tv_nsec = static_cast<long>(ns % 1000000000LL);
            timeout_ptr = &timeout;
        }
        const int n = ::ppoll(fds, count, timeout_ptr, nullptr);
        if (StopSignal::received() != 0 || (n > 0 && (fds[0].revents & POLLIN)))
            throw Interrupted{StopSignal::received()};
        if (n < 0 && errno == EINTR)
            continue;
        // On timeout every flag in ready stays false.
        if (n <= 0)
            return ready;

        ready.input = (fds[1].revents & POLLIN) != 0;
        ready.output = (fds[1].revents & POLLOUT) != 0;
        ready.extra = count == 4 && (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (fds[2].revents & POLLIN) {
            alignas(struct inotify_event) char events[1024];
            // Reads every queued inotify event so that several opens are reported as a single
            // opened flag.
            while (::read(notify_, events, sizeof events) > 0)
                ready.opened = true;
        }
        return ready;
    }
}

QByteArray PtyLine::read_some()
{
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0)
        return {};
    copy_to(g_wire_in, buffer, n);
    return QByteArray(buffer, n);
}

qsizetype PtyLine::write_some(const char *data, qsizetype size)
{
    for (;;) {
        const ssize_t n = ::write(master_, data, static_cast<size_t>(size));
        if (n >= 0) {
            copy_to(g_wire_out, data, n);
            return n;
        }
        if (errno == EINTR)
            continue;
        return 0;  // EAGAIN: the server is not reading and the line is full
    }
}

bool PtyLine::log_wire(const QString &prefix, QString *error)
{
    const auto open_copy = [error](const QString &path, int *fd) {
        *fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (*fd < 0)
            *error = QStringLiteral("cannot write %1: %2").arg(path, errno_text());
        return *fd >= 0;
    };
    return open_copy(prefix + QStringLiteral(".in"), &g_wire_in)
           && open_copy(prefix + QStringLiteral(".out"), &g_wire_out);
}

qsizetype PtyLine::unread_by_server() const
{
    int count = 0;
    // The bytes written to the master that the server has not yet read from the slave. It is 0
    // also when the query fails.
    if (slave_ < 0 || ::ioctl(slave_, TIOCINQ, &count) != 0)
        return 0;
    return count;
}

}  // namespace tolvane::cncsim
