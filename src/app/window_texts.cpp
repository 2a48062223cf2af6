#include "app/window_texts.h"

namespace tolvane {

QString main_caption(double screen_scale, bool remote_running, const QString& folder)
{
    QString caption;
    if (screen_scale > 1)
        caption += QStringLiteral("   ");
    caption += QStringLiteral("Tolvane");
    if (remote_running)
        caption += QStringLiteral("-R");
    caption += QStringLiteral(" ") + QStringLiteral(" [") + folder + QStringLiteral("]");
    return caption;
}

QString application_title(const QString& machine_name)
{
    return machine_name.isEmpty() ? QStringLiteral("Tolvane") : machine_name + " DNC";
}

QString qt_file_filter(const QString& pipe_filter)
{
    const QStringList parts = pipe_filter.split('|');
    QStringList filters;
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
    for (int w : widths.mid(0, 4))
        text += QString::number(w) + ',';
    return text;
}

QList<int> column_widths(const QString& column_sizes, double screen_scale)
{
    const double scale = screen_scale < 1 ? 1 : screen_scale;
    QList<int> widths{int(183 * scale), int(50 * scale), int(4 * scale), int(150 * scale)};
    const QStringList parts = column_sizes.split(',');
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (ok && value > 0)
            widths[i] = value;
    }
    return widths;
}

}  // namespace tolvane
