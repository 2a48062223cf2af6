#pragma once
// A small system for the send engine's tests: machines in a machine table
// with headless frames, each on a scripted serial port (or a pseudo-terminal)
// whose received bytes go to the receive event and whose CTS changes go to
// the CTS handler, as the port layer connects them.

#include "port/scripted_serial_port.h"
#include "core/machine_record.h"
#include "headless/headless_app_view.h"
#include "headless/headless_machine_view.h"
#include "support/pty_pair.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace tolvane::test {

class SendFixture {
public:
    explicit SendFixture(int machines = 1);
    ~SendFixture();

    MachineSettingsRecord& rec(int i = 0);
    HeadlessMachineView& view(int i = 0);
    HeadlessAppView& app_view() { return app_view_; }
    QString data_dir() const { return dir_.path() + QLatin1Char('/'); }

    // The machine's scripted port (null once it runs on a pseudo-terminal).
    ScriptedSerialPort* scripted(int i = 0);
    // Moves machine i onto a pseudo-terminal at `baud`; the test plays the
    // control on the returned pair's master side.
    PtyPair& use_pty(int i = 0, int baud = 115200);
    // Puts machine i on a pseudo-terminal the way the system does: COM i+1
    // maps to the terminal in dnc.ini and the port layer makes the port, which
    // the Send action's port set-up opens.
    PtyPair& use_com_port_on_pty(int i = 0);

    void set_lines(const QStringList& lines, int i = 0);
    // The status text shown now (after the queued notes have arrived).
    QString status(int i = 0);

private:
    QTemporaryDir dir_;
    HeadlessAppView app_view_;
    std::vector<std::shared_ptr<ScriptedSerialPort>> scripted_;
    std::vector<std::unique_ptr<PtyPair>> ptys_;
};

// Bytes as a readable text for failure messages: printable characters as
// they are, others as <n>.
QString shown_bytes(const QByteArray& bytes);

}  // namespace tolvane::test
