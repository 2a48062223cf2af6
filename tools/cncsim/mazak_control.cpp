/*
 * Simulates a Mazak control on a pseudo-terminal: it punches program files to the server and reads
 * programs back, in an exchange where each answer ends at EOT. run() waits for the server to open
 * the line, then runs the configured actions, repeated if asked, or actions read line by line from
 * standard input; run_action() drops stray input before each one. Bytes from the line collect in
 * pending_, which answer() cuts at the first EOT, and send() stamps sent_at_ so report mode can
 * time each answer. Per-block faults can cut a transfer short, corrupt a checksum or drop the
 * line, which drop_line() replaces under the same link.
 */
#include "mazak_control.h"

#include "action_list.h"
#include "stop_signal.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace tolvane::cncsim {

namespace {

constexpr char STX = 2, ETX = 3, EOT = 4;
const QByteArray kP08Eot("p08\x04", 4);
const QByteArray kP0AEot("p0A\x04", 4);
const QByteArray kT1Prefix("p08\x02", 4);
const QByteArray kT1Closing("p8A10\x02", 6);

// The four characters after the STX of a program's first block, per control.
QByteArray control_code(const QString& name)
{
    // Names match without regard to case, so "m32" finds the same code as "M32"; an unknown name
    // yields an empty code.
    static const struct { const char* name; const char* code; } table[] = {
        {"M32", "3121"}, {"M+", "3122"}, {"M1U", "0000"}, {"M2", "1100"}, {"T32", "3111"},
        {"T+", "3115"},  {"TFU", "3117"}, {"MFU", "3123"}, {"T4", "0000"}, {"T4U", "0000"},
        {"T2", "3100"},  {"T3", "0000"}, {"MRO", "3180"},
    };
    for (const auto& entry : table)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.code;
    return {};
}

QByteArray checksum(QByteArrayView data)
{
    // Sums the bytes as unsigned and keeps the low eight bits, written as two upper-case hex
    // digits: 'A' (0x41) plus 'B' (0x42) gives "83", and a sum of 0x105 keeps 0x05, which is
    // padded to "05".
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    return QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0');
}

// Whether a wire block (STX ... ETX cc EOT) is whole and its checksum right.
bool block_ok(QByteArrayView block)
{
    // The smallest whole block is STX, ETX, two checksum characters and EOT, which is five bytes
    // with an empty body.
    if (block.size() < 5 || block.front() != STX || block.back() != EOT || block[block.size() - 4] != ETX)
        return false;
    // The checksum covers only the bytes between STX and ETX; for STX 'A' 'B' ETX '8' '3' EOT,
    // "AB" sums to "83", which matches the two characters before EOT.
    return checksum(block.sliced(1, block.size() - 5)) == block.sliced(block.size() - 3, 2);
}

QString ms_text(Clock::duration d)
{
    return QString::number(std::chrono::duration<double, std::milli>(d).count(), 'f', 2);
}

}  // namespace

MazakControl::MazakControl(const MazakOptions& options, std::unique_ptr<PtyLine> line, QString link,
                           Report& report)
    : options_(options), line_(std::move(line)), link_(std::move(link)), report_(report)
{
}

void MazakControl::pause(double seconds)
{
    // Anything the server sends during the pause is read so the line does not back up, and is then
    // thrown away along with whatever was already pending.
    const TimePoint deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(seconds));
    while (Clock::now() < deadline)
        if (line_->wait(deadline, false).input)
            pending_ += line_->read_some();
    pending_.clear();
}

void MazakControl::wait_for_server(double settle)
{
    // Waits with no deadline until the server opens its end, dropping any input that arrives
    // before then.
    for (;;) {
        const PtyLine::Ready ready = line_->wait(TimePoint::max(), false);
        if (ready.input)
            line_->read_some();
        if (ready.opened)
            break;
    }
    // The settle pause also clears pending_, so nothing read while connecting reaches the first
    // answer.
    pause(settle);
    report_.event(QStringLiteral("connected"));
}

void MazakControl::send(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // Writes may be partial; when none of the bytes fit, it waits up to 10 ms for the line to
        // take more before trying again.
        const qsizetype n = line_->write_some(bytes.constData() + done, bytes.size() - done);
        done += n;
        if (n == 0)
            line_->wait(Clock::now() + std::chrono::milliseconds(10), true);
    }
    // The time is taken after the last byte is written, and answer() measures its reported delay
    // from this point.
    sent_at_ = Clock::now();
}

QByteArray MazakControl::answer(double seconds)
{
    const TimePoint deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(seconds));
    for (;;) {
        // Only the bytes up to and including the first EOT are returned; anything after it stays
        // in pending_ for the next answer.
        const qsizetype eot = pending_.indexOf(EOT);
        if (eot >= 0) {
            const QByteArray text = pending_.left(eot + 1);
            pending_.remove(0, eot + 1);
            if (report_.report_mode())
                report_.event(QStringLiteral("answer %1").arg(ms_text(Clock::now() - sent_at_)));
            return text;
        }
        // The buffer is checked before the deadline, so an answer already pending is returned even
        // when the timeout is zero.
        if (Clock::now() >= deadline)
            return {};
        if (line_->wait(deadline, false).input)
            pending_ += line_->read_some();
    }
}

bool MazakControl::expect(const QByteArray& wanted, const QString& what)
{
    const QByteArray got = answer(options_.answer_timeout);
    // The answer must match byte for byte, EOT included; an empty result means answer() timed out.
    if (got == wanted)
        return true;
    if (got.isEmpty())
        report_.failure(QStringLiteral("timeout %1").arg(what),
                        QStringLiteral("no answer from the server to %1").arg(what));
    else
        report_.failure(QStringLiteral("error %1").arg(what),
                        QStringLiteral("unexpected answer to %1: %2").arg(what, QString::fromLatin1(got.toHex(' '))));
    return false;
}

void MazakControl::drop_line()
{
    report_.event(QStringLiteral("line dropped"));
    // Destroying the line closes the simulator's end; the pause that follows keeps it closed for
    // drop_seconds before a new one opens.
    line_.reset();  // the server's end hangs up
    std::this_thread::sleep_for(std::chrono::duration<double>(options_.drop_seconds));
    auto line = std::make_unique<PtyLine>();
    QString error;
    if (!line->open(&error) || (!link_.isEmpty() && !line->make_link(link_, &error))) {
        Report::message(error);
        // A new line that cannot be opened or linked ends the run as if by a stop signal.
        throw Interrupted{0};
    }
    line_ = std::move(line);
    report_.event(QStringLiteral("line back %1").arg(line_->device_path()));
    pending_.clear();
    // The new line waits for the server to reopen it, with a short settle.
    wait_for_server(0.2);
}

bool MazakControl::run_action(const MazakAction& action)
{
    // What the server sent between transfers belongs to none of them.
    while (!line_->read_some().isEmpty()) {
    }
    pending_.clear();
    // An unknown kind counts as a failure.
    switch (action.kind) {
    case MazakActionKind::Punch: return punch(action);
    case MazakActionKind::Read: return read(action);
    case MazakActionKind::Wait: pause(action.seconds); return true;
    }
    return false;
}

bool MazakControl::run(bool wait_open, double settle)
{
    if (wait_open)
        wait_for_server(settle);
    if (options_.actions.empty())
        return run_stdin();
    // With repeat set, the loop only ends through a failure in report mode; outside report mode a
    // failure is recorded and the next action still runs.
    bool all_ok = true;
    do {
        for (const MazakAction& action : options_.actions) {
            if (!run_action(action)) {
                all_ok = false;
                if (report_.report_mode())
                    return false;
            }
        }
        if (options_.repeat)
            pause(options_.repeat_seconds);
    } while (options_.repeat);
    return all_ok;
}

bool MazakControl::run_stdin()
{
    QByteArray text;
    bool at_end = false;
    bool all_ok = true;
    for (;;) {
        const qsizetype newline = text.indexOf('\n');
        if (newline < 0) {
            if (at_end)
                return all_ok;
            // Waits on the line and standard input together, so server bytes are drained while no
            // command line has arrived yet.
            const PtyLine::Ready ready = line_->wait(TimePoint::max(), false, STDIN_FILENO);
            if (ready.input)
                line_->read_some();
            if (!ready.extra)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0)
                text.append(buffer, n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                at_end = true;
            continue;
        }
        const QString line = QString::fromUtf8(text.left(newline));
        text.remove(0, newline + 1);
        QStringList words;
        QString error;
        MazakOptions one;
        // Each input line is split and parsed like Mazak arguments, and only its actions are taken
        // from the result; a bad line is reported and skipped without "ready".
        if (!split_script_line(line, &words, &error) || !parse_mazak_arguments(words, &one, &error)) {
            report_.failure(QStringLiteral("error script"), error);
            all_ok = false;
            continue;
        }
        for (const MazakAction& action : one.actions)
            if (!run_action(action))
                all_ok = false;
        report_.event(QStringLiteral("ready"));
    }
}

bool MazakControl::punch(const MazakAction& action)
{
    QFile file(action.file);
    if (!file.open(QIODevice::ReadOnly)) {
        report_.failure(QStringLiteral("error cannot read %1").arg(action.file), file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    QList<QByteArray> blocks;
    // The file is cut after each EOT; trailing bytes with no EOT become one last block.
    for (qsizetype pos = 0; pos < bytes.size();) {
        qsizetype eot = bytes.indexOf(EOT, pos);
        if (eot < 0)
            eot = bytes.size() - 1;
        QByteArray block = bytes.mid(pos, eot + 1 - pos);
        pos = eot + 1;
        if (block.startsWith(kT1Closing))
            continue;  // the server makes the T1 closing record itself
        if (block.startsWith(kT1Prefix))
            block.remove(0, 3);
        blocks.append(block);
    }

    send("pA\x04");
    if (!expect(kP08Eot, QStringLiteral("pA")))
        return false;
    // Blocks are numbered from 1, as fault_block counts them.
    for (int n = 1; n <= blocks.size(); ++n) {
        QByteArray block = blocks[n - 1];
        const bool fault_here = action.fault_block == n;
        if (fault_here && action.fault == MazakFault::StopMidBlock) {
            // Sends the first half of the block, rounded down, e.g. 5 bytes of an 11-byte block,
            // and then stops without waiting for an answer.
            send(block.left(block.size() / 2));
            report_.event(QStringLiteral("fault stop-mid-block %1").arg(n));
            return true;
        }
        if (fault_here && action.fault == MazakFault::BadBlock) {
            // The byte before EOT is the second checksum character; it is changed to '1' if it was
            // '0' and to '0' otherwise, so it always differs.
            block[block.size() - 2] = block[block.size() - 2] == '0' ? '1' : '0';
            send(block);
            // The server passes this check only by sending no EOT-ended answer within the answer
            // timeout.
            if (!answer(options_.answer_timeout).isEmpty()) {
                report_.failure(QStringLiteral("error bad block %1 acknowledged").arg(n),
                                QStringLiteral("the server acknowledged a block with a wrong checksum"));
                return false;
            }
            report_.event(QStringLiteral("fault bad-block %1 not acknowledged").arg(n));
            return true;
        }
        send(block);
        if (!expect(kP08Eot, QStringLiteral("block %1").arg(n)))
            return false;
        if (fault_here && action.fault == MazakFault::StopAfter) {
            report_.event(QStringLiteral("fault stop-after %1").arg(n));
            return true;
        }
        if (fault_here && action.fault == MazakFault::DropLine) {
            drop_line();
            return true;
        }
    }
    // File type 3 adds a p2 request before the closing pA, with its own expected answer.
    if (options_.file_type == 3) {
        send("p2\x04");
        if (!expect(kP0AEot, QStringLiteral("p2")))
            return false;
    }
    send("pA\x04");
    if (!expect(kP08Eot, QStringLiteral("the closing pA")))
        return false;
    // The closing pA takes two answers; the time between them is reported as the closing gap.
    const TimePoint first = Clock::now();
    if (!expect(kP08Eot, QStringLiteral("the closing pA (second answer)")))
        return false;
    report_.event(QStringLiteral("closing gap %1").arg(ms_text(Clock::now() - first)));
    report_.event(QStringLiteral("punched %1 blocks").arg(blocks.size()));
    return true;
}

bool MazakControl::read(const MazakAction& action)
{
    send("pA\x04");
    if (!expect(kP08Eot, QStringLiteral("pA")))
        return false;
    QByteArray program;
    int count = 0;
    for (;;) {
        // With close_after set, the transfer is closed by the simulator after that many blocks
        // instead of waiting for the server to run out.
        if (action.close_after > 0 && count == action.close_after) {
            send("pA\x04");
            if (!expect(kP08Eot, QStringLiteral("the closing pA"))
                || !expect(kP08Eot, QStringLiteral("the closing pA (second answer)")))
                return false;
            break;
        }
        // Faults here act after the given number of blocks have been read; a fault block of 0
        // never triggers.
        if (action.fault_block == count && count > 0) {
            if (action.fault == MazakFault::StopAfter) {
                report_.event(QStringLiteral("fault stop-after %1").arg(count));
                return true;
            }
            if (action.fault == MazakFault::DropLine) {
                drop_line();
                return true;
            }
        }
        send("p4\x04");
        // Each p4 asks for one block; no answer within end_quiet is taken as the end of the
        // program, not as a failure.
        const QByteArray text = answer(options_.end_quiet);
        if (text.isEmpty())
            break;  // the server has no more blocks
        ++count;
        QByteArray block = text;
        // In file type 3, a block starting with the closing record needs no STX prefix and skips
        // the checksum test.
        const bool closing = options_.file_type == 3 && block.startsWith(kT1Closing);
        if (!block.startsWith(kT1Prefix) && !closing) {
            report_.failure(QStringLiteral("alarm block %1 framing").arg(count),
                            QStringLiteral("block %1 does not begin with p08 and STX").arg(count));
            return false;
        }
        // The checksum test skips the three-byte "p08" prefix and checks the wire block from STX
        // on.
        if (!closing && !block_ok(QByteArrayView(block).sliced(3))) {
            report_.failure(QStringLiteral("alarm block %1 checksum").arg(count),
                            QStringLiteral("block %1 is damaged").arg(count));
            return false;
        }
        if (count == 1 && !options_.control.isEmpty()) {
            // Takes the four characters after "p08" and STX, which are compared with
            // control_code() for the configured control.
            const QByteArray code = block.mid(4, 4);
            const bool t1_program = options_.file_type == 3;
            if (code != control_code(options_.control) && !t1_program) {
                // A program of another control type: the control alarms and
                // stops answering.
                report_.event(QStringLiteral("alarm wrong control type %1").arg(QString::fromLatin1(code)));
                return true;
            }
        }
        if (options_.file_type == 2)
            block.remove(0, 3);  // the "p08" in front of each block is the answer's
        program += block;
    }
    QString path;
    if (!options_.save_dir.isEmpty()) {
        // Unnamed reads get numbered names, so the first becomes "read-001.maz" and the twelfth
        // "read-012.maz"; read_count_ only advances when a name is made.
        const QString name = action.file.isEmpty()
                                 ? QStringLiteral("read-%1.maz").arg(++read_count_, 3, 10, QLatin1Char('0'))
                                 : action.file;
        path = QDir(options_.save_dir).filePath(name);
        QFile out(path);
        // A short write counts as a failure, the same as a file that cannot be opened.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(program) != program.size()) {
            report_.failure(QStringLiteral("error cannot save %1").arg(path), out.errorString());
            return false;
        }
    }
    report_.event(path.isEmpty() ? QStringLiteral("read %1 blocks").arg(count)
                                 : QStringLiteral("read %1 blocks, saved %2").arg(count).arg(path));
    return true;
}

}  // namespace tolvane::cncsim
