// Loading a Mazatrol program file on a Mazatrol machine's frame (the Load
// dialog, the file list, a drop from the desktop): the editor shows the
// file's description, not its bytes; a file of another kind is refused with
// the reason.

#include "app/dnc_frame.h"
#include "app/frame_commands.h"
#include "app/message_window.h"
#include "app/nc_editor.h"
#include "core/machine_table.h"
#include "support_window_system.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// STX + data padded to 128 characters + ETX + checksum + EOT.
QByteArray wire_block(QByteArray data)
{
    // Pads on the right with '0' characters up to 128; data already longer is kept whole, since
    // leftJustified truncates only when asked to.
    data = data.leftJustified(128, '0');
    // The checksum is the low byte of the sum of the padded data bytes, as two uppercase hex
    // digits: "31210000" sums to 391 and its 120 padding zeros to 5760, 6151 in all, whose low
    // byte 7 is written "07".
    int sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    return '\x02' + data + '\x03' + QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0') + '\x04';
}

// An M32 program list in the CNCLINK layout: the list's first block, one
// program (work number 0x457, 3 blocks, title SHAFT) and its data block.
QByteArray m32_file()
{
    // Starts as 128 '0' characters, so every field not set below reads as zeros.
    QByteArray program(128, '0');
    program.replace(0, 4, "1100");
    program.replace(4, 2, "01");
    // The block count the editor later shows as "Blocks: 3".
    program.replace(6, 4, "0003");
    // Written in hex; the editor shows it in decimal, 0x457 being 1111.
    program.replace(14, 4, "0457");
    // Five title characters become ten hex digits, which fill the ten-character field exactly.
    program.replace(22, 10, QByteArray("SHAFT").toHex().toUpper());
    return wire_block("31210000") + wire_block(program) + wire_block("1000001");
}

}  // namespace

class MazatrolLoadTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowSystem> system_;

private Q_SLOTS:
    // A fresh system for each row keeps a file loaded in one row out of the next.
    void init()
    {
        system_ = std::make_unique<WindowSystem>();
        QVERIFY(system_->write_ini({{"MultiServer", "1"}},
                                   {{"Lathe", {{"CommPort", "41"}, {"FileType", "2"}}}}));
        QVERIFY(system_->start());
    }
    void cleanup() { system_.reset(); }

    // Each way is tried with the CNCLINK bytes and with a plain text program, both under the same
    // .maz name.
    void load_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("mazatrol");
        QTest::newRow("file list") << "list" << true;
        QTest::newRow("desktop drop") << "drop" << true;
        QTest::newRow("file list, text program") << "list" << false;
        QTest::newRow("desktop drop, text program") << "drop" << false;
    }
    void load()
    {
        QFETCH(QString, way);
        QFETCH(bool, mazatrol);
        // The name is the same in every row, so a refusal can only come from the file's bytes.
        const QString file = system_->data_dir() + "PART.maz";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mazatrol ? m32_file() : QByteArray("%\r\nO1000\r\nM30\r\n%\r\n"));
        f.close();

        QString shown;
        // Any modal window raised during the load is recorded and closed, so a refusal cannot
        // block the test; a modal that is no MessageWindow is closed but leaves shown empty.
        QPointer<QTimer> watch = when_modal([&](QWidget* modal) {
            if (auto* w = qobject_cast<MessageWindow*>(modal))
                shown = w->title_label()->text() + w->body_label()->text();
            modal->close();
        });
        if (way == "list") {
            frame_files_dropped(0, {file}, true);
        } else {
            NcEditor* editor = system_->frame(0)->editor();
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(file)});
            // The drag enter goes first, as in a real drag, so the viewport sees the URL before
            // the drop arrives.
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(editor->viewport(), &enter);
            QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(editor->viewport(), &drop);
        }
        // Removing the watcher stops it from answering modal windows opened after the load.
        delete watch.data();

        if (!mazatrol) {
            QVERIFY2(shown.contains("Not a CNCLINK file"), qPrintable(shown));
            // The refused file leaves the editor with at most one line.
            QCOMPARE(machine_view(0)->line_count() > 1, false);
            return;
        }
        QCOMPARE(shown, QString());
        QCOMPARE(machine_view(0)->lines(),
                 (QStringList{"CNCLINK file", "---------------", "Control: M32", "---------------",
                              "Work No: 1111 (M)", "Blocks: 3", "Description: SHAFT"}));
        QCOMPARE(machine_record(0).mazak_control_type, 0);
        // Polled for up to ten seconds, since the short name may be set after the load call has
        // returned.
        QTRY_COMPARE_WITH_TIMEOUT(system_->frame(0)->short_filename_display()->text(), QString("PART.maz"),
                                  10000);
    }
};

QTEST_MAIN(MazatrolLoadTest)
#include "test_mazatrol_load.moc"
