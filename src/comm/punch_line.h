#pragma once
// Sending single lines: the by-character and by-line writers the send step
// uses, and the single-line senders punch_line_main / punch_line_line /
// punch_line_chars that the subprogram expansion, scripts and automation use
// outside the send step.

#include <QString>

namespace tolvane {

class SendChannel;
struct SendSettings;

// The single-line senders. Result 0, or 1 when the by-character half was
// cancelled (abort2, or the port failed). Any thread; they wait for the
// machine's xon like the send step.
int punch_line_main(int current_machine, const QString& s);
int punch_line_line(int current_machine, const QString& s);
int punch_line_chars(int current_machine, const QString& s);

// How writing a line ended.
enum class LineOutcome {
    Sent,       // the line went out
    ExitLoops,  // exit_loops_flag was set: the worker stops
    Cancelled,  // abort2 was set: "Send Cancelled", the worker stops
    Stopped,    // the send is over (replaced, stopped, closing)
    Failed,     // the port is closed or a write failed
};

// The same on a send's channel and settings (the send worker).
int punch_line_main(SendChannel& ch, const SendSettings& s, const QString& line);

// The send step's writers for a prepared line (end-of-block included).
// By character: every character passes the checks of exit_loops_flag,
// abort2 and xon before it goes out; consecutive characters that pass them
// with no delay between them go out in one write.
LineOutcome send_line_by_character(SendChannel& ch, const SendSettings& s, const QString& line,
                                   bool read_cts_each_character = false);
// By line: the wait for xon (not with Drip XON), the write, the pause.
LineOutcome send_line_whole(SendChannel& ch, const SendSettings& s, const QString& line);

// What the worker does when a line did not go out: the status and stopping
// the worker; a failed write also cancels the send (abort2). The worker
// finishes a cancelled send once it has left its loop.
void end_after_outcome(int current_machine, LineOutcome outcome, const QString& error);

}  // namespace tolvane
