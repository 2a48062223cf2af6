/*
 * Writes a program to a new file in the recovery folder, named after the machine and the current
 * time to the second.
 */
#include "serve/recovery_file.h"

#include "core/app_state.h"
#include "core/machine_table.h"
#include "serve/nc_text_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace tolvane {
namespace {

// A machine name as a part of a file name: no folder separators.
QString file_name_part(QString name)
{
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    name = name.trimmed();
    // A name left empty or beginning with a dot gets a "Machine" prefix, so "" becomes "Machine"
    // and ".." becomes "Machine..", never a hidden name.
    return name.isEmpty() || name.startsWith(QLatin1Char('.')) ? QStringLiteral("Machine") + name : name;
}

}  // namespace

RecoveryResult write_recovery_file(int current_machine, const QStringList& lines)
{
    QString machine_name = app().machine_names.value(current_machine);
    if (machine_name.isEmpty())
        machine_name = machine_record(current_machine).global_machinename;
    RecoveryResult result;
    const QString folder = app().user_data_path + QStringLiteral("recovery/");
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("Cannot create the folder ") + folder;
        return result;
    }
    const QString stem = folder + file_name_part(machine_name) + QLatin1Char(' ') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    QString path = stem + QStringLiteral(".nc");
    // Two recoveries in the same second share a stem, so the loop tries " (2)", " (3)" and on; it
    // also skips a dangling symbolic link, which exists() does not report.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + QStringLiteral(" (%1).nc").arg(n);
    const TextFileResult written = write_nc_lines(path, lines);
    if (!written.ok) {
        result.error = written.error;
        return result;
    }
    result.path = path;
    return result;
}

}  // namespace tolvane
