// The editor's file tools without a window: Check File's comparison, the
// difference rows, the print layout and pages, the utility entries of
// DNCUtilities.ini and how their programs and the setup sheet are started.

#include "editor/check_file.h"
#include "editor/line_diff.h"
#include "editor/print_layout.h"
#include "editor/utility_programs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

namespace {

// Returns the full path, or an empty string when the file can't be opened or fewer bytes were
// written than given, so a caller that passes the result on gets an empty path rather than a
// half-written file.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

QString write_program(const QTemporaryDir& dir, const QString& name)
{
    const QString path = write_file(dir, name, "#!/bin/sh\n");
    // Keeps the file's existing permission bits and adds owner-execute, so the one-line shell
    // script is an executable file on disk.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

}  // namespace

// Each slot ending in _data fills the rows that QtTest feeds, one row at a time, to the slot of
// the same name; the other slots run once.
class FileToolsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void check_file_data();
    void check_file();
    void difference_rows_data();
    void difference_rows();
    void print_layout_of_a_page_data();
    void print_layout_of_a_page();
    void pages_fill_column_by_column();
    void part_name_data();
    void part_name();
    void csv_fields_data();
    void csv_fields();
    void utility_entries_and_launch();
    void setup_sheet_arguments();
};

void FileToolsTest::check_file_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("line");
    QTest::newRow("same with CR LF") << QByteArray("A\r\nB\r\n") << int(CheckFileOutcome::Same) << 0;
    QTest::newRow("LF ends differ by size") << QByteArray("A\nB\n") << int(CheckFileOutcome::DifferentSize) << 0;
    QTest::newRow("same size, line 2 differs") << QByteArray("A\r\nC\r\n") << int(CheckFileOutcome::DifferentLine) << 2;
    QTest::newRow("case counts") << QByteArray("a\r\nB\r\n") << int(CheckFileOutcome::DifferentLine) << 1;
}

void FileToolsTest::check_file()
{
    QFETCH(QByteArray, file);
    QFETCH(int, outcome);
    QFETCH(int, line);
    QTemporaryDir dir;
    const QString path = write_file(dir, "P1.nc", file);
    const CheckFileResult r = compare_editor_with_file({"A", "B"}, path);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.line, line);
    // The editor size does not depend on the file, so it is the same 6 in every row, including the
    // rows whose file differs.
    QCOMPARE(r.editor_size, qint64(6));
    // A file that is gone is never "the same".
    QCOMPARE(int(compare_editor_with_file({"A", "B"}, dir.filePath("gone.nc")).outcome),
             int(CheckFileOutcome::FileUnreadable));
}

void FileToolsTest::difference_rows_data()
{
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QStringList>("right");
    QTest::addColumn<QString>("expected");  // S same, C changed, L left only, R right only
    // The expected string has one letter per row that diff_lines returns, so its length is the
    // number of rows as well as their kinds.
    QTest::newRow("equal") << QStringList{"A", "B"} << QStringList{"A", "B"} << "SS";
    QTest::newRow("changed middle") << QStringList{"A", "B", "C"} << QStringList{"A", "X", "C"} << "SCS";
    QTest::newRow("inserted line") << QStringList{"A", "C"} << QStringList{"A", "B", "C"} << "SRS";
    QTest::newRow("removed line") << QStringList{"A", "B", "C", "D"} << QStringList{"A", "C", "D"} << "SLSS";
    // Moving a block is not detected as a move: 3 and 4 are kept as the common part, and 1 and 2
    // show up once as left-only rows and again as right-only rows, which gives six rows for four
    // lines on each side.
    QTest::newRow("moved block") << QStringList{"1", "2", "3", "4"} << QStringList{"3", "4", "1", "2"} << "LLSSRR";
    QTest::newRow("one side empty") << QStringList{} << QStringList{"A"} << "R";
}

void FileToolsTest::difference_rows()
{
    QFETCH(QStringList, left);
    QFETCH(QStringList, right);
    QFETCH(QString, expected);
    QString kinds;
    int next_left = 0;
    int next_right = 0;
    for (const DiffRow& row : diff_lines(left, right)) {
        // The kind indexes the string "SCLR", so kinds 0 to 3 must stand for same, changed, left
        // only and right only, in that order.
        kinds += "SCLR"[row.kind];
        // Every line appears once, in order.
        if (row.left >= 0)
            QCOMPARE(row.left, next_left++);
        if (row.right >= 0)
            QCOMPARE(row.right, next_right++);
    }
    QCOMPARE(kinds, expected);
    // Together with the checks in the loop, these prove that every line of both sides is used
    // exactly once and that none is dropped.
    QCOMPARE(next_left, int(left.size()));
    QCOMPARE(next_right, int(right.size()));
}

void FileToolsTest::print_layout_of_a_page_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("h");
    QTest::addColumn<int>("x0");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("column_width");
    // The heights equal points × 600 / 72 × 1.1 (11 → 100.83, 10 → 91.67). x0 is about two line
    // heights, and the one-column width 4758 is 4960 − 202.
    QTest::newRow("one column") << 1 << 11 << 100.83 << 202 << 66 << 4758;
    QTest::newRow("two columns") << 2 << 10 << 91.67 << 183 << 73 << 2388;
}

void FileToolsTest::print_layout_of_a_page()
{
    QFETCH(int, columns);
    QFETCH(int, points);
    QFETCH(double, h);
    QFETCH(int, x0);
    QFETCH(int, lines);
    QFETCH(int, column_width);
    // An A4 page at 600 dpi.
    const PrintLayout l = print_layout(4960, 7016, 210.0, columns, 0);
    QCOMPARE(l.dpi, 600);
    QCOMPARE(l.pen_width, 3);
    QCOMPARE(l.font_points, points);
    QVERIFY(qAbs(l.line_height - h) < 0.01);
    QCOMPARE(l.x0, x0);
    QCOMPARE(l.lines_per_page, lines);
    QCOMPARE(l.column_width, column_width);
    if (columns == 2) {
        // Column 1 starts at x0 + column_width (183 + 2388 = 2571), and its separator sits 5
        // pixels to the left of that, at 2566.
        QCOMPARE(l.column_x(1), 2571);
        QCOMPARE(l.separator_x(1), 2566);
    }
}

void FileToolsTest::pages_fill_column_by_column()
{
    const PrintLayout l = print_layout(4960, 7016, 210.0, 3, 0);
    // Rows 3 to L + 1 inclusive are L − 1 rows. The sum is written out so that it reads the same
    // as the comment.
    const int rows = l.lines_per_page + 1 - 3 + 1;  // rows 3 .. L + 1
    // A short program fills the first column only; the others stay empty.
    QList<PrintPage> pages = paginate(5, l, false);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages[0].size(), 3);
    QCOMPARE(pages[0][0].count, 5);
    QCOMPARE(pages[0][1].count, 0);
    // With a part name the first column starts at row 5, the next at row 3.
    pages = paginate(3 * rows + 1, l, true);
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages[0][0].first_row, 5);
    QCOMPARE(pages[0][0].count, rows - 2);
    QCOMPARE(pages[0][1].first_row, 3);
    // first_line is the zero-based index of the column's first program line: column 1 continues
    // after the rows − 2 lines of column 0.
    QCOMPARE(pages[0][1].first_line, rows - 2);
    QCOMPARE(pages[1][0].count, 3);
    // An empty program gives no pages at all, not one empty page.
    QCOMPARE(paginate(0, l, false).size(), 0);
}

void FileToolsTest::part_name_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");
    // The name is the text after "(PN" up to ")", kept as it stands, so the blank comes back too.
    // Without a ")" the name runs to the end of the line.
    QTest::newRow("closed, blank kept") << QStringList{"%", "(PN 4711)"} << true << " 4711";
    QTest::newRow("unclosed") << QStringList{"(PN4711"} << true << "4711";
    // Only the first nine lines are searched, so "(PN" on the tenth line is not found.
    QTest::newRow("tenth line is too late")
        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "(PN 1)"} << false << "";
    QTest::newRow("PN without a parenthesis") << QStringList{"PN 5"} << false << "";
}

void FileToolsTest::part_name()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, found);
    QFETCH(QString, name);
    // The flag starts as the opposite of the expected value, so the check below proves that
    // print_part_name writes it both when a name is found and when none is.
    bool was_found = !found;
    QCOMPARE(print_part_name(lines, &was_found), name);
    QCOMPARE(was_found, found);
}

void FileToolsTest::csv_fields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("field");
    // Fields are numbered from 1. The first field is the whole text when there is no comma, and
    // any later field of such a text is empty.
    QTest::newRow("first without comma") << "Edit" << 1 << "Edit";
    QTest::newRow("second needs a comma") << "Edit" << 2 << "";
    QTest::newRow("middle") << "Edit,ed/R,1" << 2 << "ed/R";
    QTest::newRow("last runs to the end") << "Edit,ed/R,1" << 3 << "1";
    QTest::newRow("beyond the fields") << "Edit,ed" << 3 << "";
    // An apostrophe inside a field comes back as a comma: the second field of "a,',b" is ','.
    QTest::newRow("apostrophe is a comma") << "a,',b" << 2 << ",";
    QTest::newRow("blanks kept") << "a, b ,c" << 2 << " b ";
}

void FileToolsTest::csv_fields()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, field);
    QCOMPARE(csv_field(text, n), field);
}

void FileToolsTest::utility_entries_and_launch()
{
    QTemporaryDir dir;
    // The trailing slash matters, because the launch folder is later compared with this string as
    // it stands.
    const QString tools = dir.filePath("tools/");
    QVERIFY(QDir().mkpath(tools));
    const QString ed = write_program(dir, "tools/ed");
    // The settings file uses CR LF line ends. Utility2 is left out, the third field of Utility3 is
    // not a number, and Utility10 checks that the list reaches a tenth entry.
    write_file(dir, "DNCUtilities.ini",
               "[Utilities]\r\nUtility1=Edit," + ed.toUtf8() + "/R,1\r\nUtility3=Plain,calc,x\r\n"
               "Utility10=Last,run.pcu,2\r\n");
    const auto entries = read_utilities(dir.filePath("DNCUtilities.ini"));
    // Entries are indexed from 0, so UtilityN is entries[N - 1], and an entry with no key in the
    // file is marked unused.
    QVERIFY(entries[0].used);
    QCOMPARE(entries[0].caption, QString("Edit"));
    QCOMPARE(entries[0].file_rule, 1);
    QVERIFY(!entries[1].used);
    QCOMPARE(entries[2].file_rule, 0);  // not a whole number: no file needed
    QVERIFY(entries[9].used);
    QCOMPARE(entries[9].file_rule, 2);

    // The arguments start where the program's path ends.
    UtilityLaunch l = resolve_utility(entries[0].program, dir.path() + "/");
    QCOMPARE(l.program, ed);
    QCOMPARE(l.arguments, QString("/R"));
    QCOMPARE(l.folder, tools);
    // A program without a folder is taken from the install folder.
    l = resolve_utility("ed", tools);
    QCOMPARE(l.program, ed);
    QVERIFY(l.arguments.isEmpty());
    // A Windows path is not cut anywhere and names no file.
    l = resolve_utility("C:/Tools/ed.exe/R", tools);
    QVERIFY(!QFile::exists(l.program));
}

void FileToolsTest::setup_sheet_arguments()
{
    QTemporaryDir dir;
    const QString tabrin = write_program(dir, "tabrin");
    // TabrinPath as a folder.
    SetupSheetLaunch l = setup_sheet_launch(dir.path() + "/", "/data/", true, "/nc/P1.nc", "Mill 1");
    QCOMPARE(l.program, tabrin);
    QCOMPARE(l.arguments, (QStringList{"/P", "/F/nc/P1.nc", "/NMill 1"}));
    // When TabrinPath is a folder, that folder itself, trailing slash included, becomes the
    // working folder.
    QCOMPARE(l.folder, dir.path() + "/");
    // TabrinPath naming the program, preview.
    l = setup_sheet_launch(tabrin + "/", "/data/", false, "/nc/P1.nc", "Mill");
    QCOMPARE(l.program, tabrin);
    QCOMPARE(l.arguments, (QStringList{"/F/nc/P1.nc", "/NMill"}));
    // No TabrinPath: the user data folder is the working folder.
    l = setup_sheet_launch("", "/data/", false, "/nc/P1.nc", "Mill");
    // With no TabrinPath the program is the bare name, unresolved.
    QCOMPARE(l.program, QString("tabrin"));
    QCOMPARE(l.folder, QString("/data/"));
}

QTEST_GUILESS_MAIN(FileToolsTest)
#include "test_file_tools.moc"
