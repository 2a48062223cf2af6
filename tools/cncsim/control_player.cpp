/*
 * ControlPlayer plays a simulated control's scripted actions over a PtyLine and reports through
 * Report. run walks the action list, where repeat restarts it, and then reads further actions from
 * standard input when the script is "-". Punching goes begin_punch, punch_line and end_punch, all
 * through punch_bytes. punch_bytes paces output at the baud rate's char_time, obeys the server's
 * DC3 and DC1, and times out on a blocked line. take_answer sends the DC1 start after a delay and
 * feeds bytes to a ProgramReceiver, which decides holds, releases and the end. It writes the
 * program bytes to a ProgramSink. Most actions first discard pending server input, so stale bytes
 * do not count in the next step.
 */
#include "control_player.h"

#include "binary_transfer.h"
#include "program_receiver.h"
#include "program_sink.h"
#include "stop_signal.h"
#include "tape_code.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace tolvane::cncsim {

namespace {

using std::chrono::duration;
using std::chrono::duration_cast;

// After a program ended on the line of its second %, a DC4 that the server sends
// behind it is still taken as part of the transfer for this long.
constexpr auto kDc4Grace = std::chrono::milliseconds(200);
// A paced punch wakes late now and then (timer granularity, a busy computer); it
// then sends the characters that are due at once, up to this much line time, so
// the average rate stays the line's rate. Longer stalls are not made up for.
constexpr auto kCatchUp = std::chrono::milliseconds(20);
// Unpaced punches offer the line up to this many bytes per write.
constexpr qsizetype kUnpacedChunk = 256;
// Longest standard-input line kept while waiting for its line end.
constexpr qsizetype kMaxScriptLine = 64 * 1024;

QString seconds_text(double seconds)
{
    return QString::number(seconds, 'g', 6);
}

}  // namespace

ControlPlayer::ControlPlayer(const SimOptions &options, PtyLine &line, Report &report)
    : options_(options)
    , line_(line)
    , report_(report)
{
    // char_time is the time one character takes on the line: bits per character divided by baud.
    // 10 bits at 9600 baud gives about 1.04 ms, and a burst limit of 20 ms / 1.04 ms = 19
    // characters.
    if (options_.baud > 0) {
        char_time_ = duration_cast<Clock::duration>(
            duration<double>(static_cast<double>(options_.bits_per_char()) / options_.baud));
        max_burst_ = std::max<qsizetype>(1, kCatchUp / char_time_);
    }
}

TimePoint ControlPlayer::deadline_after(double seconds) const
{
    // Zero or a negative time means no deadline.
    if (seconds <= 0)
        return TimePoint::max();
    return Clock::now() + duration_cast<Clock::duration>(duration<double>(seconds));
}

QByteArray ControlPlayer::line_code(QByteArrayView text) const
{
    QByteArray out(text.data(), text.size());
    // In ISO mode every byte gets even parity in bit 7; otherwise the text goes out as it is.
    if (options_.iso) {
        for (char &c : out)
            c = static_cast<char>(with_even_parity(static_cast<std::uint8_t>(c)));
    }
    return out;
}

bool ControlPlayer::run()
{
    if (options_.wait_open)
        wait_for_server();

    const std::vector<Action> &actions = options_.actions;
    for (size_t i = 0; i < actions.size(); ++i) {
        const Action &action = actions[i];
        if (action.kind == ActionKind::Repeat) {
            pause(action.seconds);
            // Repeat pauses and then restarts the whole list. The loop then only ends when a
            // failure in report mode returns.
            i = static_cast<size_t>(-1);  // the loop's ++ starts again at the first action
            continue;
        }
        if (!run_action(action)) {
            any_failed_ = true;
            // In report mode the first failure stops the run; otherwise later actions still run,
            // and the result records the failure.
            if (report_.report_mode())
                return false;
        }
    }
    if (options_.script == QLatin1String("-") && !run_stdin_actions())
        any_failed_ = true;
    return !any_failed_;
}

void ControlPlayer::idle()
{
    for (;;) {
        // Serves forever, only throwing away what the server sends.
        if (line_.wait(TimePoint::max(), false).input)
            discard_input();
    }
}

void ControlPlayer::let_server_read(double max_seconds)
{
    // The line gives no event when the other side has read, so this looks every
    // 10 ms. Bytes just written may still be on their way into the server's queue
    // when it is counted, so the queue must stay empty for a while.
    constexpr auto kSettled = std::chrono::milliseconds(200);
    // Returns once the server's queue has stayed empty for kSettled, or when max_seconds runs out
    // (0 waits with no limit).
    const TimePoint deadline = deadline_after(max_seconds);
    TimePoint empty_since = Clock::now();
    for (;;) {
        const TimePoint now = Clock::now();
        if (line_.unread_by_server() > 0)
            empty_since = now;
        else if (now - empty_since >= kSettled)
            return;
        if (now >= deadline)
            return;
        if (line_.wait(std::min(deadline, now + std::chrono::milliseconds(10)), false).input)
            discard_input();
    }
}

void ControlPlayer::wait_for_server()
{
    for (;;) {
        const PtyLine::Ready ready = line_.wait(TimePoint::max(), false);
        if (ready.input)
            discard_input();
        // Input that arrives before the open is discarded; only the open event ends the wait.
        if (ready.opened)
            break;
    }
    // The server usually sets up and purges its port right after opening it.
    pause(options_.settle);
    report_.event(QStringLiteral("connected"));
}

void ControlPlayer::pause(double seconds)
{
    const TimePoint deadline = deadline_after(seconds);
    // The deadline is computed first, but zero or a negative time returns at once instead of
    // waiting forever on TimePoint::max.
    if (seconds <= 0)
        return;
    while (Clock::now() < deadline) {
        if (line_.wait(deadline, false).input)
            discard_input();
    }
}

void ControlPlayer::discard_input()
{
    // Bounded, so a server that never stops talking cannot keep us here.
    for (int i = 0; i < 64 && !line_.read_some().isEmpty(); ++i) {
    }
}

bool ControlPlayer::run_stdin_actions()
{
    QByteArray pending;
    bool at_end = false;
    bool all_ok = true;
    const QDir here = QDir::current();
    // Runs until standard input has ended and every buffered line, including a last one without a
    // line end, is handled.
    while (!at_end || !pending.isEmpty()) {
        qsizetype newline = pending.indexOf('\n');
        if (newline < 0 && !at_end) {
            // Waits on the line and on standard input together, so server bytes are drained while
            // no script line is ready.
            const PtyLine::Ready ready = line_.wait(TimePoint::max(), false, STDIN_FILENO);
            if (ready.input)
                discard_input();
            if (!ready.extra)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n > 0)
                pending.append(buffer, n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                at_end = true;
            // A line without a line end that grows past the limit is dropped whole, and the input
            // goes on after it.
            if (pending.size() > kMaxScriptLine && pending.indexOf('\n') < 0) {
                report_.failure(QStringLiteral("error script line too long"),
                                QStringLiteral("standard input: a line longer than %1 bytes is dropped")
                                    .arg(kMaxScriptLine));
                pending.clear();
                all_ok = false;
            }
            continue;
        }
        if (newline < 0)
            newline = pending.size();
        const QString text = QString::fromUtf8(pending.left(newline));
        // When no line end is left, newline equals the size and this removes everything.
        pending.remove(0, newline + 1);

        QStringList words;
        QString error;
        bool ok = split_script_line(text, &words, &error);
        qsizetype index = 0;
        while (ok && index < words.size()) {
            Action action;
            ok = parse_action(words, index, options_.defaults, here, &action, &error);
            // run_action does nothing for repeat; only run's restart of the action list implements
            // it.
            if (ok && action.kind == ActionKind::Repeat) {
                error = QStringLiteral("repeat works in a script file or on the command line, not on standard input");
                ok = false;
            }
            if (!ok)
                break;
            if (!run_action(action)) {
                all_ok = false;
                if (report_.report_mode())
                    return false;
            }
        }
        if (!ok) {
            report_.failure(QStringLiteral("error ") + error, QStringLiteral("standard input: ") + error);
            all_ok = false;
            if (report_.report_mode())
                return false;
        }
    }
    return all_ok;
}

bool ControlPlayer::run_action(const Action &a)
{
    // The request line is the command, the name and ")". "(G* " with O1234 gives "(G* O1234)".
    const QByteArray command = a.command.toLatin1();
    switch (a.kind) {
    case ActionKind::Punch:
        discard_input();
        return punch_file(a.file, a.punch, {}, a.text);
    case ActionKind::Request:
        discard_input();
        return punch_request(command + a.name.toLatin1() + ')', a.punch, a.text)
            && take_answer(a.answer, a.text);
    case ActionKind::Receive:
        return take_answer(a.answer, a.text);
    case ActionKind::Save:
        discard_input();
        if (!punch_request(command + a.name.toLatin1() + ')', a.punch, a.text))
            return false;
        // The server finishes the request and arms its reception meanwhile.
        pause(a.gap);
        discard_input();
        return punch_file(a.file, a.punch, {}, a.text);
    case ActionKind::AutoSave:
        discard_input();
        // Autosave sends no separate request; its request line goes inside the program punch as a
        // marker line.
        return punch_file(a.file, a.punch, command + a.name.toLatin1() + ')', a.text);
    case ActionKind::Log:
        discard_input();
        return punch_request(command + ')', a.punch, a.text) && take_answer(a.answer, a.text);
    case ActionKind::Reset:
        discard_input();
        return punch_request(command + ')', a.punch, a.text);
    case ActionKind::Wait:
        pause(a.seconds);
        return true;
    case ActionKind::Expect:
        // Report mode stays on for all later actions.
        report_.set_report_mode(true);
        return true;
    case ActionKind::SendBinary:
        discard_input();
        // The send uses the default answer timeout, not the action's own answer style.
        return send_binary_file(line_, report_, a.file, char_time_, options_.defaults.answer.timeout, a.text);
    case ActionKind::ReceiveBinary:
        return receive_binary_file(line_, report_, a.file, a.answer.timeout, a.answer.quiet, a.text);
    case ActionKind::Repeat:
        break;
    }
    return true;
}

// ---- Punching --------------------------------------------------------------

ControlPlayer::PunchRun ControlPlayer::begin_punch(const PunchStyle &style, bool *ok, const QString &what)
{
    PunchRun run;
    run.next_due = Clock::now();
    // The leader is nul_leader NULs followed by an optional DC2, all line-coded. --nul 3 with
    // --dc2 gives 4 bytes.
    QByteArray leader(style.nul_leader, static_cast<char>(kNul));
    if (style.dc2)
        leader.append(static_cast<char>(kDc2));
    *ok = punch_bytes(run, line_code(leader), what);
    return run;
}

bool ControlPlayer::punch_line(PunchRun &run, QByteArrayView text, bool with_eol, const QString &what)
{
    QByteArray bytes = line_code(text);
    // The end of block is CR LF or LF depending on options_.crlf.
    if (with_eol)
        bytes.append(line_code(options_.crlf ? QByteArrayView("\r\n") : QByteArrayView("\n")));
    return punch_bytes(run, bytes, what);
}

bool ControlPlayer::end_punch(PunchRun &run, const PunchStyle &style, const QString &what)
{
    if (style.dc4 && !punch_bytes(run, line_code(QByteArray(1, static_cast<char>(kDc4))), what))
        return false;
    // run.sent counts every byte of the punch, including the leader and the DC4.
    report_.event(QStringLiteral("punched %1 bytes").arg(run.sent));
    return true;
}

bool ControlPlayer::punch_request(const QByteArray &request_line, const PunchStyle &style, const QString &what)
{
    bool ok = false;
    PunchRun run = begin_punch(style, &ok, what);
    // A request is its own small tape: a % line, the request line and another % line, with the
    // style's leader and DC4.
    return ok && punch_line(run, "%", true, what) && punch_line(run, request_line, true, what)
        && punch_line(run, "%", true, what) && end_punch(run, style, what);
}

bool ControlPlayer::punch_file(const QString &path, const PunchStyle &style, const QByteArray &marker_line,
                               const QString &what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        report_.failure(QStringLiteral("error cannot read %1").arg(path),
                        QStringLiteral("%1: cannot read %2: %3").arg(what, path, file.errorString()));
        return false;
    }
    bool ok = false;
    PunchRun run = begin_punch(style, &ok, what);
    bool marker_due = !marker_line.isEmpty();
    bool first = true;
    while (ok && !file.atEnd()) {
        // Lines longer than this go out in pieces; only the real line end adds an EOB.
        QByteArray chunk = file.readLine(64 * 1024);
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError) {
            report_.failure(QStringLiteral("error cannot read %1").arg(path),
                            QStringLiteral("%1: cannot read %2: %3").arg(what, path, file.errorString()));
            return false;
        }
        // Both CR LF and LF are stripped here, and punch_line adds the configured line end, so
        // mixed line ends come out uniform.
        const bool complete = chunk.endsWith('\n');
        if (complete) {
            chunk.chop(1);
            if (chunk.endsWith('\r'))
                chunk.chop(1);
        }
        // An auto-save marker goes right after a leading % line, else before the first line.
        if (marker_due && first && chunk.trimmed() != "%") {
            ok = punch_line(run, marker_line, true, what);
            marker_due = false;
        }
        // A last line without a line end still gets one, because the file is at its end. A piece
        // cut short by the length limit gets none.
        ok = ok && punch_line(run, chunk, complete || file.atEnd(), what);
        if (ok && marker_due) {
            ok = punch_line(run, marker_line, true, what);
            marker_due = false;
        }
        first = false;
    }
    // An empty file still carries the marker.
    if (ok && marker_due)
        ok = punch_line(run, marker_line, true, what);
    return ok && end_punch(run, style, what);
}

void ControlPlayer::take_flow_input(PunchRun &run)
{
    const QByteArray bytes = line_.read_some();
    for (const char ch : bytes) {
        const auto byte = static_cast<std::uint8_t>(options_.iso ? (ch & 0x7f) : ch);
        if (byte == kDc3) {
            report_.event(QStringLiteral("xoff"));
            // Only the first DC3 of a hold starts the hold timer, so repeated DC3s do not extend
            // it.
            if (!run.held) {
                run.held = true;
                run.held_since = Clock::now();
            }
        } else if (byte == kDc1) {
            report_.event(QStringLiteral("xon"));
            if (run.held) {
                run.held = false;
                // After a release the schedule restarts at now, so the held time is not made up
                // with a burst.
                run.next_due = Clock::now();
            }
        }
    }
}

bool ControlPlayer::punch_bytes(PunchRun &run, QByteArrayView bytes, const QString &what)
{
    const double timeout = options_.defaults.answer.timeout;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const TimePoint now = Clock::now();
        if (run.held) {
            // The hold timeout runs from the start of the hold; a timeout of 0 lets a hold last
            // forever.
            const TimePoint limit = timeout > 0
                ? run.held_since + duration_cast<Clock::duration>(duration<double>(timeout))
                : TimePoint::max();
            if (now >= limit) {
                report_.failure(QStringLiteral("timeout held by xoff"),
                                QStringLiteral("%1: the server held the punch with DC3 for more than %2 s")
                                    .arg(what, seconds_text(timeout)));
                return false;
            }
            if (line_.wait(limit, false).input)
                take_flow_input(run);
            continue;
        }
        if (char_time_.count() > 0 && now < run.next_due) {
            if (line_.wait(run.next_due, false).input)
                take_flow_input(run);
            continue;
        }

        qsizetype n = bytes.size() - pos;
        if (char_time_.count() > 0)
            n = std::min({n, static_cast<qsizetype>(1 + (now - run.next_due) / char_time_), max_burst_});
        else
            n = std::min(n, kUnpacedChunk);
        const qsizetype written = line_.write_some(bytes.data() + pos, n);
        if (written == 0) {
            // The server does not read and the line is full.
            const TimePoint limit = deadline_after(timeout);
            const PtyLine::Ready ready = line_.wait(limit, true);
            if (ready.input)
                take_flow_input(run);
            if (!ready.output && !ready.input && Clock::now() >= limit) {
                report_.failure(QStringLiteral("timeout line blocked"),
                                QStringLiteral("%1: the server has not read from the line for %2 s")
                                    .arg(what, seconds_text(timeout)));
                return false;
            }
            continue;
        }
        pos += written;
        run.sent += written;
        if (char_time_.count() > 0) {
            run.next_due += written * char_time_;
            if (run.next_due < now - kCatchUp)
                run.next_due = now;
        }
        // A DC3 from the server takes effect before the next character.
        if (line_.wait(now, false).input)
            take_flow_input(run);
    }
    return true;
}

// ---- Receiving -------------------------------------------------------------

bool ControlPlayer::write_control(std::uint8_t byte, double timeout_seconds, const QString &what)
{
    // Control characters get the same parity as data in ISO mode.
    const char coded = static_cast<char>(options_.iso ? with_even_parity(byte) : byte);
    const TimePoint limit = deadline_after(timeout_seconds);
    // Retries the single byte until the line takes it, waiting for room between tries, until the
    // timeout.
    while (line_.write_some(&coded, 1) == 0) {
        if (Clock::now() >= limit) {
            report_.failure(QStringLiteral("timeout line blocked"),
                            QStringLiteral("%1: the server has not read from the line for %2 s")
                                .arg(what, seconds_text(timeout_seconds)));
            return false;
        }
        line_.wait(limit, true);
    }
    return true;
}

bool ControlPlayer::take_answer(const AnswerStyle &style, const QString &what)
{
    ProgramReceiver rx({options_.rx_buffer, options_.effective_drain_cps(), options_.iso});
    ProgramSink sink(options_.save_dir);
    using End = ProgramReceiver::End;

    const auto quiet = duration_cast<Clock::duration>(duration<double>(style.quiet));
    // The start signal is due delay seconds after the answer begins.
    const TimePoint start_at = Clock::now() + duration_cast<Clock::duration>(duration<double>(style.delay));
    bool start_sent = false;
    TimePoint first_byte_deadline = TimePoint::max();
    TimePoint released_at{};

    for (;;) {
        TimePoint now = Clock::now();
        if (rx.end() == End::None) {
            // Before the first byte, the DC1 is sent once when start_at is reached. From then on,
            // the first byte must come within style.timeout.
            if (rx.bytes_seen() == 0) {
                if (!start_sent && now >= start_at) {
                    // The operator presses "read": the control's DC1 starts the server.
                    if (!write_control(kDc1, style.timeout, what))
                        return false;
                    report_.event(QStringLiteral("start"));
                    start_sent = true;
                    first_byte_deadline = deadline_after(style.timeout);
                } else if (start_sent && now >= first_byte_deadline) {
                    report_.failure(QStringLiteral("timeout no answer within %1 s").arg(seconds_text(style.timeout)),
                                    QStringLiteral("%1: the server did not answer within %2 s")
                                        .arg(what, seconds_text(style.timeout)));
                    return false;
                }
            } else if (!rx.holding() && style.quiet > 0
                       && now >= std::max(rx.last_byte_time(), released_at) + quiet) {
                rx.end_on_quiet(now);
            }
        }

        switch (rx.flow(now)) {
        case ProgramReceiver::Flow::Hold:
            if (!write_control(kDc3, style.timeout, what))
                return false;
            report_.event(QStringLiteral("hold"));
            break;
        case ProgramReceiver::Flow::Release:
            if (!write_control(kDc1, style.timeout, what))
                return false;
            report_.event(QStringLiteral("release"));
            released_at = Clock::now();
            break;
        case ProgramReceiver::Flow::None:
            break;
        }

        // A program that ended on its second % may be followed by a DC4; the loop waits up to
        // kDc4Grace for it before finishing.
        if (rx.end() != End::None && (!rx.waiting_for_dc4() || now >= rx.end_time() + kDc4Grace))
            break;

        // Sleeps until the next moment that matters in the current phase: end grace, start time,
        // first-byte deadline, release time or quiet end.
        TimePoint deadline = TimePoint::max();
        if (rx.end() != End::None)
            deadline = rx.end_time() + kDc4Grace;
        else if (rx.bytes_seen() == 0)
            deadline = start_sent ? first_byte_deadline : start_at;
        else if (rx.holding())
            deadline = rx.release_due();
        else if (style.quiet > 0)
            deadline = std::max(rx.last_byte_time(), released_at) + quiet;

        if (line_.wait(deadline, false).input) {
            rx.feed(line_.read_some(), Clock::now());
            // Program bytes go to the sink as they arrive.
            if (!sink.append(rx.take_program_bytes())) {
                report_.failure(QStringLiteral("error ") + sink.error(), what + QStringLiteral(": ") + sink.error());
                return false;
            }
        }
    }

    report_.event(QStringLiteral("end ") + QLatin1String(ProgramReceiver::end_name(rx.end())));
    if (!sink.finish()) {
        report_.failure(QStringLiteral("error ") + sink.error(), what + QStringLiteral(": ") + sink.error());
        return false;
    }
    QString received = QStringLiteral("received %1 bytes").arg(rx.program_size());
    if (!sink.path().isEmpty())
        received += QStringLiteral(", saved ") + sink.path();
    report_.event(received);

    bool ok = true;
    if (rx.overflow() > 0) {
        // A warning, not a failure: a pseudo-terminal carries bytes without a line
        // rate, so a busy computer that keeps the simulator from reading for a while
        // looks the same as a server that ignores DC3. Nothing is lost either way.
        report_.event(QStringLiteral("overflow %1 bytes").arg(rx.overflow()));
        Report::message(QStringLiteral("%1: warning: %2 bytes more than the %3-byte receive buffer holds arrived "
                                       "(the server kept sending after DC3, or this computer was too busy)")
                            .arg(what).arg(rx.overflow()).arg(options_.rx_buffer));
    }
    // Parity errors make the action fail, but only after the program has been saved and reported.
    if (rx.parity_errors() > 0) {
        report_.failure(QStringLiteral("parity-errors %1").arg(rx.parity_errors()),
                        QStringLiteral("%1: %2 received bytes had odd parity").arg(what).arg(rx.parity_errors()));
        ok = false;
    }
    return ok;
}

}  // namespace tolvane::cncsim
