#pragma once
// The direct send file: a text file sent straight from disk, line by line,
// without loading it into the editor. There is one for the whole program
// (one direct-file send at a time). The worker reads it while the main
// thread may close it (Clear, Reset): every operation is guarded, and a
// closed file reads as ended. Lines are read as they come, so a file of any
// size costs only a line's worth of memory.

#include <QString>

namespace tolvane {
namespace direct_send_file {

// Opens `file_name` for reading (closing a previous one) and resets the
// sent-characters counters. False with `error` set when it cannot be opened.
bool open(const QString& file_name, QString* error);
bool is_open();
void close();

// True when there is no next line (end of file, or closed).
bool at_end();
// The next line without its line end (LF or CR LF; bytes as Latin-1
// characters). False at the end or when closed.
bool read_line(QString* line);

// Sent characters, and the count at the last progress note.
long long sent_chars();
void add_sent_chars(long long count);
long long reported_chars();
void set_reported_chars(long long count);
void reset_counters();

}  // namespace direct_send_file
}  // namespace tolvane
