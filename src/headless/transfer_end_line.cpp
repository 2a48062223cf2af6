/*
 * Builds one status line from a transfer record: the direction, prefixed with the kind unless it
 * is "program", the file or "the editor", the outcome with any error in brackets, the byte count,
 * and a line count for all but binary transfers.
 */
#include "headless/transfer_end_line.h"

namespace tolvane {

QString transfer_end_line(const TransferRecord& r)
{
    QString what = r.direction == QLatin1String("send") ? QStringLiteral("send") : QStringLiteral("reception");
    if (r.kind != QLatin1String("program"))
        what = r.kind + QLatin1Char(' ') + what;
    const QString file = r.file.isEmpty() ? QStringLiteral("the editor") : r.file;
    QString outcome = r.outcome;
    if (!r.error.isEmpty())
        outcome += QStringLiteral(" (") + r.error + QLatin1Char(')');
    QString counts = QStringLiteral("%1 bytes").arg(r.bytes);
    if (r.kind != QLatin1String("binary"))
        counts += QStringLiteral(", %1 lines").arg(r.lines);
    return QStringLiteral("Transfer ended: %1 of %2 %3, %4 in %5 s")
        .arg(what, file, outcome, counts, QString::number(r.seconds(), 'f', 1));
}

}  // namespace tolvane
