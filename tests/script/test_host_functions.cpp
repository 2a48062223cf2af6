// The script library's editor, transfer, message, file and file-list
// functions, run by machine scripts in Basic and in Pascal against the
// headless frames: what each does to the editor, the files, the port and the
// file list, how file names from scripts are confined to the request
// folders, and how Wait, Stop and the multi-file send behave.

#include "actions/frame_actions.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "script/host_library.h"
#include "script/library/multi_file_list.h"
#include "script/script_engine.h"
#include "support/headless_system.h"
#include "support/send_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// The timeout, in milliseconds, for the QTRY_*_WITH_TIMEOUT waits on sends and on the script that
// runs on another thread.
const int kTimeout = 10000;

// A script written once as a list of statements, each a call
// (`Print(LineCount)`) or a property assignment (`DefaultExt = "nc"`), with
// double-quoted strings and "%DATA%" for the user data folder, made into a
// Basic or a Pascal program.
QString program(const QString& statements, ScriptLanguage language, const QString& data_dir)
{
    // Built once. It captures the property name and the right-hand side of a "Name = value" line.
    static const QRegularExpression assignment(QStringLiteral("^(\\w+)\\s*=\\s*(.*)$"));
    QStringList out;
    // Blank lines are skipped, and each line is trimmed before %DATA% is replaced by the data
    // folder.
    for (QString s : statements.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        s = s.trimmed().replace(QStringLiteral("%DATA%"), data_dir);
        // Pascal strings use single quotes, so every double quote is swapped. This happens before
        // matching, so an assignment's right side is already converted.
        if (language == ScriptLanguage::Pascal)
            s.replace(QLatin1Char('"'), QLatin1Char('\''));
        const QRegularExpressionMatch m = assignment.match(s);
        if (language == ScriptLanguage::Basic) {
            // Basic keeps assignments, and bare names such as SelectAll, as written. Any other
            // line with a parenthesis gets Call in front, so Print(LineCount) becomes Call
            // Print(LineCount).
            out << (m.hasMatch() || !s.contains(QLatin1Char('(')) ? s : QStringLiteral("Call ") + s);
        } else {
            // Pascal turns Name = value into Name := value and ends every statement with a
            // semicolon, so DefaultExt = "nc" becomes DefaultExt := 'nc';.
            out << (m.hasMatch() ? m.captured(1) + QStringLiteral(" := ") + m.captured(2) : s) + QLatin1Char(';');
        }
    }
    // Pascal statements are wrapped in begin … end.; Basic lines are only joined, with a final
    // newline.
    if (language == ScriptLanguage::Pascal)
        return QStringLiteral("begin\n") + out.join(QLatin1Char('\n')) + QStringLiteral("\nend.\n");
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

struct Outcome {
    // NotReady remains when the source fails to load, and the load error is then in error.
    ScriptRunStatus status = ScriptRunStatus::NotReady;
    QString error;
    QString printed;  // the print buffer joined with "|"
};

// Creates the parent folders first, so paths such as out/send.nc or list/a.nc work in a fresh data
// folder. QVERIFY records a failure and leaves this helper if the file can't be opened.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that can't be opened reads as "<missing>", which never equals an expected empty
// QByteArray. A row expecting an emptied file therefore also proves that the file exists.
QByteArray file_contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

// QtTest runs init before, and cleanup after, every test function and every data row.
class TestHostFunctions : public QObject {
    Q_OBJECT

    std::unique_ptr<SendFixture> f_;
    TestAppView answers_;  // the face while a test needs chosen answers

    // The fixture's user data folder. Tests append names straight to it, as in data() + "prog.nc".
    QString data() const { return f_->data_dir(); }

    // Runs the statements as machine 0's script on the calling thread.
    Outcome run(const QString& statements, ScriptLanguage language)
    {
        // The print buffer is cleared first so that printed holds only this run's output.
        Machine& m = machine(0);
        m.print_buffer.clear();
        Outcome o;
        // program() turns the statements into this language's source. A load failure returns at
        // once with the status still NotReady.
        if (!m.script_engine->load_source(program(statements, language, data()), language,
                                          QStringLiteral("t")))
        {
            o.error = QStringLiteral("load: ") + m.script_engine->load_error().text();
            return o;
        }
        const ScriptRunResult r = m.script_engine->run();
        o.status = r.status;
        o.error = r.error.message;
        o.printed = m.print_buffer.join(QLatin1Char('|'));
        return o;
    }

private Q_SLOTS:
    void init()
    {
        // A fresh fixture for each row, so no editor text, files or settings carry over from one
        // row to the next.
        f_ = std::make_unique<SendFixture>();
        MachineSettingsRecord& r = f_->rec();
        // Bare names are read from the data folder and written to its out/ subfolder. The
        // subfolder is created here so the CreateFile and SendFile rows find it.
        r.DefaultReadDirectory = data();
        r.DefaultSaveDirectory = data() + QStringLiteral("out/");
        QDir().mkpath(r.DefaultSaveDirectory);
        // The request roots and the multi-file list belong to the app, and answers_ keeps its
        // messages between tests, so all three are reset here.
        app().service.request_roots.clear();
        multi_file_list::discard();
        answers_.messages.clear();
    }
    void cleanup()
    {
        // Tests that need chosen answers point app().view at answers_. It is pointed back at the
        // fixture's face before the fixture is destroyed.
        if (app().view == &answers_)
            app().view = &f_->app_view();
        multi_file_list::discard();
        f_.reset();
    }

    void registration_data();
    void registration();
    void editor_data();
    void editor();
    void files_data();
    void files();
    void file_list_data();
    void file_list();
    void port_output_data();
    void port_output();
    void send_file_data();
    void send_file();
    void stop_data();
    void stop();
    void wait_ends_when_halted_on_main_thread();
    void wait_ends_when_halted_on_another_thread();
    void settings_and_auto_save_data();
    void settings_and_auto_save();
    void frame_actions_data();
    void frame_actions();
    void punch_sends_the_editor_again();
    void punch_multi_sends_last_to_first();
    void reset_frees_the_multi_file_list();
};

// ---- registration ----

void TestHostFunctions::registration_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("result");  // HostResultKind

    // HostResultKind is stored as int so that one table of plain structs can feed the int column.
    const int none = int(HostResultKind::None);
    const int variant = int(HostResultKind::Variant);
    const int integer = int(HostResultKind::Integer);
    const struct {
        const char* name;
        const char* description;
        int result;
    } rows[] = {
        {"LineCount", "", integer},
        {"CurrentLineNum", "", integer},
        {"CurrentLine", "", variant},
        {"SetCurrentLine", "S: string", none},
        {"GetLine", "Index: Integer", variant},
        {"SetLine", "Index: Integer; Line: string", none},
        {"InsertLine", "S: string", none},
        {"DeleteLine", "Index: Integer", none},
        {"AddLine", "Line: string", none},
        {"GotoLine", "Index: Integer", none},
        {"SelectStart", "", integer},
        {"SelectEnd", "", integer},
        {"SelectLines", "StartLine: Integer; EndLine: Integer", none},
        {"SelectAll", "", none},
        {"ClearEditor", "", variant},
        {"LoadFile", "Filename: string", none},
        {"AddFile", "Filename: String", variant},
        {"Output", "S: string", none},
        {"SendXon", "", none},
        {"SendXoff", "", none},
        {"SendFile", "Filename: string", variant},
        {"Punch", "", none},
        {"PunchMulti", "", variant},
        {"AddMultiFile", "Filename: String", variant},
        {"AddBatchFile", "Filename: String", variant},
        {"FinishedSending", "", none},
        {"TriggerAutoSave", "Filename: string", none},
        {"Cancel", "", none},
        {"Stop", "S: string", none},
        {"ScriptReset", "", none},
        {"ResetButton", "", none},
        {"Wait", "Milliseconds: Integer", none},
        {"ProcessMessages", "", none},
        {"PunchManRead", "S: string", none},
        {"PunchLeader", "Inches: Integer", none},
        {"MyLog", "S: String", variant},
        {"Print", "S: string", none},
        {"SavePrint", "Filename: string", none},
        {"ClearPrint", "", none},
        {"CreateFile", "Filename: string", none},
        {"OpenFile", "Filename: string", none},
        {"WriteToFile", "S: string", none},
        {"WritelnToFile", "S: string", none},
        {"CloseFile", "", none},
        {"ExecuteFile", "Filename: string; Param: string", none},
        {"GetSelectedFileCount", "", integer},
        {"GetSelectedFilename", "Index: integer", variant},
        {"SetListFolder", "FolderName: string", variant},
        {"ListFileFilter", "Filter: string", none},
        {"ListFileCount", "", integer},
        {"FirstListFile", "", none},
        {"NextListFile", "", none},
        {"FileNameFromList", "", variant},
        {"IsLastListFile", "", variant},
    };
    // Each row's function name is also its data tag.
    for (const auto& row : rows)
        QTest::newRow(row.name) << row.name << row.description << row.result;
}

void TestHostFunctions::registration()
{
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(int, result);
    // The name must be registered. The description is compared character for character, so
    // "Filename: String" and "Filename: string" are different expectations.
    const auto fn = HostLibrary::shared().function(name);
    QVERIFY2(fn, qPrintable(name + " is not registered"));
    QCOMPARE(fn->description, description);
    QCOMPARE(int(fn->result), result);
    // The three folder and extension properties are checked on every row, and each needs both a
    // getter and a setter.
    for (const char* property : {"DefaultSaveDir", "DefaultReadDir", "DefaultExt"}) {
        const auto p = HostLibrary::shared().property(property);
        QVERIFY2(p && p->get && p->set, property);
    }
}

// ---- editor lines ----

void TestHostFunctions::editor_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("caret");  // zero-based
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("printed");  // or the error message
    QTest::addColumn<bool>("modified");

    // Each row is added once per language, under a "basic: " or "pascal: " tag prefix. The test
    // slot reads that prefix back to choose the language.
    const QStringList abc{"A", "B", "C"};
    for (const auto language : {ScriptLanguage::Basic, ScriptLanguage::Pascal}) {
        const QByteArray l = language == ScriptLanguage::Basic ? "basic: " : "pascal: ";
        // newRow returns a reference. Taking its address lets each row be written as *row(name) <<
        // … inside the loop.
        auto row = [&](const char* name) { return &QTest::newRow((l + name).constData()); };
        *row("count, caret line and its text")
            << "Print(LineCount)\nPrint(CurrentLineNum)\nPrint(CurrentLine)" << abc << 1 << abc << "3|2|B" << false;
        *row("GetLine in and out of range")
            << "Print(GetLine(1))\nPrint(GetLine(4))\nPrint(GetLine(0))" << abc << 0 << abc << "A||" << false;
        *row("empty editor") << "Print(LineCount)\nPrint(CurrentLine)\nGotoLine(3)\nPrint(CurrentLineNum)"
                             << QStringList() << 0 << QStringList() << "0||1" << false;
        *row("SetLine") << "SetLine(2, \"X\")" << abc << 0 << QStringList{"A", "X", "C"} << "" << true;
        *row("SetLine past the end is an error")
            << "SetLine(4, \"X\")" << abc << 0 << abc << "Invalid Line Number: 4" << false;
        *row("SetCurrentLine") << "SetCurrentLine(\"Y\")" << abc << 2 << QStringList{"A", "B", "Y"} << "" << true;
        *row("InsertLine keeps the order of inserted lines before the caret")
            << "InsertLine(\"P\")\nInsertLine(\"Q\")\nPrint(CurrentLine)" << abc << 1
            << QStringList{"A", "P", "Q", "B", "C"} << "B" << true;
        *row("DeleteLine") << "DeleteLine(1)\nPrint(LineCount)\nPrint(GetLine(1))" << abc << 0
                           << QStringList{"B", "C"} << "2|B" << true;
        *row("DeleteLine 0 is an error") << "DeleteLine(0)" << abc << 0 << abc << "Invalid Line Number: 0" << false;
        *row("AddLine") << "AddLine(\"D\")" << abc << 0 << QStringList{"A", "B", "C", "D"} << "" << true;
        *row("GotoLine clamps to the document")
            << "GotoLine(9)\nPrint(CurrentLineNum)\nGotoLine(-2)\nPrint(CurrentLineNum)" << abc << 1 << abc
            << "3|1" << false;
        *row("SelectLines in either order, clamped")
            << "SelectLines(3, 2)\nPrint(SelectStart)\nPrint(SelectEnd)\nSelectLines(0, 9)\nPrint(SelectStart)\n"
               "Print(SelectEnd)"
            << abc << 0 << abc << "2|3|1|3" << false;
        *row("SelectAll") << "SelectAll\nPrint(SelectStart)\nPrint(SelectEnd)" << abc << 1 << abc << "1|3" << false;
        *row("without a selection both ends are the caret's line")
            << "Print(SelectStart)\nPrint(SelectEnd)" << abc << 1 << abc << "2|2" << false;
        *row("GotoLine empties the selection")
            << "SelectAll\nGotoLine(2)\nPrint(SelectStart)\nPrint(SelectEnd)" << abc << 0 << abc << "2|2" << false;
        *row("ClearEditor") << "SetLine(1, \"Z\")\nClearEditor" << abc << 0 << QStringList() << "" << false;
    }
}

void TestHostFunctions::editor()
{
    QFETCH(QString, script);
    QFETCH(QStringList, lines);
    QFETCH(int, caret);
    QFETCH(QStringList, after);
    QFETCH(QString, printed);
    QFETCH(bool, modified);
    // The language comes from the prefix of the current data tag.
    const ScriptLanguage language =
        QString(QTest::currentDataTag()).startsWith("basic") ? ScriptLanguage::Basic : ScriptLanguage::Pascal;
    // Script line numbers count from 1, while the caret column counts from 0. So caret 1 on A B C
    // reports CurrentLineNum 2 and CurrentLine B, and GetLine(4) and GetLine(0) print empty
    // entries, as in "A||".
    f_->set_lines(lines);
    f_->view().move_caret_to_line(caret);
    // Both modified flags are cleared so that, afterwards, they show only what the script did.
    f_->view().set_modified(false);
    f_->rec().memo_modified = false;

    const Outcome o = run(script, language);
    // A failed run is compared by its error message, for example "Invalid Line Number: 4". Any
    // other run is compared by its printed lines joined with "|".
    QCOMPARE(o.status == ScriptRunStatus::Failed ? o.error : o.printed, printed);
    QCOMPARE(f_->view().lines(), after);
    // The view's flag and the record's memo_modified must agree. ClearEditor expects neither to be
    // set, even after SetLine changed a line.
    QCOMPARE(f_->view().modified(), modified);
    QCOMPARE(bool(f_->rec().memo_modified), modified);
}

// ---- files, print buffer and log ----

void TestHostFunctions::files_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("file");      // checked afterwards, relative to the data folder; none: not checked
    QTest::addColumn<QByteArray>("bytes");  // its expected contents
    QTest::addColumn<QStringList>("editor");
    QTest::addColumn<QString>("outcome");   // printed lines, or the error message

    // The editor holds OLD before every row, so rows that leave it alone expect old afterwards.
    const QStringList old{"OLD"};
    // In the CreateFile and SavePrint rows, each Writeln or Print line ends with CR LF and
    // WriteToFile adds nothing, which gives A\r\nB for Writeln A then Write B.
    for (const auto language : {ScriptLanguage::Basic, ScriptLanguage::Pascal}) {
        const QByteArray l = language == ScriptLanguage::Basic ? "basic: " : "pascal: ";
        auto row = [&](const char* name) { return &QTest::newRow((l + name).constData()); };
        *row("LoadFile from the read folder, any case")
            << "LoadFile(\"PROG.NC\")" << "" << QByteArray() << QStringList{"N1", "N2"} << "";
        *row("LoadFile of a missing file keeps the text")
            << "LoadFile(\"none.nc\")" << "" << QByteArray() << old << "";
        *row("LoadFile outside the request folders")
            << "LoadFile(\"../outside.nc\")" << "" << QByteArray() << old
            << "Outside Request Folders: ../outside.nc";
        *row("AddFile appends the file's lines")
            << "AddFile(\"prog.nc\")" << "" << QByteArray() << QStringList{"OLD", "N1", "N2"} << "";
        *row("AddFile of a missing file is an error")
            << "AddFile(\"none.nc\")" << "" << QByteArray() << old << "Can't find Filename none.nc";
        *row("CreateFile in the save folder, CR LF line ends")
            << "CreateFile(\"r.txt\")\nWritelnToFile(\"A\")\nWriteToFile(\"B\")\nCloseFile"
            << "out/r.txt" << QByteArray("A\r\nB") << old << "";
        *row("CreateFile empties an existing file")
            << "CreateFile(\"%DATA%prog.nc\")\nCloseFile" << "prog.nc" << QByteArray() << old << "";
        *row("writing without a script file is an error")
            << "WriteToFile(\"A\")" << "" << QByteArray() << old << "Script File Not Open For Writing";
        *row("a file opened for reading is not written")
            << "OpenFile(\"prog.nc\")\nWritelnToFile(\"A\")" << "prog.nc" << QByteArray("N1\r\nN2\r\n") << old
            << "Script File Not Open For Writing";
        *row("CloseFile closes the file for writing")
            << "CreateFile(\"r.txt\")\nCloseFile\nWriteToFile(\"A\")" << "out/r.txt" << QByteArray() << old
            << "Script File Not Open For Writing";
        *row("CreateFile outside the request folders")
            << "CreateFile(\"%DATA%../x.txt\")" << "" << QByteArray() << old
            << "Outside Request Folders: %DATA%../x.txt";
        *row("SavePrint with a bare name goes to the user data folder")
            << "Print(\"a\")\nPrint(\"b\")\nSavePrint(\"p.txt\")" << "p.txt" << QByteArray("a\r\nb\r\n") << old
            << "a|b";
        *row("ClearPrint empties the buffer")
            << "Print(\"a\")\nClearPrint\nPrint(\"b\")\nSavePrint(\"p.txt\")" << "p.txt" << QByteArray("b\r\n")
            << old << "b";
        *row("SavePrint with a folder inside the request folders")
            << "Print(\"a\")\nSavePrint(\"%DATA%out/q.txt\")" << "out/q.txt" << QByteArray("a\r\n") << old << "a";
        *row("SavePrint never replaces the settings file")
            << "Print(\"a\")\nSavePrint(\"DNC.INI\")" << "" << QByteArray() << old
            << "Cannot Replace System File: DNC.INI";
        *row("SavePrint outside the request folders")
            << "SavePrint(\"%DATA%../p.txt\")" << "" << QByteArray() << old
            << "Outside Request Folders: %DATA%../p.txt";
        *row("MyLog shows control characters as codes")
            << "MyLog(\"A\" + Chr(9) + \"B\")" << "" << QByteArray() << QStringList{"OLD", "A[#9]B"} << "";
    }
}

void TestHostFunctions::files()
{
    QFETCH(QString, script);
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, editor);
    QFETCH(QString, outcome);
    const ScriptLanguage language =
        QString(QTest::currentDataTag()).startsWith("basic") ? ScriptLanguage::Basic : ScriptLanguage::Pascal;
    // Every row starts with the same files: prog.nc in the data folder and outside.nc in its
    // parent folder. The parent lies outside the request folders, and the refused rows must not
    // reach it.
    write_file(data() + "prog.nc", "N1\r\nN2\r\n");
    write_file(data() + "../outside.nc", "SECRET\r\n");
    f_->set_lines({"OLD"});

    const Outcome o = run(script, language);
    // Error messages quote the name as the script wrote it, so %DATA% in the expectation is
    // replaced with the real folder too.
    QCOMPARE(o.status == ScriptRunStatus::Failed ? o.error : o.printed, QString(outcome).replace("%DATA%", data()));
    QCOMPARE(f_->view().lines(), editor);
    // An empty file column skips this check.
    if (!file.isEmpty())
        QCOMPARE(file_contents(data() + file), bytes);
    // LoadFile("PROG.NC") finds prog.nc, records the name as data() + "prog.nc", and leaves the
    // editor unmodified.
    if (script.startsWith("LoadFile(\"PROG")) {
        QCOMPARE(f_->rec().global_filename, data() + "prog.nc");
        QVERIFY(!f_->view().modified());
    }
    // For a missing file the name is still recorded, and the frame's status shows the full path.
    // The editor keeps OLD, as the row expects.
    if (script.startsWith("LoadFile(\"none")) {
        QCOMPARE(f_->rec().global_filename, data() + "none.nc");
        QCOMPARE(f_->status(), "Can't find Filename " + data() + "none.nc");
    }
    // Checked after every row: no script wrote into the parent folder through %DATA%../.
    QVERIFY(!QFile::exists(data() + "../x.txt"));
    QVERIFY(!QFile::exists(data() + "../p.txt"));
}

// ---- the file list ----

void TestHostFunctions::file_list_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("outcome");  // printed, or the error message; "%L" is the list folder

    // With the filter *.nc the count is 3: a.nc, b.NC and, as the row name says, the folder sub.
    // The walk from FirstListFile yields only a.nc and b.NC, and NextListFile past the last one
    // keeps b.NC.
    for (const auto language : {ScriptLanguage::Basic, ScriptLanguage::Pascal}) {
        const QByteArray l = language == ScriptLanguage::Basic ? "basic: " : "pascal: ";
        auto row = [&](const char* name) { return &QTest::newRow((l + name).constData()); };
        *row("count with a filter, folders included")
            << "Print(SetListFolder(\"%DATA%list\"))\nListFileFilter(\"*.nc\")\nPrint(ListFileCount)" << "True|3";
        *row("walking the files skips the folder and stops at the last")
            << "SetListFolder(\"%DATA%list\")\nListFileFilter(\"*.nc\")\nFirstListFile\nPrint(FileNameFromList)\n"
               "Print(IsLastListFile)\nNextListFile\nPrint(FileNameFromList)\nPrint(IsLastListFile)\nNextListFile\n"
               "Print(FileNameFromList)"
            << "%La.nc|False|%Lb.NC|True|%Lb.NC";
        *row("nothing selected")
            << "SetListFolder(\"%DATA%list\")\nPrint(FileNameFromList)\nPrint(IsLastListFile)" << "|False";
        *row("an empty list is at its last item")
            << "SetListFolder(\"%DATA%list/sub\")\nFirstListFile\nPrint(ListFileCount)\nPrint(IsLastListFile)"
            << "0|True";
        *row("a missing folder is not shown") << "Print(SetListFolder(\"%DATA%nope\"))" << "False";
        *row("a folder outside the request folders is refused")
            << "Print(SetListFolder(\"/\"))" << "Outside Request Folders: /";
        *row("the selected files")
            << "Print(GetSelectedFileCount)\nPrint(GetSelectedFilename(1))\nPrint(GetSelectedFilename(2))"
            << "2|%Lb.NC|";
    }
}

void TestHostFunctions::file_list()
{
    QFETCH(QString, script);
    QFETCH(QString, outcome);
    const ScriptLanguage language =
        QString(QTest::currentDataTag()).startsWith("basic") ? ScriptLanguage::Basic : ScriptLanguage::Pascal;
    // list ends with a slash, so %L in the expectations becomes the full prefix of each file name.
    const QString list = data() + "list/";
    QDir().mkpath(list + "sub");
    write_file(list + "a.nc", "A");
    write_file(list + "b.NC", "B");
    write_file(list + "c.txt", "C");
    // Two files are selected. GetSelectedFilename(1) is expected to print the second one, b.NC,
    // and GetSelectedFilename(2) to print nothing.
    f_->app_view().set_selected_files({list + "a.nc", list + "b.NC"});

    const Outcome o = run(script, language);
    QCOMPARE(o.status == ScriptRunStatus::Failed ? o.error : o.printed, QString(outcome).replace("%L", list));
}

// ---- the port ----

void TestHostFunctions::port_output_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("bytes");

    for (const auto language : {ScriptLanguage::Basic, ScriptLanguage::Pascal}) {
        const QByteArray l = language == ScriptLanguage::Basic ? "basic: " : "pascal: ";
        // With PunchAscii, the text goes out unchanged with no end of block, followed by XON
        // (0x11) and XOFF (0x13).
        QTest::newRow(l + "Output writes the text as it is, no end of block")
            << int(PunchAscii) << "Output(\"G1 X5\")\nSendXon\nSendXoff" << QByteArray("G1 X5\x11\x13");
        // With PunchIso, a character with an odd number of set bits gets bit 7 set. A (0x41) has
        // two bits and is unchanged, C (0x43) has three and goes out as 0xC3, and XON 0x11 has two
        // and stays 0x11.
        QTest::newRow(l + "ISO sets the parity bit of odd characters")
            << int(PunchIso) << "Output(\"AC\")\nSendXon" << QByteArray("A\xC3\x11");
    }
}

void TestHostFunctions::port_output()
{
    QFETCH(int, format);
    QFETCH(QString, script);
    QFETCH(QByteArray, bytes);
    const ScriptLanguage language =
        QString(QTest::currentDataTag()).startsWith("basic") ? ScriptLanguage::Basic : ScriptLanguage::Pascal;
    // The machine's port is replaced by one whose other end the test reads through pty.
    PtyPair& pty = f_->use_pty();
    f_->rec().punch_format = format;

    const Outcome o = run(script, language);
    QCOMPARE(o.error, QString());
    // Reads the expected number of bytes from the far end of the port and compares them.
    QCOMPARE(pty.read(int(bytes.size())), bytes);

    // A port that is closed is an error, not a silent loss.
    machine(0).port->close();
    // The same machine and script engine are reused for a second run after the port is closed.
    const Outcome closed = run("Output(\"X\")", language);
    QCOMPARE(closed.error, QString("Cannot Write To Port"));
}

void TestHostFunctions::send_file_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("answer");       // to the "Cant Open file:" question
    QTest::addColumn<QString>("printed");  // SendFile's result
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("aborted");

    // Each language gets the same six rows, with the language prefix in the tag as elsewhere.
    for (const char* l : {"basic: ", "pascal: "}) {
        // send.nc is written with LF line ends, and it is expected on the port with CR LF.
        QTest::newRow(QByteArray(l) + "the file's lines, without the output line script")
            << "%DATA%out/send.nc" << int(ResultOk) << "True" << QByteArray("N1 X1\r\nN2\r\n") << false;
        // SEND has no folder and no extension. It is expected to resolve to out/send.nc through
        // the save folder and the default extension.
        QTest::newRow(QByteArray(l) + "a bare name is taken from the save folder with the extension")
            << "SEND" << int(ResultOk) << "True" << QByteArray("N1 X1\r\nN2\r\n") << false;
        QTest::newRow(QByteArray(l) + "missing file, OK") << "none.nc" << int(ResultOk) << "False" << QByteArray()
                                                            << false;
        // Only the Cancel answer to the missing-file question sets abort2; with OK, SendFile just
        // returns False.
        QTest::newRow(QByteArray(l) + "missing file, Cancel aborts")
            << "none.nc" << int(ResultCancel) << "False" << QByteArray() << true;
        // A refused name and an empty name both return False and write nothing.
        QTest::newRow(QByteArray(l) + "outside the request folders")
            << "%DATA%../outside.nc" << int(ResultOk) << "False" << QByteArray() << false;
        QTest::newRow(QByteArray(l) + "empty name") << "" << int(ResultOk) << "False" << QByteArray() << false;
    }
}

void TestHostFunctions::send_file()
{
    QFETCH(QString, name);
    QFETCH(int, answer);
    QFETCH(QString, printed);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, aborted);
    const ScriptLanguage language =
        QString(QTest::currentDataTag()).startsWith("basic") ? ScriptLanguage::Basic : ScriptLanguage::Pascal;
    write_file(data() + "out/send.nc", "N1 X1\nN2\n");
    write_file(data() + "../outside.nc", "SECRET\r\n");
    // answers_ supplies the answer to the missing-file question and collects the messages shown.
    app().view = &answers_;
    answers_.ask_answer = answer;
    MachineSettingsRecord& r = f_->rec();
    r.xon = true;
    // abort2 starts false, so afterwards it reflects only what the send did.
    r.abort2 = false;
    // An output line script is set and ready: SendFile must not run it (the
    // engine is busy with this script, so running it would fail the send).
    r.SendLineScript = data() + "line.bas";
    r.compiled[1] = true;

    const Outcome o = run("Print(SendFile(\"" + name + "\"))", language);
    QCOMPARE(o.error, QString());
    QCOMPARE(o.printed, printed);
    QCOMPARE(f_->scripted()->written(), bytes);
    QCOMPARE(bool(r.abort2), aborted);
    // global_skip_basic_flag is expected to be clear after every send.
    QCOMPARE(bool(r.global_skip_basic_flag), false);
    // Only the missing-file rows show a message, and exactly one.
    if (name == "none.nc")
        QCOMPARE(answers_.messages.size(), 1);
}

// ---- Stop and Wait ----

void TestHostFunctions::stop_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("printed");

    for (const char* l : {"basic: ", "pascal: "}) {
        // Abort halts the script before "after" is printed. Ignore, and closing the box
        // (ResultCancel), let the script go on.
        QTest::newRow(QByteArray(l) + "Abort halts the script") << int(ResultAbort) << int(ScriptRunStatus::Halted)
                                                                << "before";
        QTest::newRow(QByteArray(l) + "Ignore goes on") << int(ResultIgnore) << int(ScriptRunStatus::Finished)
                                                        << "before|after";
        QTest::newRow(QByteArray(l) + "closing the box goes on")
            << int(ResultCancel) << int(ScriptRunStatus::Finished) << "before|after";
    }
}

void TestHostFunctions::stop()
{
    QFETCH(int, answer);
    QFETCH(int, status);
    QFETCH(QString, printed);
    const ScriptLanguage language =
        QString(QTest::currentDataTag()).startsWith("basic") ? ScriptLanguage::Basic : ScriptLanguage::Pascal;
    app().view = &answers_;
    answers_.ask_answer = answer;
    f_->rec().abort2 = false;

    // Stop shows "Warning " plus its text through answers_, and abort2 ends up set whatever the
    // answer.
    const Outcome o = run("Print(\"before\")\nStop(\"Tool broken\")\nPrint(\"after\")", language);
    QCOMPARE(int(o.status), status);
    QCOMPARE(o.printed, printed);
    QCOMPARE(answers_.messages, QStringList{"Warning Tool broken"});
    QVERIFY(f_->rec().abort2);
}

void TestHostFunctions::wait_ends_when_halted_on_main_thread()
{
    // The window goes on during a Wait on the main thread: this timer runs
    // inside it and halts the script, which ends the Wait.
    ScriptEngine* engine = machine(0).script_engine.get();
    bool timer_ran = false;
    // The timer fires after 20 ms, but only once an event loop runs, which here happens during the
    // Wait.
    QTimer::singleShot(20, [&] {
        timer_ran = true;
        engine->halt();
    });
    const Outcome o = run("Wait(600000)\nPrint(\"after\")", ScriptLanguage::Basic);
    // timer_ran proves the halt came from inside the Wait, and the empty buffer proves "after"
    // never ran.
    QVERIFY(timer_ran);
    QCOMPARE(int(o.status), int(ScriptRunStatus::Halted));
    QCOMPARE(o.printed, QString());
}

void TestHostFunctions::wait_ends_when_halted_on_another_thread()
{
    ScriptEngine* engine = machine(0).script_engine.get();
    // The script is loaded here and run directly on a std::thread instead of through run(), so
    // this thread stays free to poll and to halt it.
    QVERIFY(engine->load_source(program("ProcessMessages\nPrint(\"in\")\nWait(600000)\nPrint(\"after\")",
                                        ScriptLanguage::Pascal, data()),
                                ScriptLanguage::Pascal));
    machine(0).print_buffer.clear();
    // done is written by the runner and polled here, hence atomic.
    std::atomic<bool> done{false};
    ScriptRunResult result;
    std::thread runner([&] {
        // result is read only after join, which orders this write before the read.
        result = engine->run();
        done = true;
    });
    // ProcessMessages and Print hand over to this thread, which keeps its
    // event loop going; then the script waits until it is halted.
    QTRY_COMPARE_WITH_TIMEOUT(machine(0).print_buffer, QStringList{"in"}, kTimeout);
    // Still not done: the script is blocked in its 600000 ms Wait.
    QVERIFY(!done);
    // halt() is called from this thread while the runner is inside Wait.
    engine->halt();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), kTimeout);
    runner.join();
    QCOMPARE(int(result.status), int(ScriptRunStatus::Halted));
    // "after" never ran, so the buffer still holds only "in".
    QCOMPARE(machine(0).print_buffer, QStringList{"in"});
}

// ---- folder settings and the auto-save trigger ----

void TestHostFunctions::settings_and_auto_save_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("outcome");  // printed, or the error message

    // DefaultExt "NC" reads back as ".NC", and a read folder gains a trailing slash. A refused
    // setting or trigger fails with the name as the script wrote it.
    for (const auto language : {ScriptLanguage::Basic, ScriptLanguage::Pascal}) {
        const QByteArray l = language == ScriptLanguage::Basic ? "basic: " : "pascal: ";
        auto row = [&](const char* name) { return &QTest::newRow((l + name).constData()); };
        *row("DefaultExt is normalised") << "DefaultExt = \"NC\"\nPrint(DefaultExt)" << ".NC";
        *row("DefaultReadDir inside the request folders")
            << "DefaultReadDir = \"%DATA%out\"\nPrint(DefaultReadDir)" << "%DATA%out/";
        *row("DefaultSaveDir outside the request folders is refused")
            << "DefaultSaveDir = \"/etc\"" << "Outside Request Folders: /etc";
        *row("TriggerAutoSave names the reception")
            << "TriggerAutoSave(\"O100.nc\")\nPrint(GetMachineName)" << "M1";
        *row("TriggerAutoSave outside the request folders is refused")
            << "TriggerAutoSave(\"../../O100.nc\")" << "Outside Request Folders: ../../O100.nc";
    }
}

void TestHostFunctions::settings_and_auto_save()
{
    QFETCH(QString, script);
    QFETCH(QString, outcome);
    const ScriptLanguage language =
        QString(QTest::currentDataTag()).startsWith("basic") ? ScriptLanguage::Basic : ScriptLanguage::Pascal;
    MachineSettingsRecord& r = f_->rec();
    // auto_dnc_flag is turned on and the machine is named, and GetMachineName is then expected to
    // print M1.
    r.auto_dnc_flag = true;
    r.global_machinename = "M1";
    // Kept to show that no row changes the save folder, not even the refused DefaultSaveDir.
    const QString save_folder = r.DefaultSaveDirectory;

    const Outcome o = run(script, language);
    QCoreApplication::processEvents();  // the file name display
    // Finished runs are compared by their printed lines, and runs with any other status by their
    // error.
    QCOMPARE(o.status == ScriptRunStatus::Finished ? o.printed : o.error, QString(outcome).replace("%DATA%", data()));
    QCOMPARE(r.DefaultSaveDirectory, save_folder);
    // Only a TriggerAutoSave that finished sets the trigger and auto-receive flags; every other
    // row expects both to be clear.
    const bool triggered = o.status == ScriptRunStatus::Finished && script.startsWith("TriggerAutoSave");
    QCOMPARE(r.trigger_autosave_flag, triggered);
    QCOMPARE(r.auto_receive_flag, triggered);
    if (triggered) {
        // The reception's name goes into the save folder, while the view shows the bare name.
        QCOMPARE(r.global_filename, save_folder + "O100.nc");
        QCOMPARE(f_->view().filename(), QString("O100.nc"));
    }
}

// ---- the frame's actions ----

void TestHostFunctions::frame_actions_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("printed");
    QTest::addColumn<QString>("machine_status");  // the frame's status text afterwards; none: not checked

    const int halted = int(ScriptRunStatus::Halted);
    const int finished = int(ScriptRunStatus::Finished);
    for (const char* l : {"basic: ", "pascal: "}) {
        // Halted rows expect nothing printed, because "after" never runs. An empty machine_status
        // skips the status check.
        auto row = [&](const char* name) { return &QTest::newRow((QByteArray(l) + name).constData()); };
        *row("ScriptReset halts the script and closes its file")
            << "CreateFile(\"r.txt\")\nScriptReset\nPrint(\"after\")" << halted << "" << "";
        *row("ResetButton resets the machine, which halts its script")
            << "ResetButton\nPrint(\"after\")" << halted << "" << "";
        *row("Cancel stops the machine") << "Cancel\nPrint(\"after\")" << finished << "after" << "";
        *row("FinishedSending ends the send") << "FinishedSending" << finished << "" << "Finished Sending";
        *row("the paper-tape functions do nothing")
            << "PunchLeader(10)\nPunchManRead(\"X\")\nPrint(\"after\")" << finished << "after" << "";
    }
}

void TestHostFunctions::frame_actions()
{
    QFETCH(QString, script);
    QFETCH(int, status);
    QFETCH(QString, printed);
    QFETCH(QString, machine_status);
    const ScriptLanguage language =
        QString(QTest::currentDataTag()).startsWith("basic") ? ScriptLanguage::Basic : ScriptLanguage::Pascal;
    MachineSettingsRecord& r = f_->rec();
    // abort2 is cleared and punching set first, so that Cancel and ResetButton can be seen to
    // change them.
    r.abort2 = false;
    r.punching = true;

    const Outcome o = run(script, language);
    QCOMPARE(int(o.status), status);
    QCOMPARE(o.printed, printed);
    // No row may leave a script file open, including ScriptReset after CreateFile.
    QVERIFY(!machine(0).script_file);
    if (!machine_status.isEmpty())
        QCOMPARE(f_->status(), machine_status);
    if (script.startsWith("Cancel"))
        QVERIFY(!r.punching);
    // startsWith("Reset") matches only the ResetButton row. ScriptReset is not checked for abort2.
    if (script.startsWith("Reset"))
        QVERIFY(r.abort2);
}

void TestHostFunctions::punch_sends_the_editor_again()
{
    MachineSettingsRecord& r = f_->rec();
    // With no handshake and no wait for a start signal, the send starts without any help from the
    // test.
    r.comm_handshake = HandshakeNone;
    r.WaitForSignalChecked = false;
    f_->set_lines({"N1", "N2"});
    const Outcome o = run("Punch\nPrint(\"after\")", ScriptLanguage::Pascal);
    // The reset of the machine halts the calling script; the send follows.
    QCOMPARE(int(o.status), int(ScriptRunStatus::Halted));
    QTRY_COMPARE_WITH_TIMEOUT(f_->scripted()->written(), QByteArray("N1\r\nN2\r\n"), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(f_->status(), QString("Finished Sending"), kTimeout);
    QVERIFY(!r.RepeatSend);
}

// ---- multi-file sends ----

void TestHostFunctions::punch_multi_sends_last_to_first()
{
    // Each file holds one line that names it (A1, B1 or C1), so the order on the port can be read
    // back.
    for (const char* name : {"A", "B", "C"})
        write_file(data() + name + ".nc", QByteArray(name) + "1\r\n");
    MachineSettingsRecord& r = f_->rec();
    r.comm_handshake = HandshakeNone;
    r.WaitForSignalChecked = false;

    // No list and no selected files: nothing happens.
    QCOMPARE(run("PunchMulti", ScriptLanguage::Basic).error, QString());
    QVERIFY(!r.global_script_file_flag);
    QVERIFY(!multi_file_list::exists());

    // Three selected files go out from the last to the first.
    f_->app_view().set_selected_files({data() + "A.nc", data() + "B.nc", data() + "C.nc"});
    // Cleared again just before the run, so the true value checked below can only come from
    // PunchMulti itself.
    f_->rec().WaitForSignalChecked = false;
    const Outcome o = run("PunchMulti", ScriptLanguage::Pascal);
    QCOMPARE(o.error, QString());
    QVERIFY(r.global_script_file_flag);
    // The counter is 3 for three files. The editor already holds C1, the last selected file, which
    // goes first.
    QCOMPARE(r.global_script_file_counter, 3);
    QCOMPARE(f_->view().lines(), QStringList{"C1"});
    QVERIFY(r.WaitForSignalChecked);
    // The send waits for the machine's start signal; let it go at once.
    r.WaitForSignalChecked = false;
    // When global_script_file_flag falls the list is done. The bytes are then polled until A1, the
    // last to go, has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(!r.global_script_file_flag, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(f_->scripted()->written().contains("A1"), kTimeout);
    const QByteArray sent = f_->scripted()->written();
    // Checks that C1 comes before B1, which comes before A1. shown_bytes renders the sent bytes
    // for the failure message.
    QVERIFY2(sent.indexOf("C1") < sent.indexOf("B1") && sent.indexOf("B1") < sent.indexOf("A1"),
             qPrintable(shown_bytes(sent)));
    QVERIFY(!multi_file_list::exists());
}

void TestHostFunctions::reset_frees_the_multi_file_list()
{
    write_file(data() + "A.nc", "A1\r\n");
    // The batch file lists one valid name and one outside the request folders.
    write_file(data() + "list.txt", "A.nc\r\n../outside.nc\r\n");
    // /etc/hostname lies outside the request folders too, so three adds are attempted and two
    // names are refused.
    const Outcome o = run("AddMultiFile(\"A.nc\")\nAddBatchFile(\"list.txt\")\nAddMultiFile(\"/etc/hostname\")",
                          ScriptLanguage::Basic);
    QCOMPARE(o.error, QString());
    // The names outside the request folders were left out with a note.
    QCOMPARE(multi_file_list::size(), 2);
    QCOMPARE(multi_file_list::entry(1).value_or(QString()), data() + "A.nc");
    QCOMPARE(f_->status(), QString("Outside Request Folders: /etc/hostname"));
    // reset_action(0) resets machine 0, which is expected to discard the list.
    reset_action(0);
    QVERIFY(!multi_file_list::exists());
}

QTEST_GUILESS_MAIN(TestHostFunctions)
#include "test_host_functions.moc"
