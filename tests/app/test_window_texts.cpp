// The window's texts and the command line: pure rules, one table each.

#include "app/command_line.h"
#include "app/screen_density.h"
#include "app/window_texts.h"

#include <QTest>

using namespace tolvane;

// Table-driven checks of pure functions: command-line parsing, file filters, captions, column
// widths, screen density and transfer texts.
class WindowTextsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void command_line_data();
    void command_line();
    void qt_filter_data();
    void qt_filter();
    void caption_data();
    void caption();
    void title();
    void column_sizes_data();
    void column_sizes();
    void density_data();
    void density();
    void transfer_figures_data();
    void transfer_figures();
};

void WindowTextsTest::command_line_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<bool>("vexaro");
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("file");

    QTest::newRow("nothing") << QStringList{} << false << false << false << "" << "";
    QTest::newRow("min, machine, file")
        << QStringList{"/min", "<Mill 2>", "/nc/O1000.NC"} << true << false << false << "Mill 2"
        << "/nc/O1000.NC";
    QTest::newRow("max in upper and lower case") << QStringList{"/Max"} << false << true << false
                                                 << "" << "";
    // "/P" inside "x/Py" still uses up that argument, so the file is the next one.
    QTest::newRow("/P anywhere is used up")
        << QStringList{"x/Py", "/tmp/a.nc"} << false << false << false << "" << "/tmp/a.nc";
    // "/I" must match case exactly to set load_from_vexaro; the next row shows "/i" falling
    // through to the file name.
    QTest::newRow("/I exact case") << QStringList{"/I", "f.nc"} << false << false << true << ""
                                   << "f.nc";
    QTest::newRow("/i is a file name") << QStringList{"/i"} << false << false << false << ""
                                       << "/i";
    // Only the first bracketed argument is the machine. The second becomes the file with its
    // brackets kept.
    QTest::newRow("first machine wins")
        << QStringList{"<A>", "<B>"} << false << false << false << "A" << "<B>";
    // The name is taken without a closing bracket.
    QTest::newRow("machine without closing bracket")
        << QStringList{"<Lathe"} << false << false << false << "Lathe" << "";
    // An empty argument is used up and never becomes the file.
    QTest::newRow("empty argument counts as used")
        << QStringList{"", "f.nc"} << false << false << false << "" << "f.nc";
    // /MIN and /MAX both set their flags and /P is used up, yet "late.nc" in fourth place is
    // dropped.
    QTest::newRow("fourth argument is never a file")
        << QStringList{"/MIN", "/MAX", "/P", "late.nc"} << true << true << false << "" << "";
}

void WindowTextsTest::command_line()
{
    QFETCH(QStringList, args);
    const WindowCommandLine cl = evaluate_command_line(args);
    QTEST(cl.minimised, "minimised");
    QTEST(cl.maximised, "maximised");
    QTEST(cl.load_from_vexaro, "vexaro");
    QTEST(cl.machine_name, "machine");
    QTEST(cl.file_name, "file");
}

// Pipe-separated description|pattern pairs become a ";;"-joined Qt filter. The patterns are
// dropped, "*.*" becomes "*", and ";" inside a description becomes a space.
void WindowTextsTest::qt_filter_data()
{
    QTest::addColumn<QString>("pipe");
    QTest::addColumn<QString>("qt");
    QTest::newRow("kind and extension") << "CNC Files (*.nc)|*.nc|All Files (*.*)|*.*"
                                        << "CNC Files (*.nc);;All Files (*)";
    QTest::newRow("any extension") << "CNC Files (*.*)|*.*|All Files (*.*)|*.*"
                                   << "CNC Files (*);;All Files (*)";
    // A leading blank of the description is kept as it is.
    QTest::newRow("empty kind keeps its blank") << " Files (*.nc)|*.nc|All Files (*.*)|*.*"
                                                << " Files (*.nc);;All Files (*)";
    QTest::newRow("all files only") << "All Files (*.*)|*.*" << "All Files (*)";
    QTest::newRow("several patterns") << "Programs (*.nc;*.tap)|*.nc;*.tap"
                                      << "Programs (*.nc *.tap)";
}

void WindowTextsTest::qt_filter()
{
    QFETCH(QString, pipe);
    QTEST(qt_file_filter(pipe), "qt");
}

// A scale above 1 (1.5 here) prefixes three spaces; a running remote server turns the name into
// "Tolvane-R".
void WindowTextsTest::caption_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("caption");
    QTest::newRow("plain") << 1.0 << false << "Tolvane  [/nc/]";
    QTest::newRow("scaled screen") << 1.5 << false << "   Tolvane  [/nc/]";
    QTest::newRow("remote server running") << 1.0 << true << "Tolvane-R  [/nc/]";
}

void WindowTextsTest::caption()
{
    QFETCH(double, scale);
    QFETCH(bool, remote);
    QTEST(main_caption(scale, remote, "/nc/"), "caption");
}

void WindowTextsTest::title()
{
    // A machine name gets " DNC" appended; an empty name falls back to "Tolvane".
    QCOMPARE(application_title("Mill 2"), QString("Mill 2 DNC"));
    QCOMPARE(application_title(""), QString("Tolvane"));
}

void WindowTextsTest::column_sizes_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("widths");
    // Four defaults with a trailing comma. At scale 1.5 each is truncated: 183×1.5 = 274.5 gives
    // 274, and 4×1.5 = 6.
    QTest::newRow("defaults") << "" << 1.0 << "183,50,4,150,";
    QTest::newRow("defaults scaled and truncated") << "" << 1.5 << "274,75,6,225,";
    QTest::newRow("stored") << "200,60,70,160," << 1.0 << "200,60,70,160,";
    // "x", 0 and -3 keep their defaults while 99 is taken. The fifth entry, 7, is dropped because
    // there are four columns.
    QTest::newRow("bad and zero entries keep defaults") << "x,0,-3,99,7," << 1.0
                                                        << "183,50,4,99,";
}

void WindowTextsTest::column_sizes()
{
    QFETCH(QString, stored);
    QFETCH(double, scale);
    QTEST(column_sizes_text(column_widths(stored, scale)), "widths");
}

// Scale is ppi/96 but never below 1, so 72 gives 1.0. Large images start at 192 ppi (2.0) and not
// at 144 (1.5).
void WindowTextsTest::density_data()
{
    QTest::addColumn<int>("ppi");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("large");
    QTest::newRow("96") << 96 << 1.0 << false;
    QTest::newRow("72 is still 1") << 72 << 1.0 << false;
    QTest::newRow("144") << 144 << 1.5 << false;
    QTest::newRow("192") << 192 << 2.0 << true;
}

void WindowTextsTest::density()
{
    QFETCH(int, ppi);
    set_screen_ppi(ppi);
    QTEST(screen_scale(), "scale");
    QTEST(large_images(), "large");
    // Resets to 96 ppi so later tests see the default density.
    set_screen_ppi(96);
}

void WindowTextsTest::transfer_figures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("text");
    // The enums travel through int columns and are cast back in transfer_figures.
    const int send = int(TransferDirection::Send);
    const int receive = int(TransferDirection::Receive);
    const int running = int(TransferState::Running);
    const int finished = int(TransferState::Finished);
    const int cancelled = int(TransferState::Cancelled);
    // While running, a send shows lines against the total; with a total of 0 a receive shows only
    // the line count.
    QTest::newRow("sending") << send << running << "O1000.nc" << 120
                             << "Sending O1000.nc: 34/120 lines, 1,234 chars";
    QTest::newRow("receiving, no total") << receive << running << "O1000.nc" << 0
                                         << "Receiving O1000.nc: 34 lines, 1,234 chars";
    // Finished texts show chars and seconds but no lines.
    QTest::newRow("sent") << send << finished << "O1000.nc" << 120
                          << "Sent O1000.nc, 1,234 chars, 2.1 s";
    QTest::newRow("send cancelled") << send << cancelled << "O1000.nc" << 120
                                    << "Send Cancelled O1000.nc, 1,234 chars, 2.1 s";
    // With an empty file name the name is left out.
    QTest::newRow("received without a name") << receive << finished << "" << 0
                                             << "Received 1,234 chars, 2.1 s";
}

void WindowTextsTest::transfer_figures()
{
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(QString, file);
    QFETCH(int, total);
    // US English so the thousands separator gives "1,234" whatever the system locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TransferFigures f;
    f.kind = TransferDirection(kind);
    f.state = TransferState(state);
    f.file_name = file;
    f.chars = 1234;
    f.lines = 34;
    f.total_lines = total;
    // 2.09 s is shown with one decimal, as "2.1 s".
    f.seconds = 2.09;
    QTEST(transfer_text(f), "text");
}

QTEST_MAIN(WindowTextsTest)
#include "test_window_texts.moc"
