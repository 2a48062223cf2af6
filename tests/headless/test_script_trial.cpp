// Trying a script from the command line: the built tolvane runs a script
// file with --run-script as a machine's output line script over --line texts
// or standard input, or as its send script, and the test reads standard
// output, standard error and the exit code. The README's example scripts in
// examples/scripts/ run here too, with their documented results.

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// TEST_SOURCE_DIR comes from the build; the trailing slash lets a file name be added directly.
const QString kExamples = QStringLiteral(TEST_SOURCE_DIR "/../examples/scripts/");

}  // namespace

// A single table-driven test; every row shares the dnc.ini that initTestCase writes into the
// temporary folder.
class TestScriptTrial : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.path() + '/' + name; }
    // Returns true only when the file opens and every byte is written.
    bool write(const QString& name, const QByteArray& bytes) const
    {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Mill comes first and is the machine used when no --machine is given, as the "Mill:"
        // notes in the rows below show; Lathe has StripBlankLines=1.
        QVERIFY(write("dnc.ini", "[Tolvane]\r\nMultiServer=1\r\n\r\n[Mill]\r\nCommPort=1\r\n\r\n"
                                 "[Lathe]\r\nCommPort=2\r\nStripBlankLines=1\r\n"));
    }

    void run_data()
    {
        QTest::addColumn<QString>("script");     // a file in examples/scripts/, or "name=source" written here
        QTest::addColumn<QStringList>("args");   // after --run-script FILE --data DIR
        QTest::addColumn<QByteArray>("input");   // standard input
        QTest::addColumn<QByteArray>("output");  // standard output ("%DATE" is today, yyyy-MM-dd)
        QTest::addColumn<QString>("errors");     // standard error starts with ("%F" is the script's path); none: empty
        QTest::addColumn<int>("code");

        // X is replaced by U in the program text, but the X inside the parenthesised comment is
        // kept.
        QTest::newRow("lathe: X becomes U, not in comments")
            << "lathe_x_to_u.bas" << QStringList{"--line", "G0 X20. Z1.", "--line", "G1 X18.5 (X FINISH)"}
            << QByteArray() << QByteArray("G0 U20. Z1.\nG1 U18.5 (X FINISH)\n") << "" << 0;
        // No --line arguments, so the script reads its lines from standard input; run() replaces
        // %DATE with today's date.
        QTest::newRow("comments dropped, header with the date, from standard input")
            << "clean_with_header.bas" << QStringList{}
            << QByteArray("%\nO1000 (PART 7)\n(ROUGH CUT)\nG0 X10.\nM30\n%\n")
            << QByteArray("(SENT %DATE)\n%\nO1000\nG0 X10.\nM30\n%\n") << "" << 0;
        // Scaling by the factor gives X10. to X5. and Y-2.5 to Y-1.25; plain numbers such as Y0
        // come back as Y0..
        QTest::newRow("program scaled by a factor")
            << "scale_program.bas"
            << QStringList{"--line", "G1 X10. Y-2.5 F200", "--line", "G2 X4 Y0 I-1. J0 (R5)"}
            << QByteArray() << QByteArray("G1 X5. Y-1.25 F200\nG2 X2. Y0. I-0.5 J0. (R5)\n") << "" << 0;
        // Standard input is split into the same three lines whether a line ends in LF, in CR LF,
        // or has no line end at all.
        QTest::newRow("first and last line of standard input, CR LF or not")
            << "flags.bas=SetIOLine IsFirstLine & \",\" & IsLastLine & \",\" & GetIOLine\n"
            << QStringList{} << QByteArray("N1\nN2\r\nN3")
            << QByteArray("True,False,N1\nFalse,False,N2\nFalse,True,N3\n") << "" << 0;
        // The script sees N1 with CR LF appended, which is Mill's end of block; the output then
        // ends the line with a single LF.
        QTest::newRow("the line arrives with the machine's end of block")
            << "eob.bas=SetIOLine Replace(Replace(GetIOLine, Chr(13), \"<CR>\"), Chr(10), \"<LF>\")\n"
            << QStringList{"--line", "N1"} << QByteArray() << QByteArray("N1<CR><LF>\n") << "" << 0;
        // The machine name is matched without regard to case. The empty line is skipped by Lathe's
        // StripBlankLines before the script runs, and the line the script empties is not printed.
        QTest::newRow("the named machine's settings: blank lines skipped, emptied lines dropped")
            << "name.bas=If InStr(GetIOLine, \"DROP\") > 0 Then SetIOLine \"\" Else SetIOLine GetMachineName & \" \" & GetIOLine\n"
            << QStringList{"--machine", "lathe", "--line", "N1", "--line", "", "--line", "DROP", "--line", "N2"}
            << QByteArray() << QByteArray("Lathe N1\nLathe N2\n") << "" << 0;
        // Global1 keeps its value between lines, and each Note goes to standard error prefixed
        // with the machine name.
        QTest::newRow("globals last from line to line; notes go to standard error")
            << "count.bas=Global1 = Global1 + 1\nNote \"line \" & Global1\nSetIOLine Global1 & \" \" & GetIOLine\n"
            << QStringList{"--line", "A", "--line", "B"} << QByteArray() << QByteArray("1 A\n2 B\n")
            << "Mill: line 1\nMill: line 2" << 0;
        QTest::newRow("send script: the lines are the editor")
            << "send.bas=Note \"sending \" & GetMachineName\n"
            << QStringList{"--event", "send", "--line", "N1", "--line", "N2"} << QByteArray()
            << QByteArray("N1\nN2\n") << "Mill: sending Mill" << 0;

        QTest::newRow("compile error: file, line and column")
            << "bad.bas=x = 1\ny = 2 + * 3\n" << QStringList{"--line", "N1"} << QByteArray() << QByteArray()
            << "%F:2:" << 1;
        QTest::newRow("runtime error: the lines before it are out")
            << "fail.bas=If GetIOLine <> \"N1\" & vbCrLf Then x = 1 / 0\n"
            << QStringList{"--line", "N1", "--line", "N2", "--line", "N3"} << QByteArray() << QByteArray("N1\n")
            << "%F:1:" << 1;
        QTest::newRow("runtime error in the send script")
            << "sendfail.bas=x = 1 / 0\n" << QStringList{"--event", "send"} << QByteArray() << QByteArray()
            << "%F:1:" << 1;
        // An empty script column leaves gone.bas unwritten, so the path names a file that does not
        // exist.
        QTest::newRow("missing script file")
            << "" << QStringList{"--line", "N1"} << QByteArray() << QByteArray() << "%F: Cannot open" << 1;
        // Errors in the arguments exit with 2, while script errors exit with 1.
        QTest::newRow("unknown machine")
            << "ok.bas=x = 1\n" << QStringList{"--machine", "Grinder"} << QByteArray() << QByteArray()
            << "tolvane: there is no machine Grinder" << 2;
        QTest::newRow("unknown event")
            << "ok.bas=x = 1\n" << QStringList{"--event", "punch"} << QByteArray() << QByteArray()
            << "tolvane: --event takes send or receive" << 2;
    }
    void run()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QFETCH(QString, errors);
        QFETCH(int, code);
        QString file;
        if (script.isEmpty()) {
            file = path("gone.bas");
        } else if (script.contains('=')) {
            // The split is at the first '=', so the script source may itself contain '=', as
            // count.bas does.
            const qsizetype eq = script.indexOf('=');
            file = path(script.left(eq));
            QVERIFY(write(script.left(eq), script.mid(eq + 1).toUtf8()));
        } else {
            file = kExamples + script;
            QVERIFY2(QFile::exists(file), qPrintable(file));
        }
        QProcess p;
        // Each row's arguments follow the fixed --run-script and --data arguments.
        p.start(TOLVANE_EXE, QStringList{"--run-script", file, "--data", dir_.path()} + args);
        QVERIFY(p.waitForStarted());
        p.write(input);
        // Closing standard input, even after an empty write, gives a script that reads it an end
        // of input instead of a wait.
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(30000));
        const QByteArray out = p.readAllStandardOutput();
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QByteArray expected =
            QByteArray(output).replace("%DATE", QDate::currentDate().toString("yyyy-MM-dd").toUtf8());
        QCOMPARE(out, expected);
        if (errors.isEmpty())
            QVERIFY2(err.isEmpty(), qPrintable(err));
        else
            QVERIFY2(err.startsWith(QString(errors).replace("%F", file)), qPrintable(err));
        QCOMPARE(p.exitCode(), code);
    }
};

QTEST_GUILESS_MAIN(TestScriptTrial)
#include "test_script_trial.moc"
