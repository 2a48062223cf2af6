#pragma once
// File names from the text of a machine's request lines. Pure functions of
// their arguments (no machine record, no file system), safe on any thread.

#include <QString>
#include <QStringList>

namespace tolvane {

// The settings of a machine that shape a requested name.
struct NameRules {
    QString end_comment_char = QStringLiteral(")");  // ends the name in a line
    QString default_extension = QStringLiteral(".nc");  // ".*": add none
    QString auto_save_command = QStringLiteral("(A*");
    QString auto_save_prefix;  // put in front of auto-saved names
};

// The name a line gives after `command`, before any folder is put in front:
// the text after the command's first occurrence, cut at the end-comment
// character (")" when none is set), trimmed of characters up to code 32, "\"
// read as "/", "temp.nc" when nothing is left, the default extension added
// when the last path part has none, and for the auto-save command the prefix
// put in front of the file part. Empty when the line does not hold the
// command (or the command is empty).
QString name_in_request(const QString& line, const QString& command, const NameRules& rules);

// True when the name carries a folder of its own (holds a "/").
bool name_has_folder(const QString& name);
// True when the last path part of the name has an extension (text after its
// last dot).
bool name_has_extension(const QString& name);
// The name inside `folder` (which ends in "/"): a bare name or a relative
// folder is taken from that folder; an absolute name stays. "." and ".."
// parts are resolved.
QString name_in_folder(const QString& name, const QString& folder);

// The program-number styles of the auto-save marker (":" and "O"): the line
// rebuilt as the marker followed by its program number with at least four
// digits (":345" -> ":0345", "O12 (FLANGE)" -> "O0012", "O1.5" -> "O0001").
// Empty when the line does not begin with the marker.
QString program_number_line(const QString& line, const QString& marker);

// The part of a name after its last "/".
QString file_part(const QString& name);
// The folder of a name including its final "/"; empty when it has none.
QString folder_part(const QString& name);

}  // namespace tolvane
