/*
 * Builds the main window's display strings from plain values. transfer_text reads text-table keys
 * on each call, so its words follow the language in effect. column_widths and column_sizes_text
 * convert the file list's column widths to and from the stored text.
 */
#include "app/window_texts.h"

#include "core/text_table.h"

#include <QLocale>

namespace tolvane {

QString main_caption(double screen_scale, bool remote_running, const QString& folder)
{
    QString caption;
    if (screen_scale > 1)
        caption += QStringLiteral("   ");
    caption += QStringLiteral("Tolvane");
    if (remote_running)
        caption += QStringLiteral("-R");
    // For scale 1.5, remote on and folder /data the caption is "   Tolvane-R  [/data]", with two
    // blanks before the bracket.
    caption += QStringLiteral(" ") + QStringLiteral(" [") + folder + QStringLiteral("]");
    return caption;
}

QString transfer_text(const TransferFigures& f)
{
    QLocale locale;
    // The default options keep the group separator, so 1234 chars reads "1,234" in an English
    // locale.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    const bool send = f.kind == TransferDirection::Send;
    const QString chars = locale.toString(f.chars) + ' ' + text_of("T_CHARS_DONE");
    QString text;
    if (f.state == TransferState::Running) {
        text = text_of(send ? "T_SENDING" : "T_RECEIVING");
        if (!f.file_name.isEmpty())
            text += ' ' + f.file_name;
        QString lines = locale.toString(f.lines);
        if (f.total_lines > 0)
            lines += '/' + locale.toString(f.total_lines);
        return text + ": " + lines + ' ' + text_of("T_LINES_DONE") + ", " + chars;
    }
    if (f.state == TransferState::Cancelled)
        text = send ? text_of("T_SEND_CANCELED") : text_of("T_RECEIVED");
    else
        text = text_of(send ? "T_SENT" : "T_RECEIVED");
    if (!f.file_name.isEmpty())
        text += ' ' + f.file_name + ',';
    // Seconds keep one decimal: 2.06 shows as "2.1".
    return text + ' ' + chars + ", " + locale.toString(f.seconds, 'f', 1) + ' '
           + text_of("T_SECONDS_SHORT");
}

QString application_title(const QString& machine_name)
{
    return machine_name.isEmpty() ? QStringLiteral("Tolvane") : machine_name + " DNC";
}

QString qt_file_filter(const QString& pipe_filter)
{
    const QStringList parts = pipe_filter.split('|');
    QStringList filters;
    // Parts go in pairs of description and patterns; an odd last part with no patterns after it is
    // dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        // The description carries its own "(patterns)"; Qt reads the patterns
        // from the last parentheses, so they are replaced by the real ones.
        const qsizetype open = description.lastIndexOf('(');
        if (open >= 0 && description.endsWith(')')) {
            description.truncate(open);
            while (description.endsWith(' '))
                description.chop(1);
        }
        QStringList patterns;
        for (QString pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            // Patterns are split on ';' and trimmed, and an empty list becomes "*", so "Any|"
            // gives "Any (*)".
            patterns << (pattern == "*.*" ? QStringLiteral("*") : pattern);
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        filters << description + " (" + patterns.join(' ') + ")";
    }
    return filters.join(QStringLiteral(";;"));
}

QString column_sizes_text(const QList<int>& widths)
{
    QString text;
    // Only the first four widths are written; a shorter list gives a shorter text.
    for (int w : widths.mid(0, 4))
        text += QString::number(w) + ',';
    return text;
}

QList<int> column_widths(const QString& column_sizes, double screen_scale)
{
    const double scale = screen_scale < 1 ? 1 : screen_scale;
    // Defaults are scaled and truncated: at 1.5 they are 274, 75, 6 and 225. A scale below 1
    // counts as 1.
    QList<int> widths{int(183 * scale), int(50 * scale), int(4 * scale), int(150 * scale)};
    const QStringList parts = column_sizes.split(',');
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        // An empty, non-numeric or zero entry keeps its default: "200,,x,0" gives 200 followed by
        // three defaults.
        if (ok && value > 0)
            widths[i] = value;
    }
    return widths;
}

}  // namespace tolvane
