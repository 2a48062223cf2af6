#pragma once

#include <QString>

// What the simulator tells its user. The first line of standard output is always
// the serial end's path. In report mode (--expect) every event follows on standard
// output as one machine-readable line ("received 120 bytes, saved /tmp/O1234.nc",
// "xoff", "timeout ..."); otherwise events go to standard error as progress text.
// Failures always carry a sentence on standard error.
namespace tolvane::cncsim {

class Report {
public:
    explicit Report(bool report_mode)
        : report_mode_(report_mode)
    {
    }

    void set_report_mode(bool on) { report_mode_ = on; }
    bool report_mode() const { return report_mode_; }

    void device_path(const QString &path);
    void event(const QString &line);
    // A failure: event_line on standard output in report mode, message on standard error.
    void failure(const QString &event_line, const QString &message);
    // A message for the user only (standard error).
    static void message(const QString &text);

private:
    bool report_mode_;
};

}  // namespace tolvane::cncsim
