/*
 * Opens a pseudo-terminal master in raw, non-blocking mode and keeps the slave's path for the
 * system under test. Reads and writes loop over the non-blocking descriptor and wait in poll
 * between attempts. They give up once their millisecond budget, measured from the start of the
 * call, runs out.
 */
#include "pty_pair.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace tolvane::test {

PtyPair::PtyPair()
{
    // O_NONBLOCK makes read and write return EAGAIN instead of blocking, which the timeout loops
    // below rely on.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        close_master();
        return;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        error_ = QString::fromLocal8Bit(std::strerror(errno));
        close_master();
        return;
    }
    slave_path_ = QString::fromLocal8Bit(name);
    // The master side passes bytes unchanged.
    termios t {};
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
    }
}

PtyPair::~PtyPair() { close_master(); }

void PtyPair::close_master()
{
    if (master_ >= 0)
        ::close(master_);
    // Setting -1 makes a second call, such as the destructor after an explicit close, do nothing,
    // and makes ok() false.
    master_ = -1;
}

bool PtyPair::write(const QByteArray& bytes, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    qsizetype done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The wait shrinks with each pass: with a 5000 ms budget and 4200 ms spent, poll waits at
        // most 800 ms.
        const qint64 left = timeout_ms - clock.elapsed();
        if (left <= 0)
            return false;
        pollfd p {master_, POLLOUT, 0};
        ::poll(&p, 1, int(left));
    }
    // False when the pair was never opened or has been closed.
    return master_ >= 0;
}

QByteArray PtyPair::read(int count, int timeout_ms)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    char buf[4096];
    while (master_ >= 0 && got.size() < count) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            got.append(buf, int(n));
            continue;
        }
        // EIO: no slave side is open right now (the master then polls as
        // hung up at once), so wait a little before looking again.
        const bool no_slave = n < 0 && errno == EIO;
        if (n < 0 && errno != EAGAIN && errno != EINTR && !no_slave)
            break;
        const qint64 left = timeout_ms - clock.elapsed();
        if (left <= 0)
            break;
        if (no_slave) {
            ::poll(nullptr, 0, int(std::min<qint64>(left, 10)));
            continue;
        }
        pollfd p {master_, POLLIN, 0};
        ::poll(&p, 1, int(left));
    }
    return got;
}

QByteArray PtyPair::read_available(int quiet_ms, int timeout_ms)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    char buf[4096];
    while (master_ >= 0 && clock.elapsed() < timeout_ms) {
        pollfd p {master_, POLLIN, 0};
        // Each poll waits at most quiet_ms for more bytes, so a silent gap that long ends the
        // read; the overall timeout is checked before each poll.
        const int r = ::poll(&p, 1, quiet_ms);
        if (r <= 0 || !(p.revents & POLLIN))
            break;
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, int(n));
    }
    return got;
}

}  // namespace tolvane::test
