#pragma once

#include "action_list.h"
#include "pty_line.h"
#include "report.h"
#include "sim_options.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

// Plays the control: runs the actions on the line, one after the other.
namespace tolvane::cncsim {

class ControlPlayer {
public:
    ControlPlayer(const SimOptions &options, PtyLine &line, Report &report);

    // Waits for the server (unless told not to), then runs the actions of the
    // command line and the script, then those arriving on standard input when the
    // script is "-". True when every action succeeded; in report mode it stops at
    // the first failure. Throws Interrupted on a stop signal.
    bool run();
    // Gives the server up to max_seconds to read what is still on the line; called
    // before the simulator ends, since closing the line discards unread bytes.
    void let_server_read(double max_seconds);
    // Keeps the line open, dropping what arrives, until a stop signal.
    [[noreturn]] void idle();

    bool any_failed() const { return any_failed_; }

private:
    struct PunchRun {
        qint64 sent = 0;
        bool held = false;
        TimePoint held_since{};
        TimePoint next_due{};
    };

    bool run_action(const Action &action);
    bool run_stdin_actions();

    void wait_for_server();
    void pause(double seconds);
    void discard_input();

    PunchRun begin_punch(const PunchStyle &style, bool *ok, const QString &what);
    bool punch_line(PunchRun &run, QByteArrayView text, bool with_eol, const QString &what);
    bool end_punch(PunchRun &run, const PunchStyle &style, const QString &what);
    bool punch_bytes(PunchRun &run, QByteArrayView bytes, const QString &what);
    void take_flow_input(PunchRun &run);
    bool punch_file(const QString &path, const PunchStyle &style, const QByteArray &marker_line,
                    const QString &what);
    bool punch_request(const QByteArray &request_line, const PunchStyle &style, const QString &what);

    bool take_answer(const AnswerStyle &style, const QString &what);
    bool write_control(std::uint8_t byte, double timeout_seconds, const QString &what);

    QByteArray line_code(QByteArrayView text) const;
    TimePoint deadline_after(double seconds) const;

    const SimOptions &options_;
    PtyLine &line_;
    Report &report_;
    Clock::duration char_time_{};
    qsizetype max_burst_ = 1;
    bool any_failed_ = false;
};

}  // namespace tolvane::cncsim
