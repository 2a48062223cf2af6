/*
 * Tests the tape text conversions twice: as free functions in the tape namespace that are given
 * their tables and settings, and as machine-level wrappers that read the same settings from
 * machine 0's record, and both must give equal results. Each test starts from a fresh machine
 * table holding machine 0 with a RecordingPort, so the writers can be checked byte by byte against
 * what the port received. Translation tables are loaded from text, from files on disk and from a
 * profile section. These tests also check which entries survive a later bad line. Data rows keep
 * each conversion rule in one table with its expected output.
 */
#include "comm/control_strings.h"
#include "port/serial_port.h"
#include "core/translation_file.h"
#include "core/app_state.h"
#include "core/configuration.h"
#include "core/machine_table.h"
#include "core/profile_file.h"
#include "headless/headless_app_view.h"

#include <QtTest>

#include <memory>

using namespace tolvane;

namespace {

using Bytes = QList<int>;

// Each byte goes through unsigned char so that values from 128 up come out as 128..255 rather than
// negative, matching the Bytes lists in the data rows.
Bytes bytes_of(const QByteArray& b)
{
    Bytes out;
    for (char c : b)
        out.append(static_cast<unsigned char>(c));
    return out;
}

// A port that keeps what is written to it, as one entry per write.
class RecordingPort : public SerialPort {
public:
    // Holds one entry per write call, so a test can tell one write of nine bytes from nine writes
    // of one byte.
    QList<QByteArray> writes;
    // When set, write returns false and records nothing, so tests can see how the writers report a
    // failing port.
    bool fail_writes = false;

    SerialSettings settings() const override { return {}; }
    void set_settings(const SerialSettings&) override {}
    void set_events(SerialPortEvents) override {}
    void set_high_priority(bool) override {}
    bool open() override { return true; }
    void close() override {}
    bool is_open() const override { return true; }
    QString last_error() const override { return {}; }
    bool set_dtr(bool) override { return true; }
    bool set_rts(bool) override { return true; }
    bool cts() const override { return true; }
    void watch_cts(bool) override {}
    bool act_as_xon_received() override { return true; }
    bool act_as_xoff_received() override { return true; }
    bool purge_input() override { return true; }
    bool purge_output() override { return true; }
    QByteArray read_all() override { return {}; }
    bool write(const QByteArray& bytes) override
    {
        if (fail_writes)
            return false;
        writes.append(bytes);
        return true;
    }
    int output_queue() const override { return 0; }
    bool wait_output_at_most(int, const std::function<bool()>&) override { return true; }
    void wake_waiters() override {}
    SerialDeviceInfo device_info() const override { return {}; }
};

}  // namespace

class TestControlStrings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void decodes_control_strings_data();
    void decodes_control_strings();
    void rejects_malformed_control_strings_data();
    void rejects_malformed_control_strings();

    void converts_to_punch_format_data();
    void converts_to_punch_format();
    void converts_single_characters_data();
    void converts_single_characters();

    void end_of_block_strings_data();
    void end_of_block_strings();

    void strips_characters_data();
    void strips_characters();

    void reads_translation_text_data();
    void reads_translation_text();
    void translation_file_on_disk();

    void machine_writers_convert_once();
    void machine_writers_report_a_missing_or_failing_port();
    void machine_lookups_use_the_record();

    void settings_load_decodes_strip_chars_and_tables();
    void settings_load_reports_errors_and_goes_on();

private:
    // Does not own the port; machine(0).port holds it, so this pointer is only usable until that
    // port is reset or the table is destroyed.
    RecordingPort* port_ = nullptr;
    // Created only by tests that need to read shown messages; app().view points into it while it
    // lives.
    std::unique_ptr<HeadlessAppView> view_;
    // Scratch folder for translation and profile files; it lives as long as the test object, so it
    // is shared by every test in the run.
    QTemporaryDir dir_;
};

void TestControlStrings::init()
{
    // Clearing the table first gives each test a machine 0 with zeroed tables, whatever the
    // previous test changed.
    destroy_machine_table();
    create_machine(0);
    // The machine owns the port through the shared pointer, and port_ keeps a plain pointer for
    // inspecting writes.
    auto port = std::make_shared<RecordingPort>();
    port_ = port.get();
    machine(0).port = port;
}

void TestControlStrings::cleanup()
{
    // The global view pointer is cleared before the view is destroyed, so it never points at a
    // deleted view.
    app().view = nullptr;
    view_.reset();
    // Destroying the table also frees the RecordingPort, which is why port_ is cleared with it.
    destroy_machine_table();
    port_ = nullptr;
}

void TestControlStrings::decodes_control_strings_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("decoded");

    QTest::newRow("CR LF") << "<13><10>" << "\r\n";
    QTest::newRow("letter and code") << "A<65>" << "AA";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("percent LF") << "%<10>" << "%\n";
    QTest::newRow("DC2") << "<18>" << "\x12";
    QTest::newRow("no codes") << "G01 X" << "G01 X";
    // A '>' with no open '<' is kept as an ordinary character, because only '<' starts a code.
    QTest::newRow("stray close is ordinary") << "A>B" << "A>B";
    QTest::newRow("close after a code") << "<65>>" << "A>";
    QTest::newRow("NUL") << "<0>" << QString(QChar(0));
    QTest::newRow("leading zeros") << "<0065>" << "A";
    QTest::newRow("plus sign") << "<+65>" << "A";
    // Codes are not limited to a byte: 300 becomes the single UTF-16 unit 300.
    QTest::newRow("above 255 kept") << "<300>" << QString(QChar(300));
    // Values wrap modulo 65536: 65601 - 65536 = 65, which is 'A'.
    QTest::newRow("modulo 65536") << "<65601>" << "A";
    // A negative value wraps the same way, so -1 gives 65535, that is 0xFFFF.
    QTest::newRow("negative wraps") << "<-1>" << QString(QChar(0xFFFF));
    // Forty leading zeros still parse, so a long run of digits alone does not overflow the value.
    QTest::newRow("many digits") << "<" + QString(40, '0') + "66>" << "B";
}

void TestControlStrings::decodes_control_strings()
{
    QFETCH(QString, control);
    QFETCH(QString, decoded);
    // The free function and the machine-level one must agree, and the bool flag does not change
    // the result for any of these rows.
    QCOMPARE(tape::translate_control_string(control), decoded);
    QCOMPARE(translate_control_string(0, control, true), decoded);
    QCOMPARE(translate_control_string(0, control, false), decoded);
}

void TestControlStrings::rejects_malformed_control_strings_data()
{
    QTest::addColumn<QString>("control");

    // Every row here must throw ConversionError, and the error message must quote the whole
    // control string.
    QTest::newRow("no closing") << "<13";
    QTest::newRow("open at the end") << "A<";
    QTest::newRow("empty code") << "<>";
    // A '<' inside an open code is an error, unlike a stray '>' outside one.
    QTest::newRow("second open before close") << "<1<3>";
    QTest::newRow("letter") << "<x>";
    QTest::newRow("blank") << "< 13>";
    QTest::newRow("hexadecimal") << "<$41>";
    QTest::newRow("fraction") << "<1.5>";
    QTest::newRow("sign alone") << "<->";
    // Good codes earlier in the string do not save it: one bad code rejects the whole string.
    QTest::newRow("good code before a bad one") << "<13><1";
}

void TestControlStrings::rejects_malformed_control_strings()
{
    QFETCH(QString, control);
    try {
        tape::translate_control_string(control);
        QFAIL("no conversion error");
    } catch (const ConversionError& e) {
        QVERIFY(e.message().contains(control));
    }
    // The machine-level version is checked to throw only with the flag set to true.
    QVERIFY_THROWS_EXCEPTION(ConversionError, translate_control_string(0, control, true));
}

void TestControlStrings::converts_to_punch_format_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Bytes>("bytes");

    // Below 128, ISO sets the top bit on characters that have an odd number of one bits, giving
    // even parity: '1' is 49 with three ones, so it becomes 49 + 128 = 177, while 'N' (78, four
    // ones) and LF (10, two ones) stay as they are.
    QTest::newRow("ISO line with CR LF")
        << int(PunchIso) << "N10G1X5\r\n" << Bytes{78, 177, 48, 71, 177, 216, 53, 141, 10};
    QTest::newRow("ISO percent") << int(PunchIso) << "%" << Bytes{165};
    QTest::newRow("ISO DC3") << int(PunchIso) << "\x13" << Bytes{147};
    QTest::newRow("ISO NUL and DEL") << int(PunchIso) << QString(QChar(0)) + QChar(127) << Bytes{0, 255};
    // Characters from 128 up pass through without parity.
    QTest::newRow("ISO leaves 128 and up") << int(PunchIso) << QString(QChar(0xC8)) << Bytes{0xC8};
    // A character with no byte, such as U+20AC, becomes '?' in both the ISO and ASCII formats.
    QTest::newRow("ISO without a byte") << int(PunchIso) << QString(QChar(0x20AC)) << Bytes{'?'};
    QTest::newRow("ASCII unchanged") << int(PunchAscii) << "X%\r" << Bytes{'X', '%', 13};
    QTest::newRow("ASCII Latin-1") << int(PunchAscii) << QString(QChar(0xE9)) << Bytes{0xE9};
    QTest::newRow("ASCII without a byte") << int(PunchAscii) << QString(QChar(0x20AC)) << Bytes{'?'};
    // The Other format maps each character through the table: '0' is set to 1, and 'A' is unset,
    // so it gives 0.
    QTest::newRow("Other by table") << int(PunchOther) << "0A" << Bytes{1, 0};
    // Only the low 8 bits index the table: 0x130 has the low byte 0x30, which is '0', so the
    // result is 1.
    QTest::newRow("Other by low 8 bits") << int(PunchOther) << QString(QChar(0x130)) << Bytes{1};
    // Format 0 matches none of the three formats and leaves the text unchanged.
    QTest::newRow("unknown format unchanged") << 0 << "X" << Bytes{'X'};
    QTest::newRow("empty") << int(PunchIso) << "" << Bytes{};
}

void TestControlStrings::converts_to_punch_format()
{
    QFETCH(int, format);
    QFETCH(QString, text);
    QFETCH(Bytes, bytes);
    TransArray table{};
    table['0'] = 1;  // a file holding the single line 48,1
    QCOMPARE(bytes_of(tape::convert_to_punch_format(text, format, table)), bytes);

    // The machine version reads its table from the record, so the same table is stored there
    // before the second check.
    machine_record(0).trans_chars_out = table;
    QCOMPARE(bytes_of(convert_to_punch_format(0, text, format)), bytes);
}

void TestControlStrings::converts_single_characters_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("character");
    QTest::addColumn<int>("byte");

    QTest::newRow("ISO G stays") << int(PunchIso) << int('G') << 71;
    QTest::newRow("ISO X gets parity") << int(PunchIso) << int('X') << 216;
    QTest::newRow("ISO LF stays") << int(PunchIso) << 10 << 10;
    // Unlike convert_to_punch_format, convert_char keeps the low 8 bits of a wide character
    // instead of giving '?': 0x20AC gives 0xAC, which has four one bits, so no parity is added.
    QTest::newRow("ISO wide low 8 bits") << int(PunchIso) << 0x20AC << 0xAC;
    QTest::newRow("ASCII wide low 8 bits") << int(PunchAscii) << 0x141 << 0x41;
    QTest::newRow("Other table") << int(PunchOther) << int('A') << 193;
    // An unset table entry gives 0, not the character itself.
    QTest::newRow("Other unset entry") << int(PunchOther) << int('B') << 0;
}

void TestControlStrings::converts_single_characters()
{
    QFETCH(int, format);
    QFETCH(int, character);
    QFETCH(int, byte);
    TransArray table{};
    table['A'] = 193;
    QCOMPARE(int(tape::convert_char(char16_t(character), format, table)), byte);
}

void TestControlStrings::end_of_block_strings_data()
{
    QTest::addColumn<int>("eob");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");

    // ASCII and ISO share the same end-of-block strings, so both formats get identical rows.
    for (int format : {int(PunchAscii), int(PunchIso)}) {
        const char* name = format == PunchAscii ? "ASCII" : "ISO";
        QTest::addRow("%s 0", name) << 0 << format << "\r\n";
        QTest::addRow("%s 1", name) << 1 << format << "\n\r\r";
        QTest::addRow("%s 2", name) << 2 << format << "\n";
        QTest::addRow("%s 3", name) << 3 << format << "\r";
        QTest::addRow("%s 4", name) << 4 << format << "";
        // Types outside 0..3 give an empty end of block; the rows for -1 and 4 check both ends of
        // that range.
        QTest::addRow("%s -1", name) << -1 << format << "";
    }
    // The Other format ignores types 0 to 3 and ends a block with a single LF; only type 4 empties
    // it.
    for (int eob = 0; eob <= 3; ++eob)
        QTest::addRow("Other %d", eob) << eob << int(PunchOther) << "\n";
    QTest::newRow("Other 4") << 4 << int(PunchOther) << "";
    QTest::newRow("unknown format") << 0 << 0 << "";
    // Formats outside the known three give no end of block, even for type 0.
    QTest::newRow("format 4") << 0 << 4 << "";
}

void TestControlStrings::end_of_block_strings()
{
    QFETCH(int, eob);
    QFETCH(int, format);
    QFETCH(QString, expected);
    QCOMPARE(tape::end_of_block(eob, format), expected);
    // The machine version reads both the type and the format from the record.
    machine_record(0).EOB_type = eob;
    machine_record(0).punch_format = format;
    QCOMPARE(end_of_block(0), expected);
}

void TestControlStrings::strips_characters_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("strip");
    QTest::addColumn<QString>("expected");

    QTest::newRow("spaces") << "G01 X10" << " " << "G01X10";
    QTest::newRow("empty strip string") << "G01 X10" << "" << "G01 X10";
    // Each character of the strip string is removed wherever it occurs in the line, and the order
    // of the strip characters does not matter.
    QTest::newRow("several characters") << "N10 G01;%" << " ;%" << "N10G01";
    QTest::newRow("every character") << "  " << " " << "";
    QTest::newRow("control characters") << "G1\x12X\x14" << "\x12\x14" << "G1X";
    // Characters above 255 are stripped too, so the strip set is not limited to bytes.
    QTest::newRow("characters above 255") << QString("A") + QChar(0x20AC) + "B" << QString(QChar(0x20AC)) << "AB";
    QTest::newRow("case matters") << "Gg" << "g" << "G";
    QTest::newRow("empty line") << "" << " " << "";
}

void TestControlStrings::strips_characters()
{
    QFETCH(QString, line);
    QFETCH(QString, strip);
    QFETCH(QString, expected);
    QCOMPARE(tape::strip_characters(line, strip), expected);
    // The machine version uses the already decoded strip string stored in the record.
    machine_record(0).translated_strip_chars_string = strip;
    QCOMPARE(strip_characters(0, line), expected);
}

void TestControlStrings::reads_translation_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QPoint>>("mappings");  // (A, B) pairs that are set
    QTest::addColumn<bool>("error");

    using M = QList<QPoint>;
    QTest::newRow("two lines with a comment")
        << "65,193 ; letter A\n10,128\n" << M{{65, 193}, {10, 128}} << false;
    QTest::newRow("single mapping") << "48,1" << M{{48, 1}} << false;
    // Both '$' and a 0x or 0X prefix mark hexadecimal, with the digits in either case.
    QTest::newRow("hexadecimal") << "$41,0xC1\r\n0X42,$c2" << M{{65, 193}, {66, 194}} << false;
    QTest::newRow("blanks around the parts") << "  65 , 193  " << M{{65, 193}} << false;
    QTest::newRow("control characters trimmed") << "\t65,193\x01" << M{{65, 193}} << false;
    QTest::newRow("comments and empty lines") << "; table\n\n   \n;65,1" << M{} << false;
    // A lone CR also ends a line.
    QTest::newRow("lone CR line ends") << "65,193\r66,194" << M{{65, 193}, {66, 194}} << false;
    // A leading byte order mark is ignored.
    QTest::newRow("byte order mark") << QString(QChar(0xFEFF)) + "65,193" << M{{65, 193}} << false;
    QTest::newRow("zero mappings") << "0,0" << M{{0, 0}} << false;
    // Pairs with a side outside 0..255 are skipped without an error, so only 66,194 is stored.
    QTest::newRow("out of range skipped") << "300,1\n65,256\n-1,5\n66,194" << M{{66, 194}} << false;
    // A value too large for an integer is skipped the same way rather than reported.
    QTest::newRow("huge value skipped") << "99999999999999999999,1\n67,195" << M{{67, 195}} << false;
    // The comment starts at ';' and hides the comma, leaving "65" with no comma, which is an
    // error.
    QTest::newRow("comment hides the comma") << "65;,193" << M{} << true;
    // Reading stops at the first bad line: 65,193 stays set, and 66,194 after the bad line is
    // never read.
    QTest::newRow("earlier lines stay") << "65,193\nabc\n66,194" << M{{65, 193}} << true;
    QTest::newRow("B not an integer") << "65,1x" << M{} << true;
    QTest::newRow("second comma") << "65,193,7" << M{} << true;
    QTest::newRow("A empty") << ",5" << M{} << true;
    QTest::newRow("hex prefix without digits") << "0x,5" << M{} << true;
    QTest::newRow("decimal point") << "65.0,193" << M{} << true;
}

void TestControlStrings::reads_translation_text()
{
    QFETCH(QString, text);
    QFETCH(QList<QPoint>, mappings);
    QFETCH(bool, error);

    // Tables start with a marker in every entry so that untouched entries show.
    TransArray out;
    TransArray in;
    out.fill(0xEE);
    in.fill(0xEE);
    bool thrown = false;
    try {
        // The file name only labels the error message here; nothing is read from disk.
        tape::read_translation(text, out, in, "codes.txt");
    } catch (const ConversionError& e) {
        thrown = true;
        QVERIFY(e.message().contains("codes.txt"));
    }
    QCOMPARE(thrown, error);

    TransArray expected_out;
    TransArray expected_in;
    expected_out.fill(0xEE);
    expected_in.fill(0xEE);
    // Each mapping A,B sets both directions: out[A] = B and in[B] = A.
    for (const QPoint& m : mappings) {
        expected_out[m.x()] = std::uint8_t(m.y());
        expected_in[m.y()] = std::uint8_t(m.x());
    }
    // Comparing whole tables also shows that every other entry still holds the 0xEE marker.
    QVERIFY(out == expected_out);
    QVERIFY(in == expected_in);
}

void TestControlStrings::translation_file_on_disk()
{
    MachineSettingsRecord& r = machine_record(0);
    const TransArray zero{};

    // Missing file and empty name: nothing happens.
    load_translation_file(0, dir_.filePath("missing.txt"));
    // An empty file name is ignored without an exception, just like a missing file.
    load_translation_file(0, QString());
    QVERIFY(r.trans_chars_out == zero && r.trans_chars_in == zero);
    // A folder is not a file.
    load_translation_file(0, dir_.path());
    QVERIFY(r.trans_chars_out == zero);

    QFile f(dir_.filePath("codes.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("65,193 ; letter A\r\n10,128\r\n");
    f.close();
    // The CRLF line ends and the trailing comment are handled as in reads_translation_text.
    load_translation_file(0, f.fileName());
    QCOMPARE(int(translate_out(0, 'A')), 193);
    QCOMPARE(int(translate_out(0, 10)), 128);
    QCOMPARE(int(translate_in(0, 193)), int('A'));
    QCOMPARE(int(translate_in(0, 128)), 10);
    // Entries the file does not name stay 0.
    QCOMPARE(int(translate_out(0, 'B')), 0);

    // A second file adds its entries and leaves the others.
    QFile g(dir_.filePath("more.txt"));
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write("66,194\nbad line\n");
    g.close();
    // The bad line throws, yet 66,194 before it is already stored and 'A' from the first file is
    // kept, so a second file adds to the tables rather than replacing them.
    QVERIFY_THROWS_EXCEPTION(ConversionError, load_translation_file(0, g.fileName()));
    QCOMPARE(int(translate_out(0, 'A')), 193);
    QCOMPARE(int(translate_out(0, 'B')), 194);
}

void TestControlStrings::machine_writers_convert_once()
{
    MachineSettingsRecord& r = machine_record(0);
    r.punch_format = PunchIso;

    // Returns 9 for the nine characters, and the whole converted string reaches the port in a
    // single write.
    QCOMPARE(write_string(0, u"N10G1X5\r\n"), 9);
    QCOMPARE(port_->writes.size(), 1);  // one piece
    QCOMPARE(bytes_of(port_->writes.last()), (Bytes{78, 177, 48, 71, 177, 216, 53, 141, 10}));

    // write_byte converts like convert_char, so 'X' gets its parity bit and becomes 216.
    QVERIFY(write_byte(0, QChar('X')));
    QCOMPARE(bytes_of(port_->writes.last()), Bytes{216});
    // A character without a byte keeps its low 8 bits, 0xAC, and does not become '?'.
    QVERIFY(write_byte(0, QChar(0x20AC)));
    QCOMPARE(bytes_of(port_->writes.last()), Bytes{0xAC});

    // XOFF goes through the conversion like any other character.
    QVERIFY(send_xoff(0));
    // XOFF is DC3 (19), which has three one bits and so becomes 147 in ISO.
    QCOMPARE(bytes_of(port_->writes.last()), Bytes{147});
    r.punch_format = PunchAscii;
    QVERIFY(send_xoff(0));
    QCOMPARE(bytes_of(port_->writes.last()), Bytes{19});
    r.punch_format = PunchOther;
    // In the Other format, the byte sent for XOFF is taken from the table entry set here.
    r.trans_chars_out[24] = 99;
    QVERIFY(send_xoff(0));
    QCOMPARE(bytes_of(port_->writes.last()), Bytes{99});

    // A decoded control string written in the Other format.
    r.trans_chars_out['%'] = 42;
    r.trans_chars_out[10] = 128;
    // The control string decodes to "%\n", and each of its two characters is looked up in the
    // table.
    QCOMPARE(write_string(0, translate_control_string(0, u"%<10>", true)), 2);
    QCOMPARE(bytes_of(port_->writes.last()), (Bytes{42, 128}));
}

void TestControlStrings::machine_writers_report_a_missing_or_failing_port()
{
    machine_record(0).punch_format = PunchAscii;
    // A failing write makes write_string report 0 and the single-character writers report false.
    port_->fail_writes = true;
    QCOMPARE(write_string(0, u"G1"), 0);
    QVERIFY(!write_byte(0, QChar('G')));
    QVERIFY(!send_xoff(0));

    // With no port at all, the writers report the same results as with a failing one.
    machine(0).port.reset();
    // The reset freed the RecordingPort, so this pointer must not be used again.
    port_ = nullptr;
    QCOMPARE(write_string(0, u"G1"), 0);
    QVERIFY(!write_byte(0, QChar('G')));
}

void TestControlStrings::machine_lookups_use_the_record()
{
    MachineSettingsRecord& r = machine_record(0);
    r.trans_chars_out[7] = 70;
    r.trans_chars_in[70] = 7;
    // translate_out and translate_in read the record's two tables directly, and an unset entry
    // gives 0.
    QCOMPARE(int(translate_out(0, 7)), 70);
    QCOMPARE(int(translate_in(0, 70)), 7);
    QCOMPARE(int(translate_in(0, 71)), 0);
}

void TestControlStrings::settings_load_decodes_strip_chars_and_tables()
{
    QFile codes(dir_.filePath("codes.txt"));
    QVERIFY(codes.open(QIODevice::WriteOnly));
    codes.write("65,193\n");
    codes.close();

    ProfileFile ini(dir_.filePath("dnc.ini"));
    // The strip string is stored as a control string and decoded on load, so "<32>%" becomes " %".
    QVERIFY(ini.write_string("Mill", "StripChars", "<32>%"));
    QVERIFY(ini.write_string("Mill", "PunchType", "2"));
    QVERIFY(ini.write_string("Mill", "CharTransFile", codes.fileName()));
    // Lathe has no StripChars key, so its decoded strip string stays empty.
    QVERIFY(ini.write_string("Lathe", "PunchType", "3"));
    QVERIFY(ini.write_string("Lathe", "CharTransFile", codes.fileName()));
    ini.reload();

    MachineSettingsRecord mill;
    load_machine_section(ini, "Mill", mill);
    QCOMPARE(mill.translated_strip_chars_string, QString(" %"));
    QCOMPARE(int(mill.trans_chars_out['A']), 193);

    // The table is read only for the Other format.
    MachineSettingsRecord lathe;
    load_machine_section(ini, "Lathe", lathe);
    // The same file with a different PunchType leaves the table at 0.
    QCOMPARE(int(lathe.trans_chars_out['A']), 0);
    QCOMPARE(lathe.translated_strip_chars_string, QString());
}

void TestControlStrings::settings_load_reports_errors_and_goes_on()
{
    // A view is installed so the load has somewhere to report its errors.
    view_ = std::make_unique<HeadlessAppView>();
    app().view = view_.get();

    QFile codes(dir_.filePath("bad.txt"));
    QVERIFY(codes.open(QIODevice::WriteOnly));
    codes.write("65,193\nnonsense\n66,194\n");
    codes.close();

    ProfileFile ini(dir_.filePath("dnc.ini"));
    // "<13" has no closing '>' and fails to decode.
    QVERIFY(ini.write_string("Mill", "StripChars", "<13"));
    QVERIFY(ini.write_string("Mill", "MaxLog", "9"));
    QVERIFY(ini.write_string("Mill", "PunchType", "2"));
    QVERIFY(ini.write_string("Mill", "CharTransFile", codes.fileName()));
    QVERIFY(ini.write_string("Mill", "AutoSavePrefix", "M1_"));
    ini.reload();

    MachineSettingsRecord r;
    // One load meets two errors, in the strip string and in the translation file, and still reads
    // the other keys.
    load_machine_section(ini, "Mill", r);
    // A bad strip string strips nothing; later keys still load.
    QCOMPARE(r.translated_strip_chars_string, QString());
    QCOMPARE(r.MAX_LOG, 9);
    QCOMPARE(r.AutoSavePrefix, QString("M1_"));
    // The lines before the bad one are in the tables.
    QCOMPARE(int(r.trans_chars_out['A']), 193);
    // 66,194 comes after the bad line, so it is never read.
    QCOMPARE(int(r.trans_chars_out['B']), 0);
    // The last report is the translation file's.
    QTRY_VERIFY_WITH_TIMEOUT(view_->last_message().contains("bad.txt"), 10000);
    QVERIFY(view_->last_message().contains("line 2"));
}

QTEST_GUILESS_MAIN(TestControlStrings)
#include "test_control_strings.moc"
