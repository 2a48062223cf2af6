#pragma once
// The message window, the file dialogs, starting programs and the general
// error report. Callable from any thread: a caller off the main thread waits
// for the answer.

#include "core/app_view.h"

#include <QString>
#include <QStringList>

namespace tolvane {

// Returns the pressed button (ResultOk, ResultCancel, ResultYes, ResultNo), or
// ResultNone when the message went to the status note because the remote app
// is in use (type MsgAlwaysWindow is always a window).
int show_message(const QString& heading, const QString& text, int type);
// The body as a message window shows it: the text as it is, paths included.
QString message_body(const QString& text);

// Filters in the form "CNC Files (*.nc)|*.nc|All Files (*.*)|*.*".
QString open_dialog_filter(const QString& kind, QString extension);
QString save_dialog_filter(const QString& kind, QString extension);
QString open_file_dialog(const QString& kind, const QString& extension, const QString& folder);
QString save_file_dialog(const QString& kind, const QString& extension, const QString& folder,
                         bool ask_overwrite, const QString& suggested_name);

void run_program(const QString& program, const QStringList& arguments, const QString& folder);

// The application's general error report: shows the message, the system goes on.
void report_error(const QString& text);

}  // namespace tolvane
