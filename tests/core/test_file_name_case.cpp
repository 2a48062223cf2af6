// Names from a machine match the folder's files without regard to case: the
// exact spelling first, then the first case variant in sorted order.

#include "core/file_name_case.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

// The tree is built once in initTestCase, and every row reads the same files. No row creates or
// removes anything.
class FileNameCaseTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString root_;  // the folder holding the tree, no trailing '/'

    void touch(const QString& name)
    {
        // Opening for writing creates the file empty. Nothing is written to it.
        QFile f(root_ + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        root_ = dir_.path();
        QDir(root_).mkpath("OLD");
        // The folder "Folder.NC" has a name ending in the extension. The extension rows expect it
        // not to be listed.
        QDir(root_).mkpath("Folder.NC");
        // "O5.nc" and "o5.NC" are two case variants of one name, which tests the order of choice
        // between them.
        for (const char* name : {"O1234.nc", "O5.nc", "o5.NC", "OLD/X1", "readme.txt", "plain"})
            touch(name);
    }

    void matches_one_name_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");  // empty: no match
        QTest::newRow("exact") << "O1234.nc" << "O1234.nc";
        QTest::newRow("lower case") << "o1234.nc" << "O1234.nc";
        QTest::newRow("upper case extension") << "O1234.NC" << "O1234.nc";
        QTest::newRow("without extension is another name") << "o1234" << "";
        // Neither variant is skipped for the other. The exact spelling "o5.NC" is returned as is.
        QTest::newRow("exact spelling wins over variants") << "o5.NC" << "o5.NC";
        // "o5.nc" is spelled exactly like neither file. Sorted order puts "O5.nc" before "o5.NC",
        // because upper case letters come first.
        QTest::newRow("first variant in sorted order") << "o5.nc" << "O5.nc";
        QTest::newRow("folder") << "old" << "OLD";
        QTest::newRow("missing") << "O9999.nc" << "";
        QTest::newRow("empty") << "" << "";
        // A name holding '/' gives no match, even though "OLD/X1" exists.
        QTest::newRow("not a plain name") << "old/x1" << "";
        // ".." comes back joined to the folder, as if matched.
        QTest::newRow("dot dot is not matched") << ".." << "..";
    }
    void matches_one_name()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString want = expected.isEmpty() ? QString() : root_ + '/' + expected;
        QCOMPARE(match_name_in_folder(root_, name), want);
        // Each name is checked both with and without a trailing '/' on the folder.
        QCOMPARE(match_name_in_folder(root_ + '/', name), want);
        // When nothing matches, path_for_name falls back to the folder joined with the name as
        // given.
        QCOMPARE(path_for_name(root_ + '/', name),
                 expected.isEmpty() ? root_ + '/' + name : want);
    }

    void matches_every_folder_of_a_path_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder and file") << "/old/x1" << "/OLD/X1";
        QTest::newRow("already right") << "/OLD/X1" << "/OLD/X1";
        // Each part of the path is matched in turn. A missing last part keeps its spelling after
        // the folders before it are corrected.
        QTest::newRow("missing file keeps its spelling") << "/old/new.nc" << "/OLD/new.nc";
        // Once a folder is missing, it and every part after it keep the spelling given.
        QTest::newRow("below a missing folder") << "/nothing/old/x1" << "/nothing/old/x1";
        // ".." passes through unchanged, and matching goes on after it, so "o1234.NC" still
        // becomes "O1234.nc".
        QTest::newRow("dot dot kept") << "/old/../o1234.NC" << "/OLD/../O1234.nc";
    }
    void matches_every_folder_of_a_path()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(match_path_ignoring_case(root_ + path), root_ + expected);
    }

    void extensions_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("upper case finds lower case")
            << ".NC" << QStringList({"O1234.nc", "O5.nc", "o5.NC"});
        QTest::newRow("lower case finds upper case")
            << ".nc" << QStringList({"O1234.nc", "O5.nc", "o5.NC"});
        // ".*" lists every file in sorted order but neither folder, "OLD" or "Folder.NC".
        QTest::newRow("any") << ".*" << QStringList({"O1234.nc", "O5.nc", "o5.NC", "plain", "readme.txt"});
        QTest::newRow("none match") << ".tap" << QStringList();
    }
    void extensions()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, expected);
        QCOMPARE(files_with_extension(root_, extension), expected);
        // has_extension ignores case the same way. "O1.nc" matches ".NC", ".nc" and ".*", but not
        // ".tap".
        QVERIFY(has_extension("O1.nc", extension) == (extension != ".tap"));
    }
};

QTEST_GUILESS_MAIN(FileNameCaseTest)
#include "test_file_name_case.moc"
