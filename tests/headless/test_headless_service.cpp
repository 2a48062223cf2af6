// The headless executable: runs until SIGTERM, closes like the window does,
// and prints the effective settings on request without writing anything.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class HeadlessServiceTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    void write_ini(const QByteArray& text)
    {
        QFile f(dir_.filePath("dnc.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray ini_text()
    {
        QFile f(dir_.filePath("dnc.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void sigterm_closes_and_writes_last_machine_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void sigterm_closes_and_writes_last_machine()
    {
        QFETCH(int, signal);
        // 16 machines on ports that do not exist: the server still runs.
        QByteArray ini = "[Tolvane]\nMultiServer=1\nLastMachine=M7\n";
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
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
        QVERIFY(ini_text().contains("LastMachine=M7\r\n"));
    }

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
        QCOMPARE(lines.size() % 2, 0);
        for (const char* line : {"Mill.CommDataBits=7", "Mill.DefaultExt=.nc", "Mill.AutoServe=0",
                                 "Mill.WaitForSignal=0", "Lathe.CommParity=N", "Lathe.CommParity=N",
                                 "Lathe.SendByLine=0", "Lathe.AutoSavePrefix="})
            QVERIFY2(lines.contains(line), line);
        QCOMPARE(lines.first(), QString("Mill.PunchType=1"));
        QCOMPARE(ini_text(), ini);
    }
};

QTEST_GUILESS_MAIN(HeadlessServiceTest)
#include "test_headless_service.moc"
