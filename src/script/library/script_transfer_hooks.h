#pragma once
// What the script library needs from the layers above the script layer: the
// machine's port and send engine, the frame's actions and the file service's
// confinement of file names. actions/script_library_hooks.cpp installs them
// at start-up; a hook that is missing makes its script function fail with a
// clear message instead of doing nothing.

#include <QString>
#include <functional>

namespace tolvane {

// How a script uses a file name: to read an existing file (a relative name
// is taken from the machine's read folder) or to write one (save folder).
enum class ScriptPathUse { Read, Write };

// A file name from a script as the system reaches it: the path, or why the
// name was refused ("Outside Request Folders: NAME").
struct ScriptPath {
    QString path;
    QString error;
    bool ok() const { return !path.isEmpty(); }
};

struct ScriptTransferHooks {
    // A name from a script: '\' and '/' separate folders, a relative name is
    // taken from the machine's folder for the use, the name matched on disk
    // without regard to case; refused outside the machine's request roots.
    // Main thread.
    std::function<ScriptPath(int machine, const QString& name, ScriptPathUse use)> resolve_path;
    // The name a SendFile gives, completed the way the remote app's names are
    // (default extension, save folder of the selected machine). Main thread.
    std::function<QString(const QString& name)> complete_send_name;
    // True when the absolute path lies inside the machine's request roots.
    // Main thread.
    std::function<bool(int machine, const QString& path)> inside_request_roots;
    // The machine's port: text converted to its punch format and written in
    // one piece, and one character through the one-character send. False
    // when the port is not open or the write failed. Any thread.
    std::function<bool(int machine, const QString& text)> write_text;
    std::function<bool(int machine, QChar c)> write_char;
    // One line through the single-line send step; 1 when it was cancelled.
    // Any thread.
    std::function<int(int machine, const QString& line)> punch_line;
    // Marks the machine's transfer as aborted (abort2) and wakes a send that
    // waits. Any thread.
    std::function<void(int machine)> abort_transfer;
    // The frame's actions and the ends of a send. Main thread.
    std::function<void(int machine)> end_punch;
    std::function<void(int machine)> finished_sending;
    std::function<void(int machine)> reset_action;
    std::function<void(int machine)> send_action;
    std::function<void(int machine)> stop_action;
    // Loads a file into the machine's editor as the Load command does; false
    // (with the status note) when it is missing. Main thread.
    std::function<bool(int machine, const QString& path)> load_file;
};

ScriptTransferHooks& script_transfer_hooks();

}  // namespace tolvane
