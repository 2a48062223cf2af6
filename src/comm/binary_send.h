#pragma once
// The binary send of a file type 1 machine: a file goes to the control byte
// for byte, each byte through the output conversion of the machine's format
// (unchanged in the ASCII format), with the character delay after every byte
// when the machine has one.
//
// The bytes go out on the machine's send worker (send_worker.h); the main
// thread only starts the send and takes its end. Without a character delay
// the file goes out in pieces through the send channel's shallow queue;
// the progress notes still come at the counts a byte-by-byte send gives
// ("Sent 501 Bytes", "Sent 1002 Bytes", ...). The send stops at its next
// piece when binary_abort, abort2 or exit_loops_flag is set.

#include <QString>

#include <functional>
#include <memory>

class QFile;

namespace tolvane {

struct BinarySendResult {
    bool whole = false;  // the whole file went out
    qint64 bytes = 0;    // bytes sent
    QString error;       // a read or write error that ended the send
};

// Called on the main thread when the send has ended.
using BinarySendDone = std::function<void(int current_machine, const BinarySendResult&)>;

// Hands the open file to the machine's send worker. False when the machine
// has no worker. Main thread.
bool start_binary_send(int current_machine, std::shared_ptr<QFile> file, BinarySendDone done);

// A binary send of the machine runs (from its start until its end has been
// handed to the main thread). Main thread.
bool binary_send_running(int current_machine);

}  // namespace tolvane
