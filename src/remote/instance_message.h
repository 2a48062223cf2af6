#pragma once
// The messages of the instance socket. Every frame is three 32-bit
// little-endian words, kind, code and byte count, followed by that many
// bytes:
//   kind 1, data:   code 3 load a file, 4 load a file for a machine, 1 the
//                   answer to a query; the bytes are the text as UTF-16LE
//                   with a terminating NUL of which only one byte is
//                   counted (2 x characters + 1).
//   kind 2, query:  the function code in the low 16 bits of code; no bytes.
//                   Code 1 asks for the current machine's name: the answer
//                   is a data frame with code 1 and the name.
//   kind 3, result: the handler's result in code; no bytes. Every data and
//                   query frame is answered with one, after the work is done.

#include <QByteArray>
#include <QString>
#include <optional>

namespace tolvane::instance {

enum FrameKind : quint32 { KindData = 1, KindQuery = 2, KindResult = 3 };
enum DataCode : quint32 { CodeAnswer = 1, CodeLoadFile = 3, CodeLoadFileForMachine = 4 };
// Query codes: 1 the current machine's name, 2 come forward (what a second
// start without a file asks).
enum QueryCode : quint32 { QueryMachineName = 1, QueryForward = 2 };

// The largest byte count a frame may announce; a longer frame ends the
// connection (a file name and a machine name fit many times over).
constexpr quint32 kMaxFrameBytes = 64 * 1024;

struct Frame {
    quint32 kind = 0;
    quint32 code = 0;
    QByteArray bytes;
};

QByteArray encode_frame(const Frame& frame);
// A data frame with `text` as its record (2 x characters + 1 bytes).
Frame data_frame(quint32 code, const QString& text);

// Takes one whole frame from the front of `buffer`. Empty when the buffer
// holds no whole frame yet; `bad` is set when the frame is too long or of
// an unknown kind (the connection is then ended).
std::optional<Frame> take_frame(QByteArray& buffer, bool* bad);

// The record's text: UTF-16LE up to the first NUL, at most count/2 characters.
QString record_text(const QByteArray& bytes);

// The file name of a "load file" text: after the first double quote and
// before the next one when there are quotes, trimmed.
QString load_file_name(const QString& text);

struct FileForMachine {
    QString file;     // between the first and second double quote, not trimmed
    QString machine;  // between the first '<' and the next '>'
};
// A "load file for a machine" text: each part is found on its own in the
// whole text; a missing opening mark takes the text from its start, a
// missing closing mark the text to its end.
FileForMachine file_for_machine(const QString& text);

}  // namespace tolvane::instance
