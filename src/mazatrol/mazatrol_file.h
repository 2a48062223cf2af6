#pragma once
// Mazatrol program files. Two layouts hold the blocks a Mazak control sends
// (STX, data, ETX, two checksum digits, EOT):
//   CNCLINK  the blocks one after the other exactly as they travelled; a
//            Mazatrol T1 file has "p08" in front of every block and may end
//            with the T1 closing record ("p8A10", STX, NUL, ...).
//   Camware  a 378-byte header (250 NUL, TAPE_MARK, 119 NUL), then one
//            128-byte record per block (the data after the STX); a record
//            starting "32000" or "12000" is followed by a tape-mark record.
// Everything here works on bytes (one byte per character, no text
// conversion) and is pure, so the parsers can be tested and fuzzed alone.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tolvane::mazatrol {

constexpr char STX = 2, ETX = 3, EOT = 4;
constexpr int kCamwareHeaderSize = 378;
constexpr int kCamwareRecordSize = 128;
constexpr int kCnclinkRecordSize = 133;  // a wire block with 128 data characters

// The layout the application settings choose.
enum class Layout { Cnclink, Camware };

const QByteArray& tape_mark();  // "TAPE_MARK"
// The Camware header: 250 NUL, TAPE_MARK, 119 NUL.
QByteArray camware_header();

// The checksum of a block's data (between STX and ETX): the low byte of the
// sum of the character codes, as two upper-case hex digits.
QByteArray block_checksum(QByteArrayView data);

// A Camware record as a wire block: NULs and the first TAPE_MARK removed;
// empty (no block) when nothing is left, else STX + text + ETX + checksum + EOT.
QByteArray block_from_camware_record(QByteArrayView record);
// A wire block as Camware bytes: the (at most 128) data characters after its
// STX, filled up with NULs to 128, followed by a tape-mark record when they
// start "32000" or "12000".
QByteArray camware_record_from_block(QByteArrayView block);

// The T1 closing record made from the last block written: everything up to
// and including the character after its first STX replaced by "p8A10", STX, NUL.
QByteArray t1_closing_record(QByteArrayView last_block);

// Whether a received data block (after its leading noise is dropped) is whole:
// STX, data, ETX, two checksum digits matching the data, EOT; T1 blocks with
// "p08" in front. Empty when it is, else the reason.
QString check_wire_block(QByteArrayView block, bool t1);

// Checks a whole file before any of it is sent: the layout's signature,
// every block whole (see check_wire_block; the T1 closing record is taken as
// it is), no truncated last block or record, at least one block. Empty when
// the file can be sent, else a message for the operator.
QString check_program_file(const QByteArray& bytes, Layout layout);

// The blocks of a file in the order they go out (mazatrol_read_block).
class BlockSource {
public:
    BlockSource() = default;
    BlockSource(QByteArray bytes, Layout layout);

    // The next block: CNCLINK up to and including the next EOT, Camware the
    // next record that gives a block. False at the end of the file (for
    // CNCLINK the text left without an EOT is still delivered in `block`).
    bool next(QByteArray* block);
    // Reads blocks until one begins with `prefix`; false (block empty) when
    // the file ends first.
    bool skip_to_prefix(QByteArrayView prefix, QByteArray* block);
    bool at_end() const;

private:
    QByteArray bytes_;
    Layout layout_ = Layout::Cnclink;
    qsizetype pos_ = 0;
};

// The description of a file as the editor shows it (lines separated by CR LF).
struct FileDescription {
    bool ok = false;
    QString info;  // the text for the editor, or the reason the file is refused
    QString note;  // a status note ("CNCLINK file"), may be empty
    // The control-type index found in the first record (-1 unknown); unset
    // when no first record was examined.
    std::optional<int> control_type;
};
FileDescription describe_program_file(const QByteArray& bytes, Layout layout, int file_type);

// The values shown for a program, taken from a record in wire form with the
// control type `type` (an index of control_types(), or -1).
QString block_count_text(QByteArrayView record, int type);
QString work_number_text(QByteArrayView record, int type);
// The title; `previous` is kept when the type has no title field.
QString title_text(QByteArrayView record, int type, const QString& previous);

}  // namespace tolvane::mazatrol
