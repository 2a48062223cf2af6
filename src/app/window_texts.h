#pragma once
// Texts of the main window that follow from the system's state: the caption,
// the application title, the file dialogs' filters and the machine list's
// column-width key.

#include "core/transfer_meter.h"

#include <QString>
#include <QStringList>

namespace tolvane {

// A transfer's figures as the frame shows them, in the language in effect:
// while it runs "Sending O1000.nc: 34/120 lines, 1,234 chars" (a reception
// gives no total); after its end "Sent O1000.nc, 1,234 chars, 2.1 s", or
// the cancel text in front when it was cancelled.
QString transfer_text(const TransferFigures& figures);

// Three blanks on a scaled screen, the product name, "-R" while the remote
// server runs, then the file list's folder in square brackets.
QString main_caption(double screen_scale, bool remote_running, const QString& folder);
// The current machine's name followed by " DNC", or the product name.
QString application_title(const QString& machine_name);

// "CNC Files (*.nc)|*.nc|All Files (*.*)|*.*" as a Qt dialog filter:
// "CNC Files (*.nc);;All Files (*)". On Linux "*.*" would demand a dot in the
// name, so it becomes "*".
QString qt_file_filter(const QString& pipe_filter);

// The widths of the file list's first four columns: "183,50,4,150," with a
// comma after each; and back, each default replaced by a number above 0.
QString column_sizes_text(const QList<int>& widths);
QList<int> column_widths(const QString& column_sizes, double screen_scale);

}  // namespace tolvane
