/*
 * Helpers for end-to-end tests that run the built program headless and talk to it over a serial
 * link. Free functions frame lines with CRLF, add or strip even parity for a Control with iso_
 * set, and read or write whole files. Server writes dnc.ini for a list of machines, starts the
 * program, gathers its output into lines and waits for per-machine status lines, while Control
 * plays the machine at the other end of pty_. get_program ties them together in the order a
 * request needs: request, wait for the remote-start status, send DC1, take the program up to DC4,
 * then wait until the machine is armed again. RequestSim runs CNCSIM_EXE as a separate simulated
 * machine.
 */
#include "support_e2e.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTest>
#include <QFile>

#include <csignal>

namespace tolvane::e2e {

QByteArray crlf_lines(const QStringList& lines)
{
    // toLatin1 turns characters outside Latin-1 into '?'.
    QByteArray out;
    for (const QString& line : lines)
        out += line.toLatin1() + "\r\n";
    return out;
}

QByteArray with_even_parity(const QByteArray& bytes)
{
    QByteArray out = bytes;
    for (char& c : out) {
        // Bit 7 is dropped first, then set again when the seven low bits hold an odd count of
        // ones: 'C' (0x43, three ones) becomes 0xC3, while 'A' (0x41, two ones) stays 0x41. Every
        // byte thus leaves with an even count of ones.
        const unsigned char b = static_cast<unsigned char>(c) & 0x7f;
        c = char(__builtin_parity(b) ? b | 0x80 : b);
    }
    return out;
}

QByteArray without_parity(const QByteArray& bytes, int* errors)
{
    QByteArray out = bytes;
    for (char& c : out) {
        const unsigned char b = static_cast<unsigned char>(c);
        // A byte with an odd count of ones broke even parity and is counted when errors is given;
        // bit 7 is cleared either way.
        if (__builtin_parity(b) && errors)
            ++*errors;
        c = char(b & 0x7f);
    }
    return out;
}

QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    // Missing parent folders are created first, and a short write counts as failure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

bool Control::punch(const QStringList& lines)
{
    // DC4 follows the last CRLF; it is the same byte take_program stops at.
    return punch_raw(crlf_lines(lines) + QByteArray(1, DC4));
}

bool Control::punch_raw(const QByteArray& bytes)
{
    // With iso_ set, every byte goes out with even parity.
    return pty_.write(iso_ ? with_even_parity(bytes) : bytes);
}

bool Control::start() { return punch_raw(QByteArray(1, DC1)); }

QByteArray Control::take_program(int timeout_ms)
{
    QByteArray got;
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        // The wait is at least 1 ms, so a deadline about to expire still gives a positive time.
        const QByteArray piece = pty_.read_available(20, int(std::max<qint64>(1, deadline.remainingTime())));
        // Nothing yet: keep polling until the deadline.
        if (piece.isEmpty())
            continue;
        got += iso_ ? without_parity(piece, &parity_errors_) : piece;
        // Stops once DC4 has arrived; bytes after it in the same piece stay in the result. On
        // timeout whatever arrived is returned, possibly nothing.
        if (got.contains(DC4))
            break;
    }
    return got;
}

QByteArray Control::idle(int quiet_ms)
{
    // Collects what arrives within quiet_ms, stripped of parity as in take_program, and adds any
    // parity faults to parity_errors_.
    const QByteArray got = pty_.read_available(quiet_ms, quiet_ms);
    return iso_ ? without_parity(got, &parity_errors_) : got;
}

int test_baud()
{
    bool ok = false;
    const int baud = qEnvironmentVariableIntValue("TOLVANE_TEST_BAUD", &ok);
    // TOLVANE_TEST_BAUD sets the rate only when it is a positive integer; otherwise 115200 is
    // used.
    return ok && baud > 0 ? baud : 115200;
}

Server::Server() = default;

Server::~Server() { stop(); }

bool Server::start(const std::vector<Machine>& machines, const QStringList& app_keys)
{
    // [Tolvane] gets MultiServer and MultiInstance on and SaveLastMachine off, then the caller's
    // app_keys, then one ComPort line per machine.
    QByteArray ini = "[Tolvane]\r\nMultiServer=1\r\nMultiInstance=1\r\nSaveLastMachine=0\r\n";
    for (const QString& key : app_keys)
        ini += key.toUtf8() + "\r\n";
    for (const Machine& m : machines)
        ini += QStringLiteral("ComPort%1=%2\r\n").arg(m.com).arg(m.device).toUtf8();
    for (const Machine& m : machines) {
        ini += QStringLiteral("[%1]\r\nCommPort=%2\r\nAutoServe=1\r\n").arg(m.name).arg(m.com).toUtf8();
        // With own_folders, each machine gets read, save and bak folders under its name, and its
        // section points at them.
        if (m.own_folders) {
            for (const char* sub : {"read", "save", "bak"})
                QDir().mkpath(path(m.name + '/' + sub));
            ini += QStringLiteral("DefaultDir=%1/read/\r\nDefaultSaveDir=%1/save/\r\n"
                                  "BackupDirectory=%1/bak/\r\n")
                       .arg(path(m.name))
                       .toUtf8();
        }
        // Every machine uses .nc and the rate from test_baud(); the machine's own keys follow
        // these lines.
        ini += "DefaultExt=.nc\r\nCommBaudRate=" + QByteArray::number(test_baud()) + "\r\n";
        for (const QString& key : m.keys)
            ini += key.toUtf8() + "\r\n";
    }
    if (!write_file(path("dnc.ini"), ini))
        return false;
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With no display variables, the program runs on Qt's offscreen platform.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!home_.isEmpty())
        env.insert("HOME", home_);
    process_->setProcessEnvironment(env);
    process_->start(TOLVANE_EXE, {"--headless", "--data", data()});
    if (!process_->waitForStarted(10000))
        return false;
    // Every auto-serve machine is armed once its port is open and the
    // Receive action has cleared the line ("Waiting For Data" is shown after it).
    for (const Machine& m : machines)
        if (!wait_status(m.name, "Waiting For Data") || !wait_status(m.name, "Waiting for Server Command"))
            return false;
    return true;
}

void Server::stop()
{
    if (!process_)
        return;
    if (process_->state() != QProcess::NotRunning) {
        ::kill(pid_t(process_->processId()), SIGTERM);
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    // Reads the last output before the process object is dropped, so lines_ keeps it.
    read_output();
    process_.reset();
}

void Server::read_output()
{
    if (!process_)
        return;
    // Stdout waits in partial_ until a '\n' ends a line, so a line split across reads is joined
    // before it is stored.
    partial_ += process_->readAllStandardOutput();
    qsizetype nl;
    while ((nl = partial_.indexOf('\n')) >= 0) {
        lines_ << QString::fromUtf8(partial_.left(nl));
        partial_.remove(0, nl + 1);
    }
    const QByteArray err = process_->readAllStandardError();
    // Stderr lines are stored with a "stderr: " prefix, and empty ones are dropped.
    for (const QByteArray& line : err.split('\n'))
        if (!line.isEmpty())
            lines_ << "stderr: " + QString::fromUtf8(line);
}

QStringList Server::new_lines(int wait_ms)
{
    read_output();
    // Waits only when no unread lines remain and the program is still running; otherwise it
    // returns at once.
    if (taken_ == lines_.size() && process_ && process_->state() != QProcess::NotRunning) {
        process_->waitForReadyRead(wait_ms);
        read_output();
    }
    const QStringList fresh = lines_.mid(taken_);
    // taken_ marks how far lines have been handed out, so each line is returned once.
    taken_ = int(lines_.size());
    return fresh;
}

bool Server::running() const { return process_ && process_->state() != QProcess::NotRunning; }

bool Server::signal(int signal_number)
{
    return running() && ::kill(pid_t(process_->processId()), signal_number) == 0;
}

bool Server::wait_exit(int timeout_ms, int* exit_code)
{
    if (!process_)
        return false;
    QDeadlineTimer deadline(timeout_ms);
    while (process_->state() != QProcess::NotRunning && !deadline.hasExpired()) {
        process_->waitForFinished(50);
        read_output();
    }
    read_output();
    if (process_->state() != QProcess::NotRunning)
        return false;
    // The exit code is given for any finished process, but true needs a normal exit.
    if (exit_code)
        *exit_code = process_->exitCode();
    return process_->exitStatus() == QProcess::NormalExit;
}

bool Server::wait_status(const QString& machine, const QString& text, int timeout_ms)
{
    // Status lines end in " <machine>: <text>", for example " Mill: Waiting For Data".
    const QString tail = ' ' + machine + ": " + text;
    QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        read_output();
        // Each machine has its own cursor, moved past every match, so a second wait for the same
        // text needs a newer line; start() uses this to see "Waiting For Data" before "Waiting for
        // Server Command".
        int& from = cursor_[machine];
        for (int k = from; k < lines_.size(); ++k)
            if (lines_[k].endsWith(tail)) {
                from = k + 1;
                return true;
            }
        // Gives up on timeout, or once the program has ended.
        if (deadline.hasExpired() || !process_ || process_->state() == QProcess::NotRunning)
            return false;
        process_->waitForReadyRead(50);
    }
}

void end_server(std::unique_ptr<Server>& server)
{
    // Output is printed only for a failed test; stop() runs first so the last lines are included.
    if (server && QTest::currentTestFailed()) {
        server->stop();  // reads the rest of its output
        qWarning().noquote() << server->output();
    }
    server.reset();
}

QByteArray get_program(Server& server, Control& control, const QString& machine,
                       const QString& request_line)
{
    // Failure texts are returned in place of the program bytes, so comparing with the expected
    // program shows which step failed.
    if (!control.request(request_line))
        return "request not written";
    if (!server.wait_status(machine, "Waiting For Remote Start"))
        return "no wait for the start signal";
    // DC1 starts the transfer; take_program then waits for DC4.
    control.start();
    const QByteArray got = control.take_program();
    if (!server.wait_status(machine, "Waiting for Server Command"))
        return "not armed again";
    return got;
}

RequestSim::~RequestSim()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

bool RequestSim::start(const QString& link, const QString& save_dir, const QString& program)
{
    constexpr int kStartMs = 10000;
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(CNCSIM_EXE, {"--link", link, "--save-dir", save_dir, "request", program});
    if (!process_.waitForStarted(kStartMs))
        return false;
    // The first line names the serial end; the link exists once it is out.
    while (!process_.canReadLine())
        if (!process_.waitForReadyRead(kStartMs))
            return false;
    // Stops at the first full line; the start counts only if that line names a device under /dev/.
    return process_.readLine().startsWith("/dev/");
}

bool RequestSim::finished_ok(int timeout_ms)
{
    // True only for a normal exit with code 0 within timeout_ms.
    return process_.waitForFinished(timeout_ms) && process_.exitStatus() == QProcess::NormalExit
           && process_.exitCode() == 0;
}

QString RequestSim::errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

}  // namespace tolvane::e2e
