#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

// The simulator's serial line: a pseudo-terminal whose master side the simulated
// control drives and whose serial end (/dev/pts/N) the server opens like a port.
namespace tolvane::cncsim {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    // Creates the pseudo-terminal in raw mode. The simulator keeps one handle on the
    // serial end itself, so the line's settings survive the server closing and
    // reopening its port, and opens by other processes are watched with inotify.
    bool open(QString *error);
    const QString &device_path() const { return path_; }

    // Makes a symlink at link_path that points to the serial end. An existing
    // symlink there (left by an earlier run) is replaced; any other file is kept
    // and the call fails.
    bool make_link(const QString &link_path, QString *error);
    // Removes the symlink again, if it still points to this line.
    void remove_link();

    struct Ready {
        bool input = false;   // bytes from the server are waiting
        bool output = false;  // the line takes more bytes
        bool extra = false;   // the extra descriptor is readable (or closed)
        bool opened = false;  // another process opened the serial end
    };
    // Sleeps until something of interest happens or the deadline passes
    // (TimePoint::max() waits without limit). Throws Interrupted on a stop signal.
    Ready wait(TimePoint deadline, bool want_output, int extra_fd = -1);

    // Reads what the server has sent, up to 4096 bytes; empty when nothing waits.
    QByteArray read_some();
    // Writes without blocking; returns the count taken, 0 when the line is full.
    qsizetype write_some(const char *data, qsizetype size);
    // Keeps a copy of every byte of every line of this run: PREFIX.in gets
    // what the control read from the server, PREFIX.out what it wrote (the
    // files are made or emptied here and written as the bytes move).
    static bool log_wire(const QString &prefix, QString *error);

    // Bytes written to the line that the server has not read yet. Closing the line
    // throws them away, so the simulator lets the server take them before it ends.
    qsizetype unread_by_server() const;

private:
    int master_ = -1;
    int slave_ = -1;
    int notify_ = -1;
    QString path_;
    QString link_;
};

}  // namespace tolvane::cncsim
