#pragma once
// The binary reception of a file type 1 machine: every byte the control sends
// goes into a file, unchanged, until the line has been quiet for a while.
//
// Threads. The reception is begun and ended on the main thread. The bytes
// arrive on the port's event thread (the receive event hands a binary
// machine's batches here) and are written there, under the reception's own
// lock. The quiet time is a single-shot timer of the main thread started by
// the first data; when it fires early (data came meanwhile) it waits again for
// the rest of the quiet time counted from the last data, so no thread polls.
//
// Files. The bytes go to a temporary file in the target's folder. Only the
// quiet-time end renames it onto the target (replacing an older file in one
// step), so a reception that is stopped, fails or is cut off by the close
// never leaves a truncated file under the real name; its bytes stay in the
// temporary file, whose name the end reports.
//
// Each machine has its own reception and its own quiet time: the end of one
// machine's reception never ends another's.

#include <QByteArray>
#include <QString>

#include <functional>

namespace tolvane {

struct BinaryReceiveResult {
    enum class End { Quiet, Stopped, Failed };
    End end = End::Stopped;
    qint64 bytes = 0;
    QString saved_path;    // Quiet: the target, now holding the bytes
    QString partial_path;  // Stopped or Failed with bytes: the temporary file holding them
    QString error;         // Failed: what went wrong
};

// Called on the main thread once the reception has ended (the reception is
// already gone: a new one may begin inside the call).
using BinaryReceiveDone = std::function<void(int current_machine, const BinaryReceiveResult&)>;

// Creates the temporary file beside `target` and starts taking the machine's
// bytes; quiet_ms of silence after the last data end the reception. False
// with the file system's message in *error when the file cannot be created.
// Main thread.
bool begin_binary_reception(int current_machine, const QString& target, int quiet_ms,
                            BinaryReceiveDone done, QString* error);

// Ends the machine's reception as stopped (nothing when none runs). Main thread.
void stop_binary_reception(int current_machine);

// Ends the machine's reception as failed because its line went away (nothing
// when none runs). Main thread.
void binary_reception_line_lost(int current_machine);

bool binary_reception_running(int current_machine);

// One batch of received bytes for the machine (the port's event thread).
// Dropped when no reception runs.
void binary_reception_bytes(int current_machine, const QByteArray& bytes);

// The bytes received by the machine's running reception (0 when none runs).
qint64 binary_reception_count(int current_machine);

}  // namespace tolvane
