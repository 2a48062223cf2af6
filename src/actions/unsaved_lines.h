#pragma once
// What a close after a stop signal would otherwise lose: a reception cut off
// in the middle, editor text that was never saved. The close writes it to a
// recovery file (serve/recovery_file.h).

#include <QString>
#include <QStringList>

namespace tolvane {

// True while a reception has brought data that is not finished yet. In auto
// serve (`auto_serve`: the machine serves requests, whatever its flag says
// now) the editor holds the program of a Get from the request until the
// machine waits again, which is no reception.
bool reception_in_progress(int current_machine, bool auto_serve);
// The machine's text that would be lost: the editor's lines and the received
// line still being assembled, while a reception runs or when the editor holds
// text that was not saved. Empty when there is nothing to keep. Main thread.
QStringList unsaved_machine_lines(int current_machine, bool auto_serve);

}  // namespace tolvane
