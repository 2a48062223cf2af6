#pragma once
// The tests' own writer of Mazatrol programs and files: wire blocks with
// their checksum, the CNCLINK and Camware layouts, and the first blocks of a
// program list for the description.

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tolvane::test {

// STX + data + ETX + checksum + EOT.
QByteArray wire_block(const QByteArray& data);
// `data` padded with '0' to 128 characters, as a wire block.
QByteArray full_block(const QByteArray& data);

// A program-list header block of a control (its code after the STX).
QByteArray header_block(const QByteArray& code);
// The first block of a program in the M32 layout: code 1100, "01" (M) or
// "02" (E), the block count and work number as four hex digits, the title
// hex-coded from position 23.
QByteArray program_block(const QByteArray& kind, const QByteArray& blocks_hex, const QByteArray& wkno_hex,
                         const QByteArray& title);
// A data block of a program: "100" + serial number (counted as a block).
QByteArray data_block(int serial);

// The layouts.
QByteArray cnclink_file(const QList<QByteArray>& blocks);
// T1: "p08" in front of every block and the closing record behind the last.
QByteArray cnclink_t1_file(const QList<QByteArray>& blocks);
QByteArray camware_file(const QList<QByteArray>& blocks);

// A program list of `programs` programs with `blocks_each` data blocks each
// (the M32 layout), ending with the parameter block.
QList<QByteArray> m32_program_list(int programs, int blocks_each);

// The virtual Mazak control (cncsim --mazak) on a link it creates, driven
// one action at a time on its standard input; its report lines are kept.
class MazakSim {
public:
    ~MazakSim();
    // Starts it; true once it has made the link.
    bool start(const QString& link, int file_type, const QString& save_dir);
    void act(const QString& line);
    // Waits (running the event loop) for a report line starting with prefix.
    bool wait_for(const QString& prefix, int timeout_ms = 20000);
    QStringList seen;

private:
    QString next_line(int timeout_ms);
    QProcess process_;
};

}  // namespace tolvane::test
