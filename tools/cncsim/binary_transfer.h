#pragma once

#include "pty_line.h"
#include "report.h"

#include <QString>

// Raw file transfers of a control that exchanges binary files: no lines, no
// tape codes, no flow-control characters; every byte 0 ... 255 goes over the
// line unchanged.
namespace tolvane::cncsim {

// Sends the file's bytes, paced at char_time per byte when it is above zero.
// A server that does not read for timeout_seconds fails the transfer.
bool send_binary_file(PtyLine &line, Report &report, const QString &path, Clock::duration char_time,
                      double timeout_seconds, const QString &what);

// Receives bytes into the file until quiet_seconds pass without one; the
// first byte must come within timeout_seconds (0: no limit). The file appears
// only when the reception is complete.
bool receive_binary_file(PtyLine &line, Report &report, const QString &path, double timeout_seconds,
                         double quiet_seconds, const QString &what);

}  // namespace tolvane::cncsim
