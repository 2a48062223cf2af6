/*
 * Keeps the last status text and progress that each machine's frame reported, and builds D-Bus
 * machine summaries from them and the machine table. A status observer added in the constructor
 * and removed in the destructor feeds it. Status and file-name reports raise machine_changed;
 * progress is only stored.
 */
#include "remote/automation_status_board.h"

#include "actions/unsaved_lines.h"
#include "comm/binary_receive.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/status.h"
#include "remote/automation_machine_names.h"

#include <QDBusArgument>

namespace tolvane::automation {

// Fields go out in declaration order as one (sssssd) structure; the reader below must use the same
// order.
QDBusArgument& operator<<(QDBusArgument& arg, const MachineSummary& m)
{
    arg.beginStructure();
    arg << m.name << m.mode << m.state << m.status << m.file << m.progress;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, MachineSummary& m)
{
    arg.beginStructure();
    arg >> m.name >> m.mode >> m.state >> m.status >> m.file >> m.progress;
    arg.endStructure();
    return arg;
}

// A binary machine in auto serve gives "binary auto serve", and a normal manual one just "manual".
QString machine_mode(int current_machine)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    QString kind;
    if (r.file_type == FileBinary)
        kind = QStringLiteral("binary ");
    else if (r.file_type == FileMazatrol || r.file_type == FileMazatrolT1)
        kind = QStringLiteral("mazatrol ");
    return kind + (r.auto_dnc_flag ? QStringLiteral("auto serve") : QStringLiteral("manual"));
}

// The order of the checks sets priority: a send waiting for XON or CTS is "waiting" whatever else
// is set, and a binary job is "receiving" only while its reception runs. A set receiving_flag with
// no reception in progress is "ready" in auto serve.
QString machine_state(int current_machine)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    if (r.waiting_for_xon_to_punch || r.waiting_for_cts_to_punch)
        return QStringLiteral("waiting");
    if (r.is_doing_binary && binary_reception_running(current_machine))
        return QStringLiteral("receiving");
    if (r.punching || r.is_doing_binary)
        return QStringLiteral("sending");
    if (reception_in_progress(current_machine, r.auto_dnc_flag))
        return QStringLiteral("receiving");
    if (r.receiving_flag)
        return r.auto_dnc_flag ? QStringLiteral("ready") : QStringLiteral("receiving");
    return QStringLiteral("idle");
}

StatusBoard::StatusBoard(QObject* parent) : QObject(parent)
{
    observer_ = add_status_observer(
        [this](int i, StatusField field, const QString& text, double percent) {
            shown(i, int(field), text, percent);
        });
}

StatusBoard::~StatusBoard() { remove_status_observer(observer_); }

void StatusBoard::shown(int current_machine, int field, const QString& text, double percent)
{
    // Negative indices are dropped; a first report for machine 3 grows the table to four entries,
    // and the new ones start empty.
    if (current_machine < 0)
        return;
    if (size_t(current_machine) >= shown_.size())
        shown_.resize(size_t(current_machine) + 1);
    Shown& s = shown_[size_t(current_machine)];
    switch (StatusField(field)) {
    case StatusField::Status:
        s.status = text;
        break;
    case StatusField::Progress:
        s.progress = percent;
        return;  // progress is read on request, never announced
    // Stores nothing here, but still signals, since summaries read the file name from the machine
    // record.
    case StatusField::FileName:
        break;
    }
    Q_EMIT machine_changed(current_machine);
}

QString StatusBoard::status(int current_machine) const
{
    // A negative index converts to a huge size_t and, like a machine never reported, gives empty
    // text.
    return size_t(current_machine) < shown_.size() ? shown_[size_t(current_machine)].status
                                                   : QString();
}

double StatusBoard::progress(int current_machine) const
{
    return size_t(current_machine) < shown_.size() ? shown_[size_t(current_machine)].progress : 0;
}

void StatusBoard::show_status(int current_machine, const QString& text)
{
    MachineView* v = machine_view(current_machine);
    if (!v)
        return;
    const MachineSettingsRecord& r = machine_record(current_machine);
    const StatusColours colours = status_colours(r.file_type, r.auto_dnc_flag);
    v->show_status(text, colours.label, app().multi_machine ? colours.notes : QString());
    // Recorded as a status report so that status() and listeners see it; the percent is ignored
    // for this field.
    shown(current_machine, int(StatusField::Status), text, 0);
}

MachineSummary StatusBoard::summary(int current_machine) const
{
    MachineSummary m;
    m.name = machine_name(current_machine);
    m.mode = machine_mode(current_machine);
    m.state = machine_state(current_machine);
    m.status = status(current_machine);
    m.file = machine_record(current_machine).nc_filename;
    m.progress = progress(current_machine);
    return m;
}

}  // namespace tolvane::automation
