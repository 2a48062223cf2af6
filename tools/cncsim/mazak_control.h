#pragma once

#include "mazak_options.h"
#include "pty_line.h"
#include "report.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Plays a Mazak control on the line: the control drives the dialogue, every
// text it sends ends with EOT, and it goes on only after the server's answer.
//   punch: "pA", every data block, ("p2" for T1), "pA"; each answered "p08"
//          ("p0A" for "p2"), the closing "pA" twice, 1.1 s apart.
//   read:  "pA", then "p4" for each block until the server has no more
//          (it stays silent), or "pA" after --close-after blocks.
// Report lines: "punched N blocks", "read N blocks, saved PATH",
// "answer MS" for every answer (the time from the end of the request to the
// end of the answer), "fault ..." for a fault played on purpose, "alarm ..."
// for what a control would alarm on, "timeout ...".
namespace tolvane::cncsim {

class MazakControl {
public:
    MazakControl(const MazakOptions& options, std::unique_ptr<PtyLine> line, QString link, Report& report);

    // Waits for the server to open the line, then plays the actions (without
    // any on the command line: those arriving on standard input). True when
    // each succeeded (a fault played on purpose counts as success when the
    // server behaves as it should: no answer to what it cannot take).
    bool run(bool wait_open, double settle);
    PtyLine& line() { return *line_; }

private:
    bool run_action(const MazakAction& action);
    // Actions from standard input, one line each, run as they arrive.
    bool run_stdin();
    bool punch(const MazakAction& action);
    bool read(const MazakAction& action);

    // Sends text + EOT (or raw bytes).
    void send(const QByteArray& bytes);
    // The next EOT-ended text from the server within `seconds`; empty on timeout.
    QByteArray answer(double seconds);
    bool expect(const QByteArray& wanted, const QString& what);
    void wait_for_server(double settle);
    void drop_line();
    void pause(double seconds);

    const MazakOptions& options_;
    std::unique_ptr<PtyLine> line_;
    QString link_;
    Report& report_;
    QByteArray pending_;
    TimePoint sent_at_{};
    int read_count_ = 0;
};

}  // namespace tolvane::cncsim
