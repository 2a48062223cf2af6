/*
 * Drives a cncsim child process for tests and reads its report lines. start launches it and takes
 * its first line as the device name. wait_event skips lines until one has the wanted prefix and
 * gives up at a timeout or error report. act writes one action line to its standard input.
 * next_line is the one reading step under both start and wait_event, and it waits up to two
 * minutes for a whole line.
 */
#include "support/cncsim_process.h"

#include <QProcessEnvironment>
#include <QTest>

namespace tolvane::test {

namespace {

// Every wait here is bounded by this: starting, and each single line.
constexpr int kTimeoutMs = 120000;

}  // namespace

CncsimProcess::~CncsimProcess()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool CncsimProcess::start(const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LD_PRELOAD is removed from the child's environment, so whatever the test runner preloads is
    // not loaded into cncsim.
    env.remove(QStringLiteral("LD_PRELOAD"));
    process_.setProcessEnvironment(env);
    process_.start(QStringLiteral(CNCSIM_EXE), arguments);
    // The start fails unless the first line, the device, arrives too.
    return process_.waitForStarted(kTimeoutMs) && next_line(&device_);
}

bool CncsimProcess::wait_event(const QString& prefix, QString* line)
{
    QString got;
    while (next_line(&got)) {
        if (got.startsWith(prefix)) {
            if (line)
                *line = got;
            return true;
        }
        // Any other line is passed over unless it is a timeout or error report, which ends the
        // wait as a failure.
        if (got.startsWith("timeout") || got.startsWith("error"))
            return false;
    }
    return false;
}

void CncsimProcess::act(const QString& action) { process_.write((action + '\n').toUtf8()); }

bool CncsimProcess::next_line(QString* line)
{
    const bool ok = QTest::qWaitFor(
        [&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; }, kTimeoutMs);
    // The wait also ends when the process has exited. A partial last line with no newline is not
    // read, so that case returns false.
    if (!ok || !process_.canReadLine())
        return false;
    *line = QString::fromLocal8Bit(process_.readLine()).trimmed();
    return true;
}

}  // namespace tolvane::test
