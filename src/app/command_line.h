#pragma once
// The window's command line: "/MIN", "/MAX", "/I", "/P", a machine in angle
// brackets and a file name, read from the first arguments as the start-up
// rules say.

#include <QString>
#include <QStringList>

namespace tolvane {

struct WindowCommandLine {
    bool minimised = false;
    bool maximised = false;
    bool load_from_vexaro = false;  // "/I": load from the plotting program once
    QString machine_name;           // the text between "<" and ">"
    QString file_name;              // loaded into machine 0's editor
};

// `arguments` are the program's arguments without the program name; only the
// first four take part.
WindowCommandLine evaluate_command_line(const QStringList& arguments);

}  // namespace tolvane
