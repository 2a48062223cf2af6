/*
 * Moves raw files over the pseudo-terminal for the send-binary and receive-binary actions. Sending
 * keeps a next_due schedule at char_time per byte, sends bursts when it wakes late, and reads and
 * drops whatever the server sends meanwhile. Receiving writes into a QSaveFile that only replaces
 * the target on commit, and stops after a quiet gap once data has come. Both tell the outcome
 * through Report: an event on success, a failure with a short and a long text otherwise.
 */
#include "binary_transfer.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace tolvane::cncsim {

namespace {

using std::chrono::duration;
using std::chrono::duration_cast;

// Unpaced sends offer the line up to this many bytes per write.
constexpr qsizetype kUnpacedChunk = 4096;
// A paced send that woke late sends what is due at once, up to this much line time.
constexpr auto kCatchUp = std::chrono::milliseconds(20);

TimePoint after(double seconds)
{
    // Zero or a negative time means no limit.
    if (seconds <= 0)
        return TimePoint::max();
    return Clock::now() + duration_cast<Clock::duration>(duration<double>(seconds));
}

QString seconds_text(double seconds) { return QString::number(seconds, 'g', 6); }

}  // namespace

bool send_binary_file(PtyLine &line, Report &report, const QString &path, Clock::duration char_time,
                      double timeout_seconds, const QString &what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report.failure(QStringLiteral("error cannot read %1").arg(path),
                       QStringLiteral("%1: cannot read %2: %3").arg(what, path, file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    const bool paced = char_time.count() > 0;
    // The burst is how many characters fit into kCatchUp. At 10 bits per character and 19200 baud,
    // char_time is about 520 µs, so the burst is 20 ms / 520 µs = 38 bytes.
    const qsizetype max_burst = paced ? std::max<qsizetype>(1, kCatchUp / char_time) : kUnpacedChunk;
    TimePoint next_due = Clock::now();
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const TimePoint now = Clock::now();
        if (paced && now < next_due) {
            line.wait(next_due, false);
            line.read_some();  // a binary peer's bytes mean nothing while we send
            continue;
        }
        qsizetype n = std::min(bytes.size() - pos, max_burst);
        // Sends only the characters that are due. Waking 2 ms late at 520 µs per byte allows 1 + 3
        // = 4 bytes.
        if (paced)
            n = std::min<qsizetype>(n, 1 + (now - next_due) / char_time);
        const qsizetype written = line.write_some(bytes.constData() + pos, n);
        // Nothing was written, so the line is full. It waits for room or input, and fails only
        // after a wait that brought neither and passed the timeout.
        if (written == 0) {
            const TimePoint limit = after(timeout_seconds);
            const PtyLine::Ready ready = line.wait(limit, true);
            if (ready.input)
                line.read_some();
            if (!ready.output && !ready.input && Clock::now() >= limit) {
                report.failure(QStringLiteral("timeout line blocked"),
                               QStringLiteral("%1: the server has not read from the line for %2 s")
                                   .arg(what, seconds_text(timeout_seconds)));
                return false;
            }
            continue;
        }
        pos += written;
        if (paced) {
            next_due += written * char_time;
            // Falling more than kCatchUp behind resets the schedule to now, so a long stall is not
            // made up with a burst.
            if (next_due < now - kCatchUp)
                next_due = now;
        }
    }
    report.event(QStringLiteral("sent %1 bytes").arg(bytes.size()));
    return true;
}

bool receive_binary_file(PtyLine &line, Report &report, const QString &path, double timeout_seconds,
                         double quiet_seconds, const QString &what)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        report.failure(QStringLiteral("error cannot write %1").arg(path),
                       QStringLiteral("%1: cannot write %2: %3").arg(what, path, file.errorString()));
        return false;
    }
    qint64 count = 0;
    TimePoint deadline = after(timeout_seconds);
    for (;;) {
        const PtyLine::Ready ready = line.wait(deadline, false);
        if (!ready.input) {
            // A wake-up without input before the deadline just waits again.
            if (Clock::now() < deadline)
                continue;
            // Once data has come, the expired deadline is the quiet gap, which ends the file.
            // Before any data, it is the first-byte timeout.
            if (count > 0)
                break;  // quiet after the data: the file is complete
            report.failure(QStringLiteral("timeout no data"),
                           QStringLiteral("%1: no byte came within %2 s")
                               .arg(what, seconds_text(timeout_seconds)));
            return false;
        }
        const QByteArray bytes = line.read_some();
        if (bytes.isEmpty())
            continue;
        if (file.write(bytes) != bytes.size()) {
            report.failure(QStringLiteral("error cannot write %1").arg(path),
                           QStringLiteral("%1: cannot write %2: %3").arg(what, path, file.errorString()));
            return false;
        }
        count += bytes.size();
        // The 1 ms floor keeps a quiet time of 0 from becoming "no limit" through after(), which
        // would never end the reception.
        deadline = after(std::max(quiet_seconds, 0.001));
    }
    // Only commit makes the file appear under its name; any earlier failure leaves no partial
    // file.
    if (!file.commit()) {
        report.failure(QStringLiteral("error cannot write %1").arg(path),
                       QStringLiteral("%1: cannot write %2: %3").arg(what, path, file.errorString()));
        return false;
    }
    report.event(QStringLiteral("received %1 bytes, saved %2").arg(count).arg(path));
    return true;
}

}  // namespace tolvane::cncsim
