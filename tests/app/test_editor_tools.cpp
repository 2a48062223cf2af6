// The editor's tools in the window: highlight styles in the editor, Find and
// Replace, Check File with a compare program or the built-in view, printing
// into a PDF, the setup sheet and the utility menu from DNCUtilities.ini.

#include "app/check_file_view.h"
#include "app/dnc_frame.h"
#include "app/file_panel.h"
#include "app/find_dialog.h"
#include "app/message_window.h"
#include "app/nc_editor.h"
#include "app/nc_lexer.h"
#include "app/print_job.h"
#include "core/machine_table.h"
#include "core/machine_view.h"
#include "serve/editor_file.h"
#include "support_window_system.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Highlight keys for the app section: X and Z each get a colour, Z is also bold, and comments get
// their own colour; the expected style codes in the highlight tests follow from these.
const QMap<QString, QString> kColours = {
    {"UseColorHighlight", "1"}, {"Address1", "X"}, {"Color1", "clRed"}, {"Address2", "Z"},
    {"Color2", "clBlue"},       {"Bold2", "1"},    {"CommentColor", "clLime"}};

// One machine named Mill; the name comes back in the setup sheet's /N argument.
WindowMachine mill() { return {"Mill", {{"CommPort", "41"}}}; }

// A program that writes its working folder and arguments, one a line, to
// `record`.
QString write_recorder(const QString& path, const QString& record)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    // The record is written to a .tmp file and then moved into place, so a test polling for the
    // record's existence never reads it half written. Its first line is the working folder, then
    // one line per argument.
    f.write(("#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + record +
             ".tmp'\n/bin/mv '" + record + ".tmp' '" + record + "'\n").toUtf8());
    f.close();
    // Adds owner execute so the script can be started by name from PATH.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

QStringList read_record(const QString& record)
{
    QFile f(record);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    // The final newline leaves an empty last element, which is dropped; an empty file gives an
    // empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // Returns the path after a full write and an empty string otherwise, so callers can test the
    // result with isEmpty.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() ? path : QString();
}

// Answers the next message window, keeping its heading.
QPointer<QTimer> catch_message(QString* heading)
{
    // Any modal window is closed, but the heading is kept only for a MessageWindow; other dialogs
    // leave *heading as it was.
    return when_modal([heading](QWidget* modal) {
        if (auto* w = qobject_cast<MessageWindow*>(modal))
            *heading = w->title_label()->text();
        modal->close();
    });
}

// PATH for one test.
class PathFor {
public:
    // Saves PATH on construction and puts it back on destruction, so the fake programs are found
    // only within one test's scope.
    explicit PathFor(const QString& path) : saved_(qgetenv("PATH")) { qputenv("PATH", path.toUtf8()); }
    ~PathFor() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

void select_file(MainWindow* w, const QString& file)
{
    w->file_panel()->set_folder(QFileInfo(file).absolutePath());
    // The comma expression selects the file again on each retry and then checks that it is the
    // only selected file, for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        (w->file_panel()->select_path(file), w->file_panel()->selected_files() == QStringList{file}),
        10000);
}

int style_code_at(NcEditor* e, int line, int index)
{
    const long pos = e->positionFromLineIndex(line, index);
    // Reads Scintilla's style number at the position and maps it through the lexer to the code the
    // tests compare.
    return NcLexer::code_of_style(int(e->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos)));
}

}  // namespace

class EditorToolsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void highlight_styles_in_the_editor();
    void big_program_is_styled_as_it_is_shown();
    void find_and_replace_data();
    void find_and_replace();
    void find_next_moves_down_and_stops();
    void check_file_data();
    void check_file();
    void print_into_pdf_data();
    void print_into_pdf();
    void tool_entries_and_utility_slots();
};

void EditorToolsTest::highlight_styles_in_the_editor()
{
    WindowSystem system;
    QVERIFY(system.write_ini(kColours, {mill()}));
    QVERIFY(system.start());
    NcEditor* e = system.frame(0)->editor();
    // In "G01 X-12.5 Z3" the X word spans indexes 4 to 9 and the blank at 10 still carries its
    // code 100, Z3 at 11 and 12 has 410, and the whole comment line, even its X at index 7, has
    // 200.
    machine_view(0)->set_lines({"G01 X-12.5 Z3", "(ROUGH X2)"});
    // Colourising the whole document at once styles every position before it is read.
    e->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    const struct { int line, index, code; } cases[] = {
        {0, 0, 0}, {0, 4, 100}, {0, 10, 100}, {0, 11, 410}, {0, 12, 410}, {1, 0, 200}, {1, 7, 200}, {1, 9, 200}};
    for (const auto& c : cases)
        QCOMPARE(style_code_at(e, c.line, c.index), c.code);
    // While the machine sends, the lines are drawn plainly.
    machine_record(0).punching = true;
    e->refresh_highlight();
    e->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    QCOMPARE(style_code_at(e, 0, 4), 0);
    QCOMPARE(style_code_at(e, 1, 0), 0);
    machine_record(0).punching = false;
    e->refresh_highlight();
    e->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    QCOMPARE(style_code_at(e, 0, 11), 410);
}

void EditorToolsTest::big_program_is_styled_as_it_is_shown()
{
    WindowSystem system;
    QVERIFY(system.write_ini(kColours, {mill()}));
    QVERIFY(system.start());
    NcEditor* e = system.frame(0)->editor();
    QStringList lines;
    // 200000 lines, so styling only what is drawn leaves nearly all of the document unstyled.
    for (int i = 0; i < 200000; ++i)
        lines << QStringLiteral("N%1 G01 X%1.5 Z-2. (CUT)").arg(i);
    machine_view(0)->set_lines(lines);
    e->grab();  // draws what is shown
    const long length = e->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long styled = e->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
    // After the first screen is drawn, fewer than one hundredth of the characters may be styled.
    QVERIFY2(styled > 0 && styled < length / 100,
             qPrintable(QStringLiteral("styled %1 of %2").arg(styled).arg(length)));
    QCOMPARE(style_code_at(e, 0, 9), 100);
    // Jumping to the end styles the lines shown there, not those above.
    e->setFirstVisibleLine(199990);
    e->grab();
    QCOMPARE(style_code_at(e, 199995, 12), 100);
    QCOMPARE(style_code_at(e, 199995, 0), 0);
    // Scintilla's end-styled position stays low, so the jump did not style the lines between the
    // top and the end.
    QVERIFY(e->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) < length / 100);
    // Scrolling back up, every line shown has its styles; an edit restyles
    // its line, above the view or in it.
    e->setReadOnly(false);
    // Three edits, each putting a Z word at a line start: one in the middle, one near the top and
    // one in the current view.
    e->insertAt("Z7 ", 100003, 0);
    e->insertAt("Z8 ", 3, 0);
    e->insertAt("Z9 ", 199997, 0);
    e->grab();
    // After "Z9 " the line reads "Z9 N199997 G01 X199997.5 ...": the Z at index 0 has 410, and
    // index 16, the first digit after the X at 15, has 100.
    QCOMPARE(style_code_at(e, 199997, 0), 410);
    QCOMPARE(style_code_at(e, 199997, 16), 100);
    const struct { int top, line, index, code; } cases[] = {
        {100000, 100002, 13, 100}, {100000, 100003, 0, 410}, {100000, 100003, 16, 100},
        {100000, 100020, 0, 0},    {50000, 50010, 14, 100},  {500, 530, 10, 100},
        {0, 3, 0, 410},            {0, 3, 6, 0},             {0, 3, 10, 100}};
    for (const auto& c : cases) {
        e->setFirstVisibleLine(c.top);
        e->grab();
        QVERIFY2(style_code_at(e, c.line, c.index) == c.code,
                 qPrintable(QStringLiteral("line %1 index %2: %3").arg(c.line).arg(c.index)
                                .arg(style_code_at(e, c.line, c.index))));
    }
}

void EditorToolsTest::find_and_replace_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("with");
    QTest::addColumn<bool>("match_case");
    QTest::addColumn<bool>("whole_word");
    QTest::addColumn<bool>("read_only");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("count");
    // One line holds an upper-case X and the other a lower-case x, so matching case changes the
    // count from 2 to 1.
    const QStringList two{"G01 X1", "g01 x2"};
    QTest::newRow("any case") << two << "x" << "Y" << false << false << false
                              << QStringList{"G01 Y1", "g01 Y2"} << 2;
    QTest::newRow("match case") << two << "X" << "Y" << true << false << false
                                << QStringList{"G01 Y1", "g01 x2"} << 1;
    // Whole word leaves X1 and X10 alone and replaces only the lone X.
    QTest::newRow("whole word") << QStringList{"X1 X X10"} << "X" << "Y" << false << true << false
                                << QStringList{"X1 Y X10"} << 1;
    // Replacing X with XX gives two replacements; the search does not find its own output again.
    QTest::newRow("replacement holds the text") << QStringList{"X1 X2"} << "X" << "XX" << true << false
                                                << false << QStringList{"XX1 XX2"} << 2;
    QTest::newRow("not found") << two << "Q" << "Y" << false << false << false << two << 0;
    // A read-only editor takes no replacement: the lines stay and the count is 0.
    QTest::newRow("read-only editor") << two << "X" << "Y" << false << false << true << two << 0;
}

void EditorToolsTest::find_and_replace()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, what);
    QFETCH(QString, with);
    QFETCH(bool, match_case);
    QFETCH(bool, whole_word);
    QFETCH(bool, read_only);
    QFETCH(QStringList, expected);
    QFETCH(int, count);
    WindowSystem system;
    QVERIFY(system.write_ini({}, {mill()}));
    QVERIFY(system.start());
    machine_view(0)->set_lines(lines);
    machine_view(0)->set_read_only(read_only);
    // Cleared so the check below sees only what replace_all did.
    machine_record(0).memo_modified = false;
    // Ctrl+R in the editor opens Replace.
    QTest::keyRelease(system.frame(0)->editor(), Qt::Key_R, Qt::ControlModifier);
    FindDialog* d = system.window()->find_dialog();
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->windowTitle(), QString("Replace"));
    d->set_find_text(what);
    d->set_replace_text(with);
    // The third option is the direction; true searches downward, as the find test below shows.
    d->set_options({match_case, whole_word, true});
    QCOMPARE(d->replace_all(), count);
    QCOMPARE(machine_view(0)->lines(), expected);
    QCOMPARE(machine_record(0).memo_modified, count > 0);
    if (count > 0) {
        // One undo takes the whole replacement back.
        system.frame(0)->editor()->undo();
        QCOMPARE(machine_view(0)->lines(), lines);
    }
}

void EditorToolsTest::find_next_moves_down_and_stops()
{
    WindowSystem system;
    QVERIFY(system.write_ini({}, {mill()}));
    QVERIFY(system.start());
    machine_view(0)->set_lines({"A1", "B A2", "C"});
    NcEditor* e = system.frame(0)->editor();
    // Starting at the top makes the first match the one at (0, 0).
    e->setCursorPosition(0, 0);
    system.window()->menu_action("Find")->trigger();
    FindDialog* d = system.window()->find_dialog();
    QCOMPARE(d->windowTitle(), QString("Find"));
    d->set_find_text("a");
    // A case-insensitive "a" matches the A of A1 and the A in "B A2".
    d->set_options({false, false, true});
    int line, index, line_to, index_to;
    QVERIFY(d->find_next());
    e->getSelection(&line, &index, &line_to, &index_to);
    QCOMPARE(QPoint(line, index), QPoint(0, 0));
    QVERIFY(d->find_next());
    e->getSelection(&line, &index, &line_to, &index_to);
    QCOMPARE(QPoint(line, index), QPoint(1, 2));
    // A third search down finds nothing and reports it in the dialog.
    QVERIFY(!d->find_next());
    QCOMPARE(d->result_text(), QString("Cannot find \"a\""));
    // Up goes back.
    d->set_options({false, false, false});
    QVERIFY(d->find_next());
    e->getSelection(&line, &index, &line_to, &index_to);
    QCOMPARE(QPoint(line, index), QPoint(0, 0));
}

void EditorToolsTest::check_file_data()
{
    QTest::addColumn<QByteArray>("file");          // empty: nothing selected
    QTest::addColumn<QStringList>("editor");
    QTest::addColumn<QString>("compare");          // "meld": fake meld on PATH; "": none; else CompareProgram=
    QTest::addColumn<QString>("expected");         // the message, or "meld" / "view"
    const QStringList ab{"A", "B"};
    QTest::newRow("same") << QByteArray("A\r\nB\r\n") << ab << "meld" << "Files Are Same";
    QTest::newRow("different, compare program") << QByteArray("A\r\nC\r\n") << ab << "meld" << "meld";
    QTest::newRow("different, built-in view") << QByteArray("A\nB\n") << ab << "" << "view";
    QTest::newRow("configured program missing") << QByteArray("A\r\nC\r\n") << ab << "/no/such/diff"
                                                << "Compare program not found";
    QTest::newRow("nothing selected") << QByteArray() << ab << "meld" << "No File Selected";
    QTest::newRow("empty editor") << QByteArray("A\r\n") << QStringList{} << "meld" << "No Text in Editor";
}

void EditorToolsTest::check_file()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, editor);
    QFETCH(QString, compare);
    QFETCH(QString, expected);
    // The temporary bin folder is the whole PATH, so only the fake meld written there can be
    // found, or none at all.
    QTemporaryDir bin;
    const QString record = bin.filePath("meld.args");
    if (compare == "meld")
        write_recorder(bin.filePath("meld"), record);
    PathFor path(bin.path());
    WindowSystem system;
    QMap<QString, QString> keys;
    // A path value sets CompareProgram; "meld" and "" leave it unset.
    if (compare.startsWith('/'))
        keys["CompareProgram"] = compare;
    QVERIFY(system.write_ini(keys, {mill()}));
    QVERIFY(system.start());
    MainWindow* w = system.window();
    const QString program = system.data_dir() + "P1.nc";
    if (!file.isEmpty()) {
        // With an empty file column nothing is written or selected.
        write_file(program, file);
        select_file(w, program);
    }
    machine_view(0)->set_lines(editor);

    QString heading;
    bool different = false;
    QPointer<QTimer> after;
    // Either a message, or the Check File question answered with Run Compare.
    QPointer<QTimer> watch = when_modal([&](QWidget* modal) {
        if (auto* m = qobject_cast<MessageWindow*>(modal)) {
            heading = m->title_label()->text();
            modal->close();
            return;
        }
        if (auto* c = qobject_cast<CheckFileDialog*>(modal)) {
            different = true;
            // A message may follow Run Compare.
            after = catch_message(&heading);
            c->accept();
        }
    });
    w->menu_action("Check File")->trigger();
    // The menu action has returned once its modal windows are gone; deleting the watch keeps it
    // from answering later windows, and once it has finished it is already null.
    delete watch.data();
    // No watch outlives the test to answer the next one's windows.
    auto stop_after = qScopeGuard([&after] { delete after.data(); });
    if (expected == "meld") {
        QVERIFY(different);
        // The record appears only after the fake meld has run.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        const QStringList args = read_record(record);
        // Three lines: the working folder, then the editor's copy, then the selected program.
        QCOMPARE(args.size(), 3);
        QCOMPARE(args[2], program);
        // The editor's text goes to the compare program as a file of its own.
        QFile copy(args[1]);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The editor's two lines are written with CR LF endings.
        QCOMPARE(copy.readAll(), QByteArray("A\r\nB\r\n"));
        QCOMPARE(machine_view(0)->status_text(), QString("Files are different"));
    } else if (expected == "view") {
        QVERIFY2(different, qPrintable(heading));
        DifferenceView* view = nullptr;
        // The window's children are searched until the view appears.
        QTRY_VERIFY_WITH_TIMEOUT((view = w->findChild<DifferenceView*>()) != nullptr, 10000);
        // The lines are equal; only the line ends made the sizes differ.
        QCOMPARE(view->difference_rows(), 0);
        // Two rows, one for each line of the editor.
        QCOMPARE(view->table()->rowCount(), 2);
        view->close();
    } else {
        // A message may come after the action returns, so the heading is polled.
        QTRY_COMPARE_WITH_TIMEOUT(heading, expected, 10000);
    }
}

void EditorToolsTest::print_into_pdf_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("colour");
    QTest::addColumn<int>("pages");
    // 150 lines under a part name on A4 pages.
    QTest::newRow("one column") << 1 << false << 3;
    QTest::newRow("two columns") << 2 << false << 2;
    QTest::newRow("four columns in colour") << 4 << true << 1;
}

void EditorToolsTest::print_into_pdf()
{
    QFETCH(int, columns);
    QFETCH(bool, colour);
    QFETCH(int, pages);
    // The PDF's text is read back with pdftotext, so the test is skipped when it is not installed.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    WindowSystem system;
    QVERIFY(system.write_ini(kColours, {mill()}));
    QVERIFY(system.start());
    PrintSource source;
    source.name = "P1.NC";
    source.lines << "(PN 4711)";
    for (int i = 2; i <= 150; ++i)
        source.lines << QStringLiteral("N%1 G01 X%1").arg(i);
    // total is printed in the header as Chars=1234.
    source.total = 1234;
    source.machine = 0;
    source.colour = colour;
    const QString pdf = system.data_dir() + "print.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QString error;
    // print_lines returns the number of pages printed.
    QCOMPARE(print_lines(printer, source, columns, 0, &error), pages);

    QProcess text;
    // -layout keeps each header's fields on one line, and "-" sends the text to standard output.
    text.start("pdftotext", {"-layout", pdf, "-"});
    QVERIFY(text.waitForFinished(60000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    // pdftotext ends each page with a form feed, so counting them counts the pages.
    QCOMPARE(int(out.count('\f')), pages);
    // The first page's header holds the file name, page 1 and a weekday name.
    QVERIFY2(out.contains(QRegularExpression("File:P1.NC\\s+Page 1\\s+\\w+day ")), qPrintable(out.left(300)));
    QVERIFY(out.contains("Chars=1234"));
    // The last page's number equals the page count.
    QVERIFY(out.contains(QRegularExpression(QStringLiteral("File:P1.NC\\s+Page %1").arg(pages))));
    QVERIFY(out.contains("4711"));
    QVERIFY(out.contains("N150 G01"));
}

void EditorToolsTest::tool_entries_and_utility_slots()
{
    QTemporaryDir bin;
    const QString tabrin_record = bin.filePath("tabrin.args");
    write_recorder(bin.filePath("tabrin"), tabrin_record);
    const QString ed_record = bin.filePath("ed.args");
    const QString ed = write_recorder(bin.filePath("ed"), ed_record);
    WindowSystem system;
    // TabrinPath points at the folder with the fake tabrin.
    QVERIFY(system.write_ini({{"TabrinPath", bin.path()}, {"SetupPrint", "0"}}, {mill()}));
    // Slot 1 holds an editor command whose argument has blanks and quotes, slot 3 a missing
    // program, and slot 2 is left empty.
    write_file(system.data_dir() + "DNCUtilities.ini",
               ("[Utilities]\r\nUtility1=Edit," + ed + " /Rmy 'file' \"x\".nc,2\r\n"
                "Utility3=Gone,/no/such/tool,0\r\n").toUtf8());
    QVERIFY(system.start());
    MainWindow* w = system.window();
    // All four entries and the print button are enabled right after start.
    for (const char* entry : {"Setup Sheet", "Check File", "Find", "Replace"})
        QVERIFY2(w->menu_action(entry)->isEnabled(), entry);
    QVERIFY(w->file_panel()->print_file_button()->isEnabled());

    // The utility entries of the file, in their slots.
    const QList<QAction*> entries = w->utility_actions();
    // Ten slots exist whatever the file lists: an empty slot is hidden, and a missing program
    // still keeps its entry's text.
    QCOMPARE(entries.size(), 10);
    QVERIFY(entries[0]->isVisible());
    QCOMPARE(entries[0]->text(), QString("Edit"));
    QVERIFY(!entries[1]->isVisible());
    QCOMPARE(entries[2]->text(), QString("Gone"));

    // The setup sheet and a utility start their programs with an argument
    // list: a name with blanks and quotes arrives as one argument.
    const QString file = system.data_dir() + "O 1000 \"rough\" 'a'.nc";
    QVERIFY(!write_file(file, "%\r\nN10 X1\r\n%\r\n").isEmpty());
    select_file(w, file);
    w->menu_action("Setup Sheet")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tabrin_record), 10000);
    // The working folder is bin, and the selected file follows /F and the machine name follows /N,
    // each arriving as one argument even though the file name holds blanks and quotes.
    QCOMPARE(read_record(tabrin_record), (QStringList{bin.path(), "/F" + file, "/NMill"}));
    entries[0]->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ed_record), 10000);
    // The rest of the utility's command after the program path arrives as one argument, quotes
    // included.
    QCOMPARE(read_record(ed_record), (QStringList{bin.path(), "/Rmy 'file' \"x\".nc"}));
}

QTEST_MAIN(EditorToolsTest)
#include "test_editor_tools.moc"
