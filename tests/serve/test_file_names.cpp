// File names from request lines, program-number lines of the auto-save
// marker, and the numbering of backup copies: pure functions, as tables.

#include "serve/backup_copies.h"
#include "serve/request_names.h"

#include <QTest>

using namespace tolvane;

// Checks four file-service functions as tables: the name a request line asks for, where that name
// lands in a folder, the program-number line the auto-save marker gives, and the next backup copy
// name. Each test slot has a `_data` slot of the same name, and QtTest runs the test once per row,
// fetching the columns by name. A new case is one more `newRow` with every column in order. Each
// row builds its own inputs, and the backup listing is passed in as a list, so rows share no
// state.
class FileNamesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty expected name means nothing was found. A bare command with only blanks after it
    // gives `temp` plus the default extension. Backslashes come out as slashes, so `..\OLD\X1`
    // with `.nc` gives `../OLD/X1.nc`. The row with `.*` shows that this extension adds nothing.
    void name_in_request_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("end_char");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("get with extension added") << "(G* O1234)" << "(G*" << ")" << ".nc" << "" << "O1234.nc";
        QTest::newRow("command not in line") << "(S* O1234)" << "(G*" << ")" << ".nc" << "" << "";
        QTest::newRow("empty command never matches") << "(G* O1)" << "" << ")" << ".nc" << "" << "";
        QTest::newRow("nothing after the command") << "(G*)" << "(G*" << ")" << ".nc" << "" << "temp.nc";
        QTest::newRow("blanks only") << "(G*   )" << "(G*" << ")" << ".nc" << "" << "temp.nc";
        QTest::newRow("own extension kept") << "(G* PART.TAP)" << "(G*" << ")" << ".nc" << "" << "PART.TAP";
        QTest::newRow("star extension adds none") << "(G* P5)" << "(G*" << ")" << ".*" << "" << "P5";
        QTest::newRow("backslash folders") << "(G* ..\\OLD\\X1)" << "(G*" << ")" << ".nc" << "" << "../OLD/X1.nc";
        QTest::newRow("slash folder, dot in folder name") << "(G* V1.2/P10)" << "(G*" << ")" << ".nc" << "" << "V1.2/P10.nc";
        // With no end char, the name still stops at the first closing paren, so the later `(OLD)`
        // never reaches the name.
        QTest::newRow("empty end char cuts at paren") << "(S* AB) (OLD)" << "(S*" << "" << ".nc" << "" << "AB.nc";
        QTest::newRow("other end char") << "(S* AB] (OLD)" << "(S*" << "]" << ".nc" << "" << "AB.nc";
        QTest::newRow("no end char in line keeps text") << "(S* AB" << "(S*" << ")" << ".nc" << "" << "AB.nc";
        QTest::newRow("control characters trimmed") << "(G*\t O7 \x01)" << "(G*" << ")" << ".nc" << "" << "O7.nc";
        QTest::newRow("first occurrence counts") << "(G* A) (G* B)" << "(G*" << ")" << ".nc" << "" << "A.nc";
        // The prefix goes before the file part only, after any folder. It is added only for the
        // `(A*` command: the `(S*` row with the same prefix gets none.
        QTest::newRow("auto-save prefix") << "(A* PART6)" << "(A*" << ")" << ".nc" << "M1_" << "M1_PART6.nc";
        QTest::newRow("prefix on the file part") << "(A* SUB/PART6)" << "(A*" << ")" << ".nc" << "M1_" << "SUB/M1_PART6.nc";
        QTest::newRow("prefix only for the auto-save command") << "(S* PART6)" << "(S*" << ")" << ".nc" << "M1_" << "PART6.nc";
    }
    void name_in_request()
    {
        QFETCH(QString, line);
        QFETCH(QString, command);
        QFETCH(QString, end_char);
        QFETCH(QString, extension);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        // A fresh `NameRules` per row, so a value from one row cannot leak into the next; only
        // these three fields are set.
        NameRules rules;
        rules.end_comment_char = end_char;
        rules.default_extension = extension;
        rules.auto_save_prefix = prefix;
        QCOMPARE(tolvane::name_in_request(line, command, rules), expected);
    }

    // Relative names are joined to the folder and `..` climbs one level: `/nc/read/` with
    // `../OLD/X1.nc` gives `/nc/OLD/X1.nc`. A folder lacking its last slash still gets one between
    // the folder and the name.
    void name_in_folder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare name") << "O1.nc" << "/nc/read/" << "/nc/read/O1.nc";
        QTest::newRow("relative folder from the default folder") << "../OLD/X1.nc" << "/nc/read/" << "/nc/OLD/X1.nc";
        QTest::newRow("sub folder") << "P/10.nc" << "/nc/read/" << "/nc/read/P/10.nc";
        QTest::newRow("absolute name kept") << "/srv/x/A.nc" << "/nc/read/" << "/srv/x/A.nc";
        QTest::newRow("folder without slash") << "A.nc" << "/nc" << "/nc/A.nc";
    }
    void name_in_folder()
    {
        QFETCH(QString, name);
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(tolvane::name_in_folder(name, folder), expected);
    }

    // The number after the marker is padded to four digits, so `O12` gives `O0012`. A fraction is
    // cut and blanks inside the number are joined (`O 1 2` gives `O0012`). Six digits stay six,
    // and a line not starting with the marker gives an empty result.
    void program_number_line_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("marker");
        QTest::addColumn<QString>("expected");
        QTest::newRow("O with comment") << "O12 (FLANGE)" << "O" << "O0012";
        QTest::newRow("colon") << ":345" << ":" << ":0345";
        QTest::newRow("fraction truncated") << "O1.5 (TEST)" << "O" << "O0001";
        QTest::newRow("no number") << "O" << "O" << "O0000";
        QTest::newRow("long number kept") << "O123456" << "O" << "O123456";
        QTest::newRow("must begin with the marker") << "N5 O7" << "O" << "";
        QTest::newRow("blanks in the number") << "O 1 2" << "O" << "O0012";
    }
    void program_number_line()
    {
        QFETCH(QString, line);
        QFETCH(QString, marker);
        QFETCH(QString, expected);
        QCOMPARE(tolvane::program_number_line(line, marker), expected);
    }

    // Only listing entries of the form base, dash, number, same extension count, with case
    // ignored. The base is the saved name up to its first dot. The largest number plus one wins,
    // as two digits at least, so `A-99.nc` leads to `A-100.nc`. The saved name's own extension
    // case is kept: `p1.NC` with `P1-04.nc` gives `p1-05.NC`.
    void next_backup_name_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QStringList>("listing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first copy") << "0012.nc" << QStringList{} << "0012-01.nc";
        QTest::newRow("after two") << "0012.nc" << QStringList{"0012-01.nc", "0012-02.nc"} << "0012-03.nc";
        QTest::newRow("largest wins, others ignored")
            << "0012.nc" << QStringList{"0012-07.nc", "0012.nc", "0012X-09.nc"} << "0012-08.nc";
        QTest::newRow("case does not matter") << "p1.NC" << QStringList{"P1-04.nc"} << "p1-05.NC";
        QTest::newRow("other extension ignored") << "0012.nc" << QStringList{"0012-05.tap"} << "0012-01.nc";
        QTest::newRow("not a number counts 0") << "0012.nc" << QStringList{"0012-AB.nc"} << "0012-01.nc";
        QTest::newRow("no extension") << "PROG" << QStringList{"PROG-03"} << "PROG-04";
        QTest::newRow("three digits") << "A.nc" << QStringList{"A-99.nc"} << "A-100.nc";
        QTest::newRow("base before the first dot") << "A.B.nc" << QStringList{"A-02.nc"} << "A-03.nc";
    }
    void next_backup_name()
    {
        QFETCH(QString, saved);
        QFETCH(QStringList, listing);
        QFETCH(QString, expected);
        QCOMPARE(tolvane::next_backup_name(saved, listing), expected);
    }
};

// Builds a `main` that runs every slot under a `QCoreApplication`, without a GUI.
QTEST_GUILESS_MAIN(FileNamesTest)
#include "test_file_names.moc"
