#pragma once
// End-to-end tests: the real tolvane executable runs headless on a data
// folder the test writes, its machines on pseudo-terminals whose other ends
// the test plays as the machines' controls. Started with the UART-like line
// preloaded (LD_PRELOAD, UART_LINE_DEVICES; see tests/support/uart_line/),
// the server inherits it and its ports behave like serial chips.

#include "support/pty_pair.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace tolvane::e2e {

constexpr char DC1 = 17, DC3 = 19, DC4 = 20;

// Each line followed by CR LF, as the system writes files and sends lines.
QByteArray crlf_lines(const QStringList& lines);
// Even parity in bit 7 (ISO code), and its removal; `errors` counts bytes
// whose parity was wrong.
QByteArray with_even_parity(const QByteArray& bytes);
QByteArray without_parity(const QByteArray& bytes, int* errors);

QByteArray file_bytes(const QString& path);

// The speed of the machines' lines: TOLVANE_TEST_BAUD (set by the line
// variants of the tests, see tests/CMakeLists.txt), else 115200.
int test_baud();
bool write_file(const QString& path, const QByteArray& bytes);

// One machine's control on the far end of a pseudo-terminal.
class Control {
public:
    explicit Control(bool iso = false) : iso_(iso) {}
    QString device() const { return pty_.slave_path(); }
    bool ok() const { return pty_.ok(); }

    // Punches the lines (CR LF each) followed by DC4.
    bool punch(const QStringList& lines);
    // Punches bytes as they are (parity added in ISO code).
    bool punch_raw(const QByteArray& bytes);
    // The request program: "%", the request line, "%", DC4.
    bool request(const QString& line) { return punch({"%", line, "%"}); }
    // DC1: the control is ready to read.
    bool start();
    // Everything up to and including the DC4 that ends a program (parity
    // removed); what came before the timeout when no DC4 came.
    QByteArray take_program(int timeout_ms = 15000);
    // What arrives within `quiet_ms`.
    QByteArray idle(int quiet_ms);
    int parity_errors() const { return parity_errors_; }

private:
    test::PtyPair pty_;
    bool iso_;
    int parity_errors_ = 0;
};

// The server process and its data folder.
class Server {
public:
    Server();
    ~Server();
    QString data() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.path() + '/' + name; }

    // A machine section: its name, COM number and further "Key=Value" lines.
    struct Machine {
        QString name;
        int com = 1;
        QString device;
        QStringList keys;
        // DefaultDir, DefaultSaveDir and BackupDirectory below the data folder;
        // without them the machine falls back to the file list's folder.
        bool own_folders = true;
    };
    // Writes dnc.ini (multi-machine mode, auto serve on every machine, its
    // folders below the data folder) and starts tolvane --headless.
    bool start(const std::vector<Machine>& machines, const QStringList& app_keys = {});
    void stop();
    // The HOME of the server process (the headless file list's folder).
    void set_home(const QString& folder) { home_ = folder; }

    // Waits for a new status line "machine: text" after the last one this
    // machine matched.
    bool wait_status(const QString& machine, const QString& text, int timeout_ms = 15000);
    QString output() const { return lines_.join('\n'); }
    // The output lines that came since the last call, waiting up to wait_ms
    // for the first one.
    QStringList new_lines(int wait_ms);
    bool running() const;
    // Sends a signal to the server process.
    bool signal(int signal_number);
    // Waits until the process has ended on its own (its output read);
    // false when it still runs after timeout_ms or crashed. `exit_code` gets
    // its exit code.
    bool wait_exit(int timeout_ms, int* exit_code);

private:
    void read_output();

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QStringList lines_;
    QByteArray partial_;
    std::map<QString, int> cursor_;
    int taken_ = 0;
    QString home_;
};

// Ends a test's server: stops it and, when the test failed, prints its output.
void end_server(std::unique_ptr<Server>& server);

// A Get request answered on `control` of `machine`: the request, the wait
// for the start signal, the control's DC1, the program up to its DC4, and
// the machine armed again. The program, or what went wrong.
QByteArray get_program(Server& server, Control& control, const QString& machine,
                       const QString& request_line);

// One cncsim process: a control that asks for one program and ends. Its
// serial end is reached through `link`, which exists once start() is true.
class RequestSim {
public:
    ~RequestSim();
    bool start(const QString& link, const QString& save_dir, const QString& program);
    bool finished_ok(int timeout_ms);
    QString errors();

private:
    QProcess process_;
};

}  // namespace tolvane::e2e
