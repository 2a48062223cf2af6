/*
 * Builds Mazatrol test data and drives cncsim as a Mazak control. Each block is framed as STX, the
 * data, ETX, a two-digit hex checksum of the data and EOT. m32_program_list builds a header, then
 * for each program a title block and its data blocks, then a parameter block. The file helpers lay
 * that list out as cnclink, cnclink T1 or camware files. MazakSim starts the simulator, sends it
 * commands and reads its stdout line by line, keeping every line read in seen.
 */
#include "support_mazatrol.h"

#include <QDeadlineTimer>
#include <QTest>

namespace tolvane::test {

namespace {

QByteArray checksum(const QByteArray& data)
{
    int sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    // Only the low byte of the sum counts, as two upper-case hex digits: "AB" sums to 131, giving
    // "83", and a sum of 10 gives "0A".
    return QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0');
}

QByteArray tape_mark_record()
{
    // 9 + 119 bytes make a 128-byte record, the size of one block's data.
    return QByteArray("TAPE_MARK") + QByteArray(119, '\0');
}

}  // namespace

QByteArray wire_block(const QByteArray& data)
{
    return '\x02' + data + '\x03' + checksum(data) + '\x04';
}

QByteArray full_block(const QByteArray& data)
{
    // Pads with '0' to exactly 128 characters and cuts anything longer, so every full block
    // carries 128 data characters.
    return wire_block(data.leftJustified(128, '0', true));
}

QByteArray header_block(const QByteArray& code)
{
    return full_block(code + "0000");
}

QByteArray program_block(const QByteArray& kind, const QByteArray& blocks_hex, const QByteArray& wkno_hex,
                         const QByteArray& title)
{
    // Positions count from the STX (0); data index = position - 1.
    QByteArray data(128, '0');
    data.replace(0, 4, "1100");
    data.replace(4, 2, kind);
    data.replace(6, 4, blocks_hex);
    data.replace(14, 4, wkno_hex);
    data.replace(22, title.size() * 2, title.toHex().toUpper());
    return wire_block(data);
}

QByteArray data_block(int serial)
{
    // Serial 7 gives "100000007ABCDEF" followed by 113 '0's.
    return full_block("100" + QByteArray::number(serial).rightJustified(6, '0') + "ABCDEF");
}

QByteArray cnclink_file(const QList<QByteArray>& blocks)
{
    QByteArray file;
    for (const QByteArray& b : blocks)
        file += b;
    return file;
}

QByteArray cnclink_t1_file(const QList<QByteArray>& blocks)
{
    QByteArray file;
    for (const QByteArray& b : blocks)
        file += "p08" + b;
    if (!blocks.isEmpty()) {
        // "p8A10", STX, NUL, then the last block from its second data character on.
        const QByteArray last = "p08" + blocks.back();
        file += QByteArray("p8A10\x02", 6) + '\0' + last.mid(last.indexOf('\x02') + 2);
    }
    return file;
}

QByteArray camware_file(const QList<QByteArray>& blocks)
{
    QByteArray file = QByteArray(250, '\0') + tape_mark_record();
    for (const QByteArray& b : blocks) {
        // Drops the STX and keeps the 128 data characters of a full block, so records carry no
        // framing or checksum.
        const QByteArray record = b.mid(1, 128);
        file += record;
        if (record.startsWith("32000") || record.startsWith("12000"))
            file += tape_mark_record();
    }
    return file;
}

QList<QByteArray> m32_program_list(int programs, int blocks_each)
{
    QList<QByteArray> blocks{header_block("3121")};
    int serial = 0;
    for (int p = 0; p < programs; ++p) {
        // Kinds alternate 01 and 02. The block count and the work number 1000 + p go as four hex
        // digits, so program 0 gets "03E8".
        blocks.append(program_block(p % 2 ? "02" : "01", QByteArray::number(blocks_each, 16).toUpper().rightJustified(4, '0'),
                                    QByteArray::number(1000 + p, 16).toUpper().rightJustified(4, '0'),
                                    "PART " + QByteArray::number(p + 1)));
        // Serials run on across programs, so the list holds 2 + programs × (1 + blocks_each)
        // blocks: (1, 2) gives 5.
        for (int b = 0; b < blocks_each; ++b)
            blocks.append(data_block(++serial));
    }
    blocks.append(full_block("3003"));  // the parameter section
    return blocks;
}

MazakSim::~MazakSim()
{
    process_.terminate();
    // Falls back to kill when the process has not ended 3 s after terminate.
    if (!process_.waitForFinished(3000))
        process_.kill();
    process_.waitForFinished(3000);
}

bool MazakSim::start(const QString& link, int file_type, const QString& save_dir)
{
    // Only stdout is read for lines; stderr goes straight to the test's own output.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(CNCSIM_EXE, {"--link", link, "--expect", "--settle", "0.1", "--mazak", "--type",
                                QString::number(file_type), "--control", "M32", "--save-dir", save_dir,
                                "--timeout", "3", "--end-quiet", "0.8", "--drop", "0.5"});
    // The simulator's first line is its device path; no line within 5 s fails the start.
    return process_.waitForStarted() && !next_line(5000).isEmpty();  // the device path
}

void MazakSim::act(const QString& line)
{
    process_.write((line + '\n').toUtf8());
    process_.waitForBytesWritten(5000);  // the caller may block without an event loop
}

bool MazakSim::wait_for(const QString& prefix, int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        // Lines before the match are consumed and are kept only in seen.
        const QString line = next_line(int(deadline.remainingTime()));
        if (line.startsWith(prefix))
            return true;
    }
    qWarning() << "cncsim never said" << prefix << "; it said" << seen;
    return false;
}

QString MazakSim::next_line(int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms);
    // qWait keeps events running, so the process's output is read in while polling.
    while (!process_.canReadLine() && !deadline.hasExpired())
        QTest::qWait(5);
    // Returns empty on timeout; a blank line, once trimmed, is also empty.
    if (!process_.canReadLine())
        return {};
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    seen.append(line);
    return line;
}

}  // namespace tolvane::test
