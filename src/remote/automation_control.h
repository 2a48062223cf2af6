#pragma once
// The control of named machines, /Control (interface
// org.quenby.Tolvane.Control), which `tolvane ctl` speaks: the machine list,
// a send of a file, a reception (optionally saved under a given name), reset,
// auto serve on or off, a status note; and two signals that follow the
// machines: MachineChanged whenever a machine's status text or file name
// changes, TransferFinished when a send or reception has ended. Calls run on
// the main thread; a failure is returned as a D-Bus error with its message.

#include "core/named_transfer.h"
#include "remote/automation_options.h"
#include "remote/automation_status_board.h"

#include <QDBusContext>
#include <QList>
#include <QVariantMap>
#include <QObject>
#include <map>

namespace tolvane::automation {

class TransferWatch;

class Control : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quenby.Tolvane.Control")
public:
    Control(StatusBoard& board, TransferWatch& transfers, AutomationOptions options,
            QObject* parent = nullptr);
    ~Control() override;

public Q_SLOTS:
    QList<tolvane::automation::MachineSummary> ListMachines();
    // Loads the file into the machine's editor and sends it; returns once
    // the send has started. A Binary or Mazatrol machine sends the file
    // itself (a Mazatrol one once its control asks).
    void Send(const QString& machine, const QString& file);
    // Starts a reception; a non-empty `file` is where the received program
    // is saved when the reception ends. A Binary or Mazatrol machine needs
    // the file: its reception is written there as it comes.
    void Receive(const QString& machine, const QString& file);
    void Reset(const QString& machine);
    void SetAutoServe(const QString& machine, bool on);
    void Note(const QString& machine, const QString& text);
    // The machine's newest `count` transfers from the journal (at most 50),
    // newest first: machine, direction, kind, file, bytes, lines,
    // line_sha256, file_sha256, start and end (UTC, ISO 8601), seconds,
    // outcome, error, origin.
    QList<QVariantMap> LastTransfers(const QString& machine, int count);

Q_SIGNALS:
    void MachineChanged(const QString& machine, const QString& mode, const QString& state,
                        const QString& status, const QString& file, double progress);
    // kind is "send" or "receive"; ok is false for a cancelled send or a
    // reception that could not be saved under its name; text tells the outcome.
    void TransferFinished(const QString& machine, const QString& kind, bool ok,
                          const QString& text);

private:
    int named_machine(const QString& name);
    bool idle(int current_machine);
    void fail(const char* name, const QString& message);
    void machine_changed(int current_machine);
    void send_finished(int current_machine, bool cancelled);
    void reception_finished(int current_machine);
    void send_file_machine(int current_machine, const QString& path);
    void receive_file_machine(int current_machine, const QString& path);
    void file_transfer_ended(int current_machine, const TransferEnd& end);

    StatusBoard& board_;
    AutomationOptions options_;
    std::map<int, QString> save_reception_as_;  // machine -> file of the next reception
    TransferEndHook previous_end_;
};

}  // namespace tolvane::automation
