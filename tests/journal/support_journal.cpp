/*
 * Makes an existing journal file unwritable for as long as a ReadOnlyFile lives, so the journal
 * tests can see how the writer behaves on such a file. An ordinary user gets read-only permission
 * bits. Root gets the filesystem's immutable attribute, set through the FS_IOC_GETFLAGS and
 * FS_IOC_SETFLAGS ioctls, because file modes do not stop root. The destructor undoes whichever of
 * the two was applied, so the temporary folder holding the file can be removed.
 */
#include "support_journal.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvane::test {
namespace {

// Sets or clears the file's immutable attribute; false with errno set.
bool set_immutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    // close() may change errno, so it is saved first and put back; the constructor reads errno
    // afterwards for its error text.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return ok;
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const QString& path) : path_(path)
{
    // Only the effective user id decides the method: any non-root user gets the permission bits,
    // and root always takes the immutable path.
    if (::geteuid() != 0) {
        ok_ = QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        if (!ok_)
            error_ = QStringLiteral("cannot make %1 read-only").arg(path);
        return;
    }
    immutable_ = set_immutable(path, true);
    ok_ = immutable_;
    if (!ok_)
        error_ = QStringLiteral("cannot make %1 immutable: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
}

ReadOnlyFile::~ReadOnlyFile()
{
    // Only the change that was actually made is undone; when neither worked, the destructor leaves
    // the file as it is.
    if (immutable_)
        set_immutable(path_, false);
    else if (ok_)
        QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
}

}  // namespace tolvane::test
