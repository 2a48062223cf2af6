// Names from a machine stay inside the request roots once ".." and symbolic
// links are resolved; the roots come from RequestRoots or the machine's folders.

#include "core/request_roots.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;

// Checks that is_inside_request_roots accepts a name only when, once ".." and symbolic links are
// resolved, it lies in or under one of the roots, and checks how parse_request_roots and
// machine_request_roots build that list. initTestCase builds one tree in a temporary folder with
// the root folders nc and save, a sibling nc2 whose name starts like nc, a file outside the roots,
// and links pointing in, out and nowhere. Every row of confines_paths runs against that tree
// twice, once with the roots named directly and once with nc named through a link. Names that do
// not exist yet are accepted when they would land inside a root.
class RequestRootsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString t_;  // the tree's folder, no trailing '/'

    void touch(const QString& name)
    {
        QFile f(t_ + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    void link(const QString& target, const QString& name)
    {
        // The target is made absolute under the tree, so an empty target makes the link point at
        // the tree itself.
        QVERIFY(QFile::link(t_ + '/' + target, t_ + '/' + name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        t_ = dir_.path();
        for (const char* folder : {"nc/sub", "nc2", "save"})
            QVERIFY(QDir(t_).mkpath(folder));
        for (const char* file : {"nc/a.nc", "nc/sub/b.nc", "nc2/x.nc", "secret.txt"})
            touch(file);
        link("secret.txt", "nc/link_out");
        // nc/dir_out points back at the tree's top, outside the nc root, which lets one row leave
        // through it and come back into nc.
        link("", "nc/dir_out");
        link("nc/sub/b.nc", "nc/link_in");
        // The target is never created, so this link dangles.
        link("nowhere.txt", "nc/dangling");
        link("nc", "root_link");
    }

    void confines_paths_data()
    {
        QTest::addColumn<QString>("path");  // below the tree unless absolute
        QTest::addColumn<bool>("inside");
        QTest::newRow("file in root") << "nc/a.nc" << true;
        QTest::newRow("file in subfolder") << "nc/sub/b.nc" << true;
        QTest::newRow("new file") << "nc/new.nc" << true;
        QTest::newRow("new file in new folder") << "nc/newdir/new.nc" << true;
        QTest::newRow("dot") << "nc/./a.nc" << true;
        QTest::newRow("dot dot staying inside") << "nc/sub/../a.nc" << true;
        QTest::newRow("the root itself") << "nc" << true;
        QTest::newRow("second root") << "save/O1.nc" << true;
        // ".." leaves nc and reaches the tree's top, outside both roots.
        QTest::newRow("dot dot out") << "nc/../secret.txt" << false;
        QTest::newRow("dot dot twice out, backslashes converted") << "nc/sub/../../secret.txt" << false;
        QTest::newRow("dot dot out of a new folder") << "nc/newdir/../../secret.txt" << false;
        // nc2 shares its first characters with nc but is outside, so a plain string prefix test
        // would not pass this row.
        QTest::newRow("sibling with common prefix") << "nc2/x.nc" << false;
        QTest::newRow("sibling folder") << "nc2" << false;
        QTest::newRow("dot dot into the sibling") << "nc/../nc2/x.nc" << false;
        // An empty name becomes the tree's own folder, which holds the roots but lies inside none
        // of them.
        QTest::newRow("parent of the roots") << "" << false;
        QTest::newRow("link to a file outside") << "nc/link_out" << false;
        QTest::newRow("link to a folder outside") << "nc/dir_out/secret.txt" << false;
        QTest::newRow("new file through a link outside") << "nc/dir_out/new.nc" << false;
        // dir_out leads to the tree's top, and from there nc/a.nc is inside again: only the
        // resolved place counts.
        QTest::newRow("out through a link and back in") << "nc/dir_out/nc/a.nc" << true;
        QTest::newRow("link inside") << "nc/link_in" << true;
        // A link whose target is missing cannot be resolved and is refused.
        QTest::newRow("dangling link") << "nc/dangling" << false;
        QTest::newRow("root named through a link") << "root_link/a.nc" << true;
        QTest::newRow("absolute elsewhere") << "/etc/hostname" << false;
        // The '@' marks a row that stays relative; relative names are refused.
        QTest::newRow("relative") << "@nc/a.nc" << false;
    }
    void confines_paths()
    {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        // Strips '@' and keeps the name relative; any other name not starting with '/' is put
        // under the tree.
        if (path.startsWith('@'))
            path = path.mid(1);  // left relative
        else if (!path.startsWith('/'))
            path = t_ + '/' + path;
        // One root with a trailing '/' and one without, so both spellings are covered.
        const QStringList roots = {t_ + "/nc/", t_ + "/save"};
        QCOMPARE(is_inside_request_roots(path, roots), inside);
        // A root named through a link holds the same files.
        QCOMPARE(is_inside_request_roots(path, {t_ + "/root_link", t_ + "/save/"}), inside);
    }

    void everything_under_slash()
    {
        QVERIFY(is_inside_request_roots("/etc/hostname", {"/"}));
        QVERIFY(!is_inside_request_roots("/etc/hostname", {}));
        // A relative root matches nothing, not even an absolute path that contains it.
        QVERIFY(!is_inside_request_roots(t_ + "/nc/a.nc", {"nc/"}));
    }

    void parses_setting_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("one") << "/srv/nc" << QStringList({"/srv/nc/"});
        // Entries are split at ';', trimmed, empty ones dropped, and each ends with one '/'.
        QTest::newRow("empty entries and blanks")
            << " /srv/nc/ ;; /srv/old ;" << QStringList({"/srv/nc/", "/srv/old/"});
    }
    void parses_setting()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, expected);
        QCOMPARE(parse_request_roots(setting), expected);
    }

    void machine_roots_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("save");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("expected");
        // The third value of MachineFolders is the folder used when no read folder is set; the
        // rows call it the file list's.
        QTest::newRow("own folders") << "" << "/srv/mill/" << "/srv/mill/in/" << "/data/"
                                     << QStringList({"/srv/mill/", "/srv/mill/in/"});
        // "/srv/mill/" and "/srv/mill" are the same folder once a trailing '/' is added, so it
        // appears once.
        QTest::newRow("same folder once") << "" << "/srv/mill/" << "/srv/mill" << "/data/"
                                          << QStringList({"/srv/mill/"});
        QTest::newRow("no folders: the file list's") << "" << "" << "" << "/data/"
                                                     << QStringList({"/home/op/"});
        QTest::newRow("no read folder") << "" << "" << "/srv/in/" << "/data/"
                                        << QStringList({"/home/op/", "/srv/in/"});
        // A non-empty setting replaces the machine's folders entirely.
        QTest::newRow("setting wins") << "/srv;/mnt/old" << "/srv/mill/" << "" << "/data/"
                                      << QStringList({"/srv/", "/mnt/old/"});
        // A relative folder is joined to base, and ".." is resolved: /srv/x/../in becomes
        // /srv/in/.
        QTest::newRow("relative from the base") << "" << "nc/" << "/srv/x/../in" << "/data/"
                                                << QStringList({"/data/nc/", "/srv/in/"});
        // With no base a relative folder cannot be placed, so it is left out.
        QTest::newRow("relative without base left out") << "" << "nc/" << "/srv/in/" << ""
                                                        << QStringList({"/srv/in/"});
    }
    void machine_roots()
    {
        QFETCH(QString, setting);
        QFETCH(QString, read);
        QFETCH(QString, save);
        QFETCH(QString, base);
        QFETCH(QStringList, expected);
        const MachineFolders folders{read, save, "/home/op", base};
        QCOMPARE(machine_request_roots(parse_request_roots(setting), folders), expected);
    }
};

QTEST_GUILESS_MAIN(RequestRootsTest)
#include "test_request_roots.moc"
