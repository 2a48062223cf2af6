// Mazatrol program files: the checksum, the Camware record conversions, the
// control-type table, the description shown for a file and the checks that
// refuse a damaged file before any of it is sent.

#include "mazatrol/control_types.h"
#include "mazatrol/mazatrol_file.h"
#include "support_mazatrol.h"

#include <QTest>

using namespace tolvane;
using namespace tolvane::mazatrol;
using namespace tolvane::test;

namespace {

// Each line of a description's text ends in CR LF, so the expected texts below are built from
// this.
const QString kCrLf = QStringLiteral("\r\n");
// The separator line in a description: one comes before the control line and one before each
// program.
const QString kDashes = QStringLiteral("---------------");

// A block whose characters 2 to 5 are `code` and whose work number field of
// the given type holds `wkno`.
QByteArray first_block(const QByteArray& code, int wkno_pos, const QByteArray& wkno)
{
    // All 128 data characters start as '0', so any field the test does not set reads as zero.
    QByteArray data(128, '0');
    // Data index 0 is wire character 2, because the STX that wire_block adds comes first.
    data.replace(0, code.size(), code);
    // wkno_pos counts from 1 within the data, so it is shifted down by one to index the array.
    data.replace(wkno_pos - 1, wkno.size(), wkno);
    return wire_block(data);
}

}  // namespace

// A Qt Test case: each private slot is one test, and a slot ending in _data feeds its rows to the
// slot of the same name without that suffix.
class MazatrolFileTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each sum is the low byte of the byte sum, written as two upper-case hex digits.
    void checksum_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("sum");
        // 'A' + 'B' + 'C' = 65 + 66 + 67 = 198 = 0xC6.
        QTest::newRow("ABC") << QByteArray("ABC") << QByteArray("C6");
        QTest::newRow("empty") << QByteArray() << QByteArray("00");
        // 3 × 0xFF = 0x2FD, of which only the low byte FD is kept.
        QTest::newRow("low byte only") << QByteArray(3, char(0xFF)) << QByteArray("FD");
        QTest::newRow("one digit is padded") << QByteArray("\x05", 1) << QByteArray("05");
    }
    void checksum()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, sum);
        QCOMPARE(block_checksum(data), sum);
    }

    // A Camware record is turned into a wire block by dropping its NULs and wrapping what is left,
    // with a freshly computed checksum.
    void camware_records_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("block");
        QTest::newRow("plain") << QByteArray("ABC") << wire_block("ABC");
        QTest::newRow("NULs vanish, checksum too") << QByteArray("A\0B\0C", 5) << wire_block("ABC");
        // The tape mark padded with NULs to 128 bytes gives no block, so a reader skips such
        // records.
        QTest::newRow("tape mark record gives nothing") << (tape_mark() + QByteArray(119, '\0')) << QByteArray();
        QTest::newRow("empty record") << QByteArray(128, '\0') << QByteArray();
        // Only the leading tape mark is removed; a second one in the same record stays as data.
        QTest::newRow("only the first tape mark goes") << QByteArray("TAPE_MARKXTAPE_MARK")
                                                       << wire_block("XTAPE_MARK");
    }
    void camware_records()
    {
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, block);
        QCOMPARE(block_from_camware_record(record), block);
    }

    // A full wire block is 133 bytes: STX, 128 data characters, ETX, two checksum digits and EOT.
    // Its record is the 128 data characters alone.
    void block_to_record()
    {
        const QByteArray plain = full_block("10001");
        QCOMPARE(camware_record_from_block(plain), plain.mid(1, 128));
        // A short block fills its record with NULs, which reading drops.
        const QByteArray shorter = camware_record_from_block(wire_block("ABC"));
        // "ABC" plus 125 NULs makes the 128-byte record.
        QCOMPARE(shorter, QByteArray("ABC") + QByteArray(125, '\0'));
        QCOMPARE(block_from_camware_record(shorter), wire_block("ABC"));
        // After "32000" and "12000" a tape-mark record follows.
        for (const QByteArray code : {QByteArray("32000"), QByteArray("12000")}) {
            const QByteArray record = camware_record_from_block(full_block(code + "XYZ"));
            QCOMPARE(record.size(), 256);
            QCOMPARE(record.mid(128), tape_mark() + QByteArray(119, '\0'));
            // Reading that second record back gives no block, so converting to records and back
            // keeps the same block list.
            QCOMPARE(block_from_camware_record(record.mid(128)), QByteArray());
        }
    }

    // The table index comes from data characters 1 to 4, and -1 means there is no table entry.
    // File type 2 is a Mazatrol machine and 3 a T1 machine. A T1 file is recognised by its "p08"
    // prefix and has no table index.
    void control_types_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("file_type");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("M32") << full_block("3121") << 2 << 0 << "M32";
        // Code 0000 maps to entry 2 whatever the file type.
        QTest::newRow("0000 is always M1U") << full_block("0000") << 2 << 2 << "M1U";
        QTest::newRow("MRO") << full_block("3180") << 2 << 12 << "MRO";
        QTest::newRow("unknown code") << full_block("9999") << 2 << -1 << "Unknown";
        QTest::newRow("T1 file on a T1 machine") << QByteArray("p08" + full_block("1100")) << 3 << -1 << "T1";
        QTest::newRow("T1 file on a Mazatrol machine") << QByteArray("p08" + full_block("1100")) << 2 << -1
                                                       << "T1. Wrong Machine Type";
        QTest::newRow("M32 file on a T1 machine") << full_block("3121") << 3 << 0 << "M32. Wrong Machine Type";
        // A block too short to hold the four-character code is treated as unknown.
        QTest::newRow("short block") << QByteArray("\x02" "31") << 2 << -1 << "Unknown";
    }
    void control_types()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, file_type);
        QFETCH(int, index);
        QFETCH(QString, name);
        QCOMPARE(control_type_index(block), index);
        QCOMPARE(control_type_name(block, file_type), name);
        // is_wrong_machine_type must agree with whether the name carries the "Wrong" suffix.
        QCOMPARE(is_wrong_machine_type(name), name.contains("Wrong"));
    }

    // The work number field is hex digits at the table's wkno_pos. On most types the two bytes are
    // swapped, so "3412" on M1U (entry 2) reads as 0x1234 = 4660, while M32 (entry 0) keeps 0x3412
    // = 13330.
    void fields_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("wkno");
        QTest::addColumn<QString>("shown");
        // Stored low byte first except on M32, M+, T32, T+, TFU and MFU.
        QTest::newRow("M1U swaps") << 2 << QByteArray("3412") << "4660";
        QTest::newRow("M32 keeps") << 0 << QByteArray("3412") << "13330";
        // Hex here is upper-case only, so a lower-case digit makes the whole field read as 0.
        QTest::newRow("lower-case hex is not hex") << 0 << QByteArray("3a12") << "0";
        // Entry 6 (TFU) has a seven-digit field: 0x00000FF = 255.
        QTest::newRow("TFU seven digits") << 6 << QByteArray("00000FF") << "255";
    }
    void fields()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, wkno);
        QFETCH(QString, shown);
        // The table entry gives both the code written into the block and the position of its work
        // number field.
        const ControlType& e = tolvane::mazatrol::control_types()[size_t(type)];
        QCOMPARE(work_number_text(first_block(e.Code_String, e.wkno_pos, wkno), type), shown);
    }

    void titles()
    {
        const QByteArray m32 = program_block("01", "0002", "0010", "  FLANGE  ");
        // The title is decoded from its hex form and trimmed of the surrounding spaces.
        QCOMPARE(title_text(m32, 0, "old"), QString("FLANGE"));
        // M2 has no title field: the previous one stays.
        QCOMPARE(title_text(m32, 3, "old"), QString("old"));
        // TFU: a counted text at 29 whose length is the hex at 27.
        QByteArray data(128, '0');
        // Index 26 is position 27 counted from 1: the length "05" means five characters.
        data.replace(26, 2, "05");
        // Index 28 is position 29, where the five title characters start.
        data.replace(28, 5, "SHAFT");
        QCOMPARE(title_text(wire_block(data), 6, "old"), QString("SHAFT"));
    }

    void description_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("camware");
        QTest::addColumn<int>("file_type");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("info");
        // describe_program_file leaves control_type empty when the file is refused before its
        // control is read; value_or maps that case to -2.
        QTest::addColumn<int>("control_type");  // -2: not examined

        // Both programs are on an M32. "0010" is kept in order as 0x10 = 16, "3412" as 13330, and
        // the block counts "0002" and "0001" give 2 and 1. Kind "01" is shown as (M) and "02" as
        // (E).
        const QList<QByteArray> two = {header_block("3121"), program_block("01", "0002", "0010", "FLANGE"),
                                       data_block(1), data_block(2),
                                       program_block("02", "0001", "3412", "SHAFT"), data_block(3)};
        const QString programs = kDashes + kCrLf + "Control: M32" + kCrLf + kDashes + kCrLf + "Work No: 16 (M)" + kCrLf
                                 + "Blocks: 2" + kCrLf + "Description: FLANGE" + kCrLf + kDashes + kCrLf
                                 + "Work No: 13330 (E)" + kCrLf + "Blocks: 1" + kCrLf + "Description: SHAFT";
        QTest::newRow("CNCLINK, two programs") << cnclink_file(two) << false << 2 << true
                                               << "CNCLINK file" + kCrLf + programs << 0;
        // Same text as CNCLINK apart from the first line, so both layouts yield the same blocks.
        QTest::newRow("Camware, two programs") << camware_file(two) << true << 2 << true
                                               << "Camware File" + kCrLf + programs << 0;
        // A parameter block (3003) straight after the header ends the description with
        // "Parameters"; the program block after it is not listed.
        QTest::newRow("parameters right after the header")
            << cnclink_file({header_block("3121"), full_block("3003"), program_block("01", "0001", "0001", "X")})
            << false << 2 << true
            << "CNCLINK file" + kCrLf + kDashes + kCrLf + "Control: M32" + kCrLf + "Parameters" << 0;
        // An M2 file has no header block: its first block is the program block itself.
        QByteArray m2(128, '0');
        m2.replace(0, 4, "1100");
        // The block count "0300", low byte first, is 0x0003 = 3.
        m2.replace(6, 4, "0300");  // blocks, low byte first: 3
        // The work number "3412", swapped, is 0x1234 = 4660. M2 has no kind code and no title, so
        // the description line is left empty.
        m2.replace(14, 4, "3412");
        QTest::newRow("M2 describes its one program")
            << cnclink_file({wire_block(m2), data_block(1)}) << false << 2 << true
            << "CNCLINK file" + kCrLf + kDashes + kCrLf + "Control: M2" + kCrLf + kDashes + kCrLf + "Work No: 4660"
                   + kCrLf + "Blocks: 3" + kCrLf + "Description: "
            << 3;
        // An unknown control still counts as ok, but nothing after the Control line is described.
        QTest::newRow("unknown control stops after its line")
            << cnclink_file({header_block("9999"), program_block("01", "0001", "0001", "X")}) << false << 2 << true
            << "CNCLINK file" + kCrLf + kDashes + kCrLf + "Control: Unknown" << -1;
        QTest::newRow("T1 file on a Mazatrol machine")
            << cnclink_t1_file({full_block("1100"), data_block(1)}) << false << 2 << true
            << "CNCLINK file" + kCrLf + kDashes + kCrLf + "Control: T1. Wrong Machine Type" << -1;
        // Bytes that are not wire blocks are refused, and no control type is set.
        QTest::newRow("not CNCLINK") << QByteArray("%\r\nO1000\r\n") << false << 2 << false << "Not a CNCLINK file"
                                     << -2;
        // A valid CNCLINK file read as Camware is refused.
        QTest::newRow("not Camware") << cnclink_file(two) << true << 2 << false << "Not a Camware file" << -2;
        QTest::newRow("empty") << QByteArray() << false << 2 << false << QString() << -2;
        // The header block is 133 bytes and is read first, which sets control type 0. The 5 bytes
        // after it make a last record that is not whole.
        QTest::newRow("truncated record")
            << cnclink_file({header_block("3121")}).append(QByteArray("\x02" "1100", 5)) << false << 2 << false
            << "Truncated Mazatrol file: the last record holds 5 of 133 bytes" << 0;
    }
    void description()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, camware);
        QFETCH(int, file_type);
        QFETCH(bool, ok);
        QFETCH(QString, info);
        QFETCH(int, control_type);
        const FileDescription d = describe_program_file(bytes, camware ? Layout::Camware : Layout::Cnclink, file_type);
        QCOMPARE(d.ok, ok);
        QCOMPARE(d.info, info);
        // Rows that are not examined expect -2, which value_or supplies when control_type is
        // absent.
        QCOMPARE(d.control_type.value_or(-2), control_type);
    }

    // fault is the start of the expected message; empty means the file passes and may be sent.
    void file_checks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("camware");
        QTest::addColumn<QString>("fault");  // empty: the file can be sent
        // Eight blocks: the header, then two programs of one program block and two data blocks
        // each, then the parameter block.
        const QList<QByteArray> list = m32_program_list(2, 2);
        const QByteArray good = cnclink_file(list);
        QTest::newRow("CNCLINK") << good << false << "";
        QTest::newRow("T1 with closing record") << cnclink_t1_file(list) << false << "";
        QTest::newRow("Camware") << camware_file(list) << true << "";
        QTest::newRow("Camware with tape marks") << camware_file({full_block("32000A"), data_block(1)}) << true << "";
        QTest::newRow("empty") << QByteArray() << false << "The file is empty";
        QTest::newRow("text file") << QByteArray("O1000\r\n") << false << "Not a CNCLINK file";
        // Taking 40 bytes off the end removes the last block's EOT. That block starts at 133 × 7 =
        // 931.
        QTest::newRow("last block cut off") << good.left(good.size() - 40) << false
                                            << QString("Truncated CNCLINK file: the block at byte %1 has no EOT")
                                                   .arg(133 * (list.size() - 1));
        QByteArray bad_sum = good;
        // Block 2 starts at byte 133, so its offset 130 is the first checksum digit (STX 0, data 1
        // to 128, ETX 129). Swapping between '0' and '1' always changes that digit.
        bad_sum[133 + 130] = bad_sum[133 + 130] == '0' ? '1' : '0';
        QTest::newRow("wrong checksum") << bad_sum << false
                                        << "Malformed CNCLINK file: block 2 (at byte 133) has checksum";
        QByteArray no_etx = good;
        // Offset 129 of block 2 is its ETX; overwriting it leaves the block without an ETX.
        no_etx[133 + 129] = 'X';
        QTest::newRow("no ETX") << no_etx << false
                                << "Malformed CNCLINK file: block 2 (at byte 133) has no ETX before its checksum";
        const QByteArray cam = camware_file(list);
        // The last 128-byte record loses 28 bytes, leaving 100.
        QTest::newRow("Camware record cut off") << cam.left(cam.size() - 28) << true
                                                << "Truncated Camware file: the last record holds 100 of 128 bytes";
        // An empty block list gives only the 378-byte Camware header, which is refused for holding
        // no blocks.
        QTest::newRow("Camware header only") << camware_file({}) << true << "The file holds no blocks";
        QTest::newRow("Camware header cut off") << camware_file({}).left(300) << true
                                                << "Truncated Camware file: the header holds 300 of 378 bytes";
        QTest::newRow("CNCLINK read as Camware") << good << true << "Not a Camware file";
    }
    void file_checks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, camware);
        QFETCH(QString, fault);
        const QString got = check_program_file(bytes, camware ? Layout::Camware : Layout::Cnclink);
        // Only the expected opening of the message is compared; the whole message is printed if it
        // differs.
        if (fault.isEmpty())
            QCOMPARE(got, QString());
        else
            QVERIFY2(got.startsWith(fault), qPrintable(got));
    }

    void block_source()
    {
        // The first block starts with 32000, so its Camware form carries an extra tape-mark
        // record.
        const QList<QByteArray> list = {full_block("32000A"), data_block(1), data_block(2)};
        // Camware: tape-mark records give no block.
        BlockSource camware(camware_file(list), Layout::Camware);
        QByteArray block;
        for (const QByteArray& expected : list) {
            // The tape-mark record yields no block, so next() still delivers exactly the three
            // listed blocks.
            QVERIFY(camware.next(&block));
            QCOMPARE(block, expected);
        }
        // next() returns false once the source is used up.
        QVERIFY(!camware.next(&block));
        // CNCLINK: up to each EOT; the T1 closing record is found by its prefix.
        BlockSource t1(cnclink_t1_file(list), Layout::Cnclink);
        QVERIFY(t1.next(&block));
        // In the CNCLINK layout each block runs up to its EOT, including the "p08" in front of it.
        QCOMPARE(block, "p08" + list[0]);
        // skip_to_prefix passes over the remaining blocks until it reaches one that starts with
        // the prefix.
        QVERIFY(t1.skip_to_prefix("p8A10", &block));
        QVERIFY(block.startsWith("p8A10"));
        // A second search finds nothing: it returns false and leaves the block empty.
        QVERIFY(!t1.skip_to_prefix("p8A10", &block));
        QCOMPARE(block, QByteArray());
        // A text without EOT at the end is delivered, but reported as the end.
        BlockSource cut(QByteArray("\x02" "AB\x04\x02" "CD", 7), Layout::Cnclink);
        QVERIFY(cut.next(&block));
        QVERIFY(!cut.next(&block));
        // The false return still carries the trailing bytes in block.
        QCOMPARE(block, QByteArray("\x02" "CD"));
    }

    // check_wire_block returns an empty text for a whole block and a fault text otherwise; t1
    // requires the "p08" prefix.
    void wire_blocks_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("t1");
        QTest::addColumn<bool>("whole");
        QTest::newRow("whole") << full_block("1100") << false << true;
        // Lower-case checksum digits are accepted, although hex in the data fields is upper-case
        // only.
        QTest::newRow("lower-case checksum digits") << QByteArray(wire_block("ABC").replace("C6", "c6")) << false
                                                    << true;
        QTest::newRow("T1 needs p08") << full_block("1100") << true << false;
        QTest::newRow("T1 with p08") << QByteArray("p08" + full_block("1100")) << true << true;
        QTest::newRow("no STX") << full_block("1100").mid(1) << false << false;
        // STX, ETX and EOT with no room for the two checksum digits is too short.
        QTest::newRow("too short") << QByteArray("\x02\x03\x04", 3) << false << false;
        // An ETX inside the data ends the data early, so the block is not whole.
        QTest::newRow("ETX in the data") << wire_block("A\x03" "B") << false << false;
    }
    void wire_blocks()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, t1);
        QFETCH(bool, whole);
        QCOMPARE(check_wire_block(block, t1).isEmpty(), whole);
    }

    void t1_closing()
    {
        const QByteArray last = "p08" + wire_block("1ABC");
        // The closing record is "p8A10", STX, a NUL in place of the first data character, the rest
        // of the data, ETX, the checksum of the unchanged data "1ABC", and EOT. The first 11 bytes
        // are 5 + 1 + 1 + 3 + 1.
        QCOMPARE(t1_closing_record(last), QByteArray("p8A10\x02\0ABC\x03", 11) + block_checksum("1ABC") + '\x04');
    }
};

// Builds a main() without a GUI application that runs every test slot in turn.
QTEST_GUILESS_MAIN(MazatrolFileTest)
#include "test_mazatrol_file.moc"
