// The headless executable: runs until SIGTERM, closes like the window does,
// and prints the effective settings on request without writing anything.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Each test starts the built executable against the shared temporary folder dir_; init() empties
// that folder before every test, so an ini written by one test never reaches the next.
class HeadlessServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Writes the bytes exactly as given, replacing any earlier content; the name parameter lets a
    // test use another spelling of the file name, such as DNC.ini.
    void write_ini(const QByteArray& text, const QString& name = "dnc.ini")
    {
        QFile f(dir_.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Returns the file's raw bytes, or an empty array when it cannot be opened, so a byte
    // comparison also fails when the file has gone.
    QByteArray ini_text(const QString& name = "dnc.ini")
    {
        QFile f(dir_.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // code stays -1 when the process timed out or did not exit normally, so any comparison with an
    // expected exit code fails.
    struct Run {
        int code = -1;
        QStringList out;
        QString err;
    };
    // Runs --check-config on the given data folder; out holds only the non-empty standard output
    // lines, and err holds the whole of standard error.
    Run check_config(const QString& data)
    {
        QProcess p;
        p.start(TOLVANE_EXE, {"--check-config", "--data", data});
        Run run;
        // A run that takes longer than 20 s, or that ends by a crash, returns the default Run with
        // code -1.
        if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit)
            return run;
        run.code = p.exitCode();
        run.out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        run.err = QString::fromUtf8(p.readAllStandardError());
        return run;
    }
    // Runs the headless server until it is up, then stops it with SIGTERM.
    void run_and_stop()
    {
        QProcess server;
        server.start(TOLVANE_EXE, {"--headless", "--data", dir_.path()});
        QVERIFY(server.waitForStarted());
        QByteArray out;
        // readAllStandardOutput drains the buffer, so the output is gathered across retries; QTRY
        // retries the expression until it holds or 20000 ms pass.
        QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).contains("running with"),
                                 20000);
        ::kill(pid_t(server.processId()), SIGTERM);
        QVERIFY(server.waitForFinished(20000));
        // Exit code 0 after SIGTERM means the server went through its orderly close.
        QCOMPARE(server.exitCode(), 0);
    }

private Q_SLOTS:
    // Runs before every test function; it removes only the files in the folder and leaves any
    // subfolders in place.
    void init()
    {
        for (const QString& name : QDir(dir_.path()).entryList(QDir::Files))
            QFile::remove(dir_.filePath(name));
    }

    // Each row runs the test below with one stop signal, and all three signals are expected to
    // close the server the same way.
    void sigterm_closes_and_writes_last_machine_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void sigterm_closes_and_writes_last_machine()
    {
        QFETCH(int, signal);
        // 16 machines on ports that do not exist: the server still runs.
        QByteArray ini = "[Tolvane]\nMultiServer=1\nLastMachine=M7\n";
        // Builds sections M1 to M16 with CommPort 201 to 216, so the server should report "running
        // with 16".
        for (int i = 1; i <= 16; ++i)
            ini += "[M" + QByteArray::number(i) + "]\nCommPort=" + QByteArray::number(200 + i) + "\n";
        write_ini(ini);

        QProcess server;
        server.start(TOLVANE_EXE, {"--headless", "--data", dir_.path()});
        QVERIFY(server.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += server.readAllStandardOutput()).contains("running with 16"),
                                 20000);
        ::kill(pid_t(server.processId()), signal);
        QVERIFY(server.waitForFinished(20000));
        // NormalExit shows that the process returned by itself rather than being ended by the
        // signal.
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        // The file was written with LF line ends, but the expected line ends in CR LF, so the
        // close rewrites LastMachine with CR LF.
        QVERIFY(ini_text().contains("LastMachine=M7\r\n"));
        // Every machine's close note reached the output before the end.
        out += server.readAllStandardOutput();
        for (int i = 1; i <= 16; ++i)
            QVERIFY2(out.contains(" M" + QByteArray::number(i) + ": Closing Tolvane\n"), out.constData());
    }

    // The file holds values the program does not keep as written: the expected output reports
    // CommDataBits 9 as 7, DefaultExt *.nc as .nc, AutoServe 1 as 0 and an empty CommParity as N.
    void check_config_prints_effective_values_and_writes_nothing()
    {
        const QByteArray ini = "[Tolvane]\n[Mill]\nCommDataBits=9\nDefaultExt=*.nc\n"
                               "FileType=2\nAutoServe=1\n[Lathe]\nCommParity=\n";
        write_ini(ini);
        QProcess p;
        p.start(TOLVANE_EXE, {"--check-config", "--data", dir_.path()});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        // The two machine sections print matching lists of keys, so the number of lines is even.
        QCOMPARE(lines.size() % 2, 0);
        for (const char* line : {"Mill.CommDataBits=7", "Mill.DefaultExt=.nc", "Mill.AutoServe=0",
                                 "Mill.WaitForSignal=0", "Lathe.CommParity=N", "Lathe.CommParity=N",
                                 "Lathe.SendByLine=0", "Lathe.AutoSavePrefix="})
            QVERIFY2(lines.contains(line), line);
        // Mill is printed first, and its first key is PunchType; since the file sets none, it
        // shows 1.
        QCOMPARE(lines.first(), QString("Mill.PunchType=1"));
        // A byte-for-byte match shows that --check-config left the file untouched.
        QCOMPARE(ini_text(), ini);
    }

    void check_config_stops_without_configuration_data()
    {
        // The data path is joined to the test folder; an empty value points at the test folder
        // itself.
        QTest::addColumn<QString>("data");  // below the test folder
        QTest::addColumn<bool>("with_ini");
        QTest::addColumn<QString>("reason");
        // Here a dnc.ini is written, but the data folder given is a subfolder that does not exist.
        QTest::newRow("missing data folder") << "nothing/here" << true << "does not exist";
        QTest::newRow("no dnc.ini") << "" << false << "no dnc.ini";
    }
    void check_config_stops_without_configuration()
    {
        QFETCH(QString, data);
        QFETCH(bool, with_ini);
        QFETCH(QString, reason);
        if (with_ini)
            write_ini("[Mill]\n");
        const Run run = check_config(dir_.filePath(data));
        // Exit code 2 means no configuration could be read, while load errors give 1; standard
        // output stays empty in both rows.
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        // The file exists only when the row wrote it, so --check-config never creates a dnc.ini.
        QCOMPARE(QFile::exists(dir_.filePath("dnc.ini")), with_ini);
    }

    void check_config_lists_load_errors_after_values()
    {
        const QByteArray ini = "[Tolvane]\nScriptTimeLimit=soon\nRequestRoots=" +
                               dir_.path().toUtf8() + ";/no/such/root\n"
                               "[Mill]\nStripChars=<12\nPunchType=2\nCharTransFile=/no/such.tbl\n"
                               "DefaultDir=/no/such/folder/\n"
                               "[Lathe]\nStripChars=<13>\n[MILL]\nCommPort=9\n";
        write_ini(ini);
        const Run run = check_config(dir_.path());
        // Exit code 1 means the load had errors but values were still printed.
        QCOMPARE(run.code, 1);
        // Errors are checked in this order; for Mill, DefaultDir comes before CharTransFile
        // although the file has them the other way round.
        const QStringList expected_errors = {
            "Tolvane.ScriptTimeLimit: ", "Tolvane.RequestRoots: the folder /no/such/root/",
            "Mill.StripChars: ", "Mill.DefaultDir: the folder /no/such/folder/ does not exist",
            "Mill.CharTransFile: cannot find the translation file /no/such.tbl"};
        // Every value line first, then one line per error, then the warning.
        const qsizetype values = run.out.size() - expected_errors.size() - 1;
        QVERIFY(values > 0);
        for (qsizetype i = 0; i < values; ++i)
            QVERIFY2(run.out[i].contains('=') && !run.out[i].contains(": "), qPrintable(run.out[i]));
        for (qsizetype i = 0; i < expected_errors.size(); ++i)
            QVERIFY2(run.out[values + i].startsWith(expected_errors[i]), qPrintable(run.out[values + i]));
        QVERIFY(run.out.last().startsWith("warning: line 11: section [MILL] repeats [Mill]"));
        // The CommPort=9 under the repeated [MILL] is not applied: Mill keeps 1, and no MILL
        // machine is printed.
        QVERIFY(run.out.contains("Mill.CommPort=1"));
        QVERIFY(!run.out.contains("MILL.CommPort=9"));
        QCOMPARE(ini_text(), ini);
    }

    // COM ports on network device servers: well-formed addresses pass,
    // malformed ones are named with the reason; device paths are left alone.
    void check_config_checks_device_server_ports()
    {
        // Ports 1 to 3 are accepted: an rfc2217 host with a port, a TCP scheme in upper case with
        // a bracketed IPv6 host, and a device path. Ports 4 to 6 fail: no port, a port above
        // 65535, and an unknown scheme.
        write_ini("[Tolvane]\nComPort1=rfc2217://10.0.0.5:2001\nComPort2=TCP://[::1]:4001\n"
                  "ComPort3=/dev/ttyUSB0\nComPort4=tcp://10.0.0.5\nComPort5=rfc2217://ds:99999\n"
                  "ComPort6=telnet://ds:23\n[Mill]\n");
        const Run run = check_config(dir_.path());
        QCOMPARE(run.code, 1);
        // Only the three errors match this pattern, so the ComPort settings themselves are not
        // printed as value lines.
        const QStringList errors = run.out.filter(QRegularExpression("^Tolvane\\.ComPort"));
        QCOMPARE(errors.size(), 3);
        QVERIFY2(errors[0].startsWith("Tolvane.ComPort4: the port number is missing"), qPrintable(errors[0]));
        // The error ends with the text the file gave, after a colon.
        QVERIFY2(errors[0].endsWith(": tcp://10.0.0.5"), qPrintable(errors[0]));
        QVERIFY2(errors[1].startsWith("Tolvane.ComPort5: \"99999\" is not a port number"), qPrintable(errors[1]));
        QVERIFY2(errors[2].startsWith("Tolvane.ComPort6: unknown scheme"), qPrintable(errors[2]));
    }

    void check_config_warns_but_passes()
    {
        // Section names that differ only in case produce a warning, not an error, so the exit code
        // stays 0.
        write_ini("[Mill]\n[mill]\n");
        const Run run = check_config(dir_.path());
        QCOMPARE(run.code, 0);
        QVERIFY(run.out.last().startsWith("warning: line 2: section [mill] repeats [Mill]"));
    }

    // DNC.ini is dnc.ini: it is read, and no second file with a Default machine appears.
    void reads_dnc_ini_in_any_case()
    {
        // The name is in upper case and the lines end in CR LF; on a case-sensitive file system,
        // dnc.ini would be a different file.
        write_ini("[Tolvane]\r\nLastMachine=Lathe\r\n[Mill]\r\nCommPort=203\r\n[Lathe]\r\n"
                  "CommPort=204\r\n", "DNC.ini");
        const Run run = check_config(dir_.path());
        QCOMPARE(run.code, 0);
        QVERIFY(run.out.contains("Mill.CommPort=203"));
        run_and_stop();
        // After the run, no lower-case dnc.ini has been created beside the upper-case DNC.ini.
        QVERIFY(!QFile::exists(dir_.filePath("dnc.ini")));
        QVERIFY(ini_text("DNC.ini").startsWith("[Tolvane]\r\nLastMachine=Lathe\r\n"));
    }

    // A Latin-1 file: the machine keeps its name and the close writes leave
    // every other byte as it was.
    void latin1_configuration_survives_a_run()
    {
        // The bytes above 0x7F are Latin-1; the output expected below shows that the program reads
        // the section name as Müller.
        const QByteArray before = "; Fr\xE4se links\r\n[Tolvane]\r\nLastMachine=M\xFCller\r\n"
                                  "[M\xFCller]\r\nCommPort=201\r\n; f\xFCr sp\xE4ter\r\n";
        write_ini(before);
        const Run run = check_config(dir_.path());
        QCOMPARE(run.code, 0);
        // Standard output is UTF-8, so the Latin-1 name comes out re-encoded.
        QVERIFY(run.out.contains(QString::fromUtf8("Müller.CommPort=201")));
        run_and_stop();
        const QByteArray after = ini_text();
        QVERIFY2(after.startsWith("; Fr\xE4se links\r\n[Tolvane]\r\nLastMachine=M\xFCller\r\n"),
                 after.constData());
        QVERIFY(after.contains("[M\xFCller]\r\nCommPort=201\r\n; f\xFCr sp\xE4ter\r\n"));
        // Any section written under a differently encoded name would also start with "[M", so a
        // count of 1 shows no second section was added.
        QCOMPARE(after.count("[M"), 1);
    }
};

QTEST_GUILESS_MAIN(HeadlessServiceTest)
#include "test_headless_service.moc"
