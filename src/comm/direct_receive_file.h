#pragma once
// Direct-file reception: the menu entry File > Direct File > "Receive Text"
// (actions/direct_file_actions.h) receives a program straight into a text file instead of the editor. There
// is one direct receive file for the whole application.
//
// The file is written from the port's event thread and closed from the main
// thread; a mutex keeps a close from cutting a line in half. Lines are
// written with CR LF, characters 0 ... 255 as the same byte. A line that
// cannot be written is not lost: the file is cut back to its last whole
// line, the failure is reported, and that line and the rest of the reception
// go to the machine's editor instead.

#include <QString>

namespace tolvane {

// Creates (or empties) the direct receive file; false with the file system's
// message in *error when it cannot be created. Resets the written and noted
// counts.
bool open_direct_receive_file(const QString& file_name, QString* error);
// Closes it when it is open (any thread).
void close_direct_receive_file();
bool direct_receive_file_open();
QString direct_receive_file_name();

// Writes one line (plus CR LF) for machine `current_machine`, counts its
// characters and shows "Received" n "Chars" each time more than 500 have been
// written since the last such note. False when the file is not open or the
// line could not be written: the file then keeps its whole lines, is closed,
// and *error says why (the caller reports it; nothing is reported here, so
// the call never waits for the main thread).
bool write_direct_receive_line(int current_machine, const QString& line, QString* error);

// The characters written since the file was opened, and the count at the last
// progress note (shared with the binary transfer's byte counts).
qint64 direct_receive_count();
qint64 direct_receive_noted_count();
void reset_direct_receive_counts();

}  // namespace tolvane
