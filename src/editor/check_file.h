#pragma once
// Check File: is the program in a machine's editor the same as a file on
// disk? The editor's text counts with a CR LF after every line, as it would
// be saved; a file of another size is different without reading it, else the
// lines are compared one by one, exactly.

#include <QString>
#include <QStringList>

namespace tolvane {

enum class CheckFileOutcome {
    Same,
    DifferentSize,   // the sizes differ
    DifferentLine,   // same size, line `line` differs
    FileUnreadable,  // the file is gone or cannot be read
};

struct CheckFileResult {
    CheckFileOutcome outcome = CheckFileOutcome::Same;
    int line = 0;           // with DifferentLine: the first unequal line, from 1
    qint64 editor_size = 0;  // characters of the editor text with CR LF line ends
    qint64 file_size = 0;
    bool different() const
    {
        return outcome == CheckFileOutcome::DifferentSize || outcome == CheckFileOutcome::DifferentLine;
    }
};

// The editor text's size as it would be saved: every line followed by CR LF.
qint64 editor_text_size(const QStringList& lines);
// A file's lines as text (Latin-1): CR LF, LF and a lone CR end a line; a
// final line break starts no further line.
QStringList text_file_lines(const QByteArray& bytes);

CheckFileResult compare_editor_with_file(const QStringList& editor_lines, const QString& path);

// The editor text written to a new file in a private temporary folder, named
// like `name` (for the compare program's title), CR LF line ends. Empty when
// it cannot be written.
QString write_editor_copy(const QStringList& editor_lines, const QString& name);

// The compare program: [Tolvane] CompareProgram= when set (a path, or a
// program name looked up on PATH), else the first of meld, kompare and
// kdiff3 found on PATH. Empty when there is none (the window then shows its
// own side-by-side view). *configured tells whether the key named one.
QString compare_program(const QString& setting, bool* configured = nullptr);
// The key's value from the user data folder's dnc.ini.
QString compare_program_setting();

}  // namespace tolvane
