// A machine's frame in the window: button states, status colours and
// prefixes, hand-overs from other threads, Save, typing, the list entry.

#include "app/dnc_frame.h"
#include "app/frame_commands.h"
#include "app/message_window.h"
#include "app/file_panel.h"
#include "app/machine_list.h"
#include "app/nc_editor.h"
#include "app/screen_density.h"
#include "actions/frame_actions.h"
#include "comm/frame_state.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "support_window_system.h"

#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <thread>

using namespace tolvane;
using namespace tolvane::test;

namespace {

// Machines Machine1, Machine2 and so on, on port numbers counting up from 41 that the note marks
// as absent.
QList<WindowMachine> machines(int n)
{
    QList<WindowMachine> list;
    for (int i = 0; i < n; ++i)
        list.append({QStringLiteral("Machine%1").arg(i + 1),
                     {{"CommPort", QString::number(41 + i)}}});  // no such port
    return list;
}

// The five buttons a transfer disables; Reset is left out because it stays enabled.
QList<QPushButton*> transfer_buttons(DncFrame* f)
{
    return {f->send_button(), f->receive_button(), f->save_button(), f->print_button(),
            f->clear_button()};
}

}  // namespace

class FrameTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void button_states_follow_transfers();
    void note_colour_and_prefix_by_mode_data();
    void note_colour_and_prefix_by_mode();
    void notes_from_a_worker_keep_their_order();
    void memo_add_lands_before_the_next_main_thread_step();
    void save_ignores_a_single_empty_line();
    void typed_letters_become_upper_case_data();
    void typed_letters_become_upper_case();
    void read_only_editor_takes_no_typing();
    void file_name_and_progress_reach_the_list_entry();
    void list_entry_height_follows_the_density_data();
    void list_entry_height_follows_the_density();
    void document_lines_round_trip_data();
    void document_lines_round_trip();
    void replace_lines_data();
    void replace_lines();
    void selected_lines();
    void dropped_file_data();
    void dropped_file();

private:
    std::unique_ptr<WindowSystem> system_;
};

void FrameTest::init()
{
    // Each test gets a fresh window with two machines and MultiServer on; cleanup frees it before
    // the next test.
    system_ = std::make_unique<WindowSystem>();
    QVERIFY(system_->write_ini({{"MultiServer", "1"}}, machines(2)));
    QVERIFY(system_->start());
}

void FrameTest::cleanup() { system_.reset(); }

void FrameTest::button_states_follow_transfers()
{
    DncFrame* f = system_->frame(1);
    QVERIFY(f);
    // Disabling touches only machine 1's frame: its transfer buttons go off while Reset stays on.
    disable_buttons(1);
    for (QPushButton* b : transfer_buttons(f))
        QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
    QVERIFY(f->reset_button()->isEnabled());
    // The other machine's frame is untouched.
    for (QPushButton* b : transfer_buttons(system_->frame(0)))
        QVERIFY(b->isEnabled());
    // stop_button brings the transfer buttons back.
    stop_button(1);
    for (QPushButton* b : transfer_buttons(f))
        QVERIFY2(b->isEnabled(), qPrintable(b->text()));
    disable_buttons(1);
    enable_buttons(1);
    for (QPushButton* b : transfer_buttons(f))
        QVERIFY(b->isEnabled());
    // After enable_buttons the editor is writable again as well.
    QVERIFY(!f->editor()->isReadOnly());
}

void FrameTest::note_colour_and_prefix_by_mode_data()
{
    QTest::addColumn<int>("file_type");
    QTest::addColumn<bool>("auto_dnc");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("label_colour");
    QTest::addColumn<QString>("notes_colour");
    // File type 1 adds the Binary- prefix and types 2 and 3 add Mazatrol-, each with its own
    // colour whether or not auto serve is on; only type 0 turns blue with auto serve and red
    // without.
    QTest::newRow("binary") << 1 << false << "Binary-Sending Data" << "#008000" << "0DA60D";
    QTest::newRow("binary before auto serve") << 1 << true << "Binary-Sending Data" << "#008000"
                                              << "0DA60D";
    QTest::newRow("mazatrol") << 2 << false << "Mazatrol-Sending Data" << "#800080" << "800094";
    QTest::newRow("mazatrol T1") << 3 << true << "Mazatrol-Sending Data" << "#800080"
                                 << "800094";
    QTest::newRow("auto serve") << 0 << true << "Sending Data" << "#0000FF" << "0000FF";
    QTest::newRow("plain") << 0 << false << "Sending Data" << "#FF0000" << "FF0000";
}

void FrameTest::note_colour_and_prefix_by_mode()
{
    QFETCH(int, file_type);
    QFETCH(bool, auto_dnc);
    QFETCH(QString, shown);
    QFETCH(QString, label_colour);
    QFETCH(QString, notes_colour);
    // The record is changed before the note, which reads it.
    MachineSettingsRecord& r = machine_record(1);
    r.file_type = file_type;
    r.auto_dnc_flag = auto_dnc;
    // From a worker thread, as the send engine does.
    std::thread worker([] { note(1, "Sending Data"); });
    worker.join();
    DncFrame* f = system_->frame(1);
    QTRY_COMPARE_WITH_TIMEOUT(f->status_label()->text(), shown, 10000);
    // The label's style sheet holds the colour as #RRGGBB, while the list entry reports the notes
    // colour in its own form.
    QVERIFY2(f->status_label()->styleSheet().contains(label_colour),
             qPrintable(f->status_label()->styleSheet()));
    MachineListEntry* entry = system_->window()->machine_list()->entry(1);
    QVERIFY(entry);
    QCOMPARE(entry->notes(), shown);
    QCOMPARE(entry->notes_colour(), notes_colour);
}

void FrameTest::notes_from_a_worker_keep_their_order()
{
    // The spy records status_shown in emission order, which must match the order the worker sent.
    QSignalSpy spy(system_->frame(0), &DncFrame::status_shown);
    constexpr int kNotes = 1000;
    std::thread worker([] {
        for (int n = 0; n < kNotes; ++n)
            note(0, QStringLiteral("Sent %1 Chars").arg(n));
    });
    worker.join();
    // All 1000 notes must arrive within 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), kNotes, 30000);
    for (int n = 0; n < kNotes; ++n)
        QCOMPARE(spy.at(n).at(0).toString(), QStringLiteral("Sent %1 Chars").arg(n));
}

void FrameTest::memo_add_lands_before_the_next_main_thread_step()
{
    QStringList seen;
    bool step_ran = false;
    std::thread worker([&] {
        // Two lines are added from the worker and then a step is queued on the main thread; the
        // step must already see both lines.
        memo_add(0, "%");
        memo_add(0, "O1000");
        // The receive engine's finishing step runs queued after the lines.
        run_on_main([&] {
            seen = machine_view(0)->lines();
            step_ran = true;
        });
    });
    // Polling keeps the event loop running for the queued step before the worker is joined.
    QTRY_VERIFY_WITH_TIMEOUT(step_ran, 10000);
    worker.join();
    QCOMPARE(seen, (QStringList{"%", "O1000"}));
    // Each line is followed by a newline in the editor text.
    QCOMPARE(system_->frame(0)->editor()->text(), QString("%\nO1000\n"));
}

void FrameTest::save_ignores_a_single_empty_line()
{
    DncFrame* f = system_->frame(0);
    bool asked = false;
    auto close_any = [&](QWidget* modal) {
        asked = true;
        modal->close();
    };
    // A program of one empty line counts as nothing to save, so no modal window appears.
    machine_view(0)->set_lines({""});
    QPointer<QTimer> watch = when_modal(close_any);
    // The click is handled synchronously, so any dialog would already have shown and been closed
    // by the watch before the check.
    QTest::mouseClick(f->save_button(), Qt::LeftButton);
    QVERIFY(!asked);
    delete watch.data();
    // With a real line Save asks for the file name (cancelled here).
    machine_view(0)->set_lines({"G1 X1"});
    // A new watch for the second click; the first one was deleted.
    watch = when_modal(close_any);
    QTest::mouseClick(f->save_button(), Qt::LeftButton);
    QVERIFY(asked);
    delete watch.data();
}

void FrameTest::typed_letters_become_upper_case_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    // Only letters change case; digits, signs and brackets pass through unchanged.
    QTest::newRow("letters") << "g01 x1.5 y-2" << "G01 X1.5 Y-2";
    QTest::newRow("digits and punctuation stay") << "(o1000; #5=[1+2])" << "(O1000; #5=[1+2])";
    QTest::newRow("upper case stays") << "M30" << "M30";
}

void FrameTest::typed_letters_become_upper_case()
{
    QFETCH(QString, typed);
    NcEditor* editor = system_->frame(0)->editor();
    machine_record(0).memo_modified = false;
    editor->setFocus();
    QTest::keyClicks(editor, typed);
    // QTEST compares with the row's "text" column.
    QTEST(editor->text(), "text");
    // Typing marks the program modified.
    QVERIFY(machine_record(0).memo_modified);
}

void FrameTest::read_only_editor_takes_no_typing()
{
    NcEditor* editor = system_->frame(0)->editor();
    // With the editor not editable, keys neither change the text nor set the modified flag.
    set_editor_editable(0, false);
    machine_record(0).memo_modified = false;
    QTest::keyClicks(editor, "g1");
    QCOMPARE(editor->text(), QString());
    QVERIFY(!machine_record(0).memo_modified);
}

void FrameTest::file_name_and_progress_reach_the_list_entry()
{
    DncFrame* f = system_->frame(1);
    MachineListEntry* entry = system_->window()->machine_list()->entry(1);
    // The entry shows --- while no file is set.
    QCOMPARE(entry->info(), QString("---"));
    // Only the base name is displayed, while the record keeps the full path.
    set_and_display_filename(1, "/nc/parts/O1000.NC");
    QTRY_COMPARE_WITH_TIMEOUT(f->short_filename_display()->text(), QString("O1000.NC"), 10000);
    QCOMPARE(entry->info(), QString("O1000.NC"));
    QCOMPARE(machine_record(1).nc_filename, QString("/nc/parts/O1000.NC"));
    set_and_display_filename(1, QString());
    QTRY_COMPARE_WITH_TIMEOUT(f->short_filename_display()->text(), QString(), 10000);
    QCOMPARE(entry->info(), QString("---"));

    QVERIFY(!entry->progress_visible());
    progress_bar_visible(1, true);
    // 42.4 percent shows as 42 in the entry.
    set_progress_bar(1, 42.4);
    QTRY_COMPARE_WITH_TIMEOUT(entry->progress(), 42, 10000);
    QVERIFY(entry->progress_visible());

    // true marks the port connected, which hides the no-connection image; false shows it again.
    show_port_status(1, "9600 Baud, 7 db, 2 sb, ISO, Even, COM2", true);
    QTRY_VERIFY_WITH_TIMEOUT(!entry->no_connection_image_visible(), 10000);
    QCOMPARE(f->com_display()->text(), QString("9600 Baud, 7 db, 2 sb, ISO, Even, COM2"));
    show_port_status(1, "COM2 Not Connected", false);
    QTRY_VERIFY_WITH_TIMEOUT(entry->no_connection_image_visible(), 10000);
}

void FrameTest::list_entry_height_follows_the_density_data()
{
    QTest::addColumn<int>("ppi");
    QTest::addColumn<int>("height");
    // Heights grow with density relative to 96 ppi: 45 at 96, 67 at 144 (1.5 times), 90 at 192
    // (twice).
    QTest::newRow("96") << 96 << 45;
    QTest::newRow("144") << 144 << 67;
    QTest::newRow("192") << 192 << 90;
}

void FrameTest::list_entry_height_follows_the_density()
{
    QFETCH(int, ppi);
    // The list is rescaled after the density changes, and the density is set back to 96 at the
    // end.
    set_screen_ppi(ppi);
    system_->window()->machine_list()->apply_scale();
    MachineListEntry* entry = system_->window()->machine_list()->entry(0);
    QTEST(entry->height(), "height");
    set_screen_ppi(96);
}

void FrameTest::document_lines_round_trip_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QStringList{} << "";
    // An empty list gives empty text and one empty line gives a single newline, so the two stay
    // distinct.
    QTest::newRow("one empty line") << QStringList{""} << "\n";
    QTest::newRow("program") << QStringList{"%", "O1", "", "M30", "%"} << "%\nO1\n\nM30\n%\n";
}

void FrameTest::document_lines_round_trip()
{
    QFETCH(QStringList, lines);
    MachineView* v = machine_view(0);
    v->set_lines(lines);
    QTEST(system_->frame(0)->editor()->text(), "text");
    // line_count and lines give back exactly the list that was set, so the newline after the last
    // line adds no line.
    QCOMPARE(v->line_count(), int(lines.size()));
    QCOMPARE(v->lines(), lines);
    v->append_line("N10");
    QCOMPARE(v->lines(), lines + QStringList{"N10"});
    // Neither set_lines nor append_line marks the view modified.
    QVERIFY(!v->modified());
}

void FrameTest::replace_lines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("with");
    QTest::addColumn<QString>("text");
    QTest::newRow("a middle line by two") << QStringList{"A", "B", "C"} << 1 << 1 << QStringList{"X", "Y"}
                                          << "A\nX\nY\nC\n";
    QTest::newRow("the last line") << QStringList{"A", "B"} << 1 << 1 << QStringList{"Z"} << "A\nZ\n";
    // A count of 0 at the end inserts, and a count past the end is cut at the last line.
    QTest::newRow("appended") << QStringList{"A"} << 1 << 0 << QStringList{"Z"} << "A\nZ\n";
    QTest::newRow("all lines, none left") << QStringList{"A", "B"} << 0 << 2 << QStringList{} << "";
    QTest::newRow("beyond the end clamped") << QStringList{"A", "B"} << 1 << 5 << QStringList{"Q"} << "A\nQ\n";
}

void FrameTest::replace_lines()
{
    QFETCH(QStringList, lines);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QStringList, with);
    MachineView* v = machine_view(0);
    v->set_lines(lines);
    v->set_read_only(true);  // as during a send: the program may still change it
    QVERIFY(!v->modified());
    v->replace_lines(first, count, with);
    QTEST(system_->frame(0)->editor()->text(), "text");
    // A replacement made by the program marks the view modified and leaves it read-only.
    QVERIFY(v->modified());
    QVERIFY(v->read_only());
}

void FrameTest::selected_lines()
{
    MachineView* v = machine_view(0);
    v->set_lines({"G0 X0", "G1 X1", "G1 X2", "M30"});
    // -1 means there is no selection.
    QCOMPARE(v->selection_start_line(), -1);
    QCOMPARE(v->selection_end_line(), -1);
    v->select_lines(1, 2);
    QCOMPARE(v->selection_start_line(), 1);
    QCOMPARE(v->selection_end_line(), 2);
    QCOMPARE(system_->frame(0)->editor()->selectedText(), QString("G1 X1\nG1 X2"));
    v->select_lines(2, 9);  // clamped to the last line
    QCOMPARE(v->selection_end_line(), 3);
    // Selecting everything takes the final line break too; the selection
    // still ends on the last line of the program.
    v->select_all();
    QCOMPARE(v->selection_start_line(), 0);
    QCOMPARE(v->selection_end_line(), 3);
    // Moving the caret drops the selection back to -1.
    v->move_caret_to_line(2);
    QCOMPARE(v->selection_start_line(), -1);
}

void FrameTest::dropped_file_data()
{
    QTest::addColumn<bool>("from_file_list");
    QTest::addColumn<int>("file_type");
    QTest::addColumn<bool>("auto_serve");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("message");
    QTest::newRow("file list") << true << 0 << false << true << "";
    // With auto serve on, a file from the list is refused with a message.
    QTest::newRow("file list with auto serve")
        << true << 0 << true << false << "Must Turn Off Auto Serve to Load File";
    QTest::newRow("desktop") << false << 0 << false << true << "";
    // A desktop drop on a binary machine is refused without any message.
    QTest::newRow("desktop on a binary machine") << false << 1 << false << false << "";
}

void FrameTest::dropped_file()
{
    QFETCH(bool, from_file_list);
    QFETCH(int, file_type);
    QFETCH(bool, auto_serve);
    QFETCH(bool, loaded);
    QFETCH(QString, message);
    const QString file = system_->data_dir() + "O2000.NC";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%\r\nO2000\r\nM30\r\n%\r\n");
    f.close();
    MachineSettingsRecord& r = machine_record(0);
    r.file_type = file_type;
    r.auto_dnc_flag = auto_serve;
    QString shown;
    QPointer<QTimer> watch = when_modal([&](QWidget* modal) {
        if (auto* w = qobject_cast<MessageWindow*>(modal))
            shown = w->title_label()->text();
        modal->close();
    });
    if (from_file_list) {
        // true marks the drop as coming from the file list.
        frame_files_dropped(0, {file}, true);
    } else {
        // A drag from the desktop enters the editor and drops, as the window
        // system delivers it.
        NcEditor* editor = system_->frame(0)->editor();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        // Both events go straight to the viewport, where the editor receives its drag events.
        QCoreApplication::sendEvent(editor->viewport(), &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(editor->viewport(), &drop);
    }
    // The watch is removed so it cannot close a later test's window.
    delete watch.data();
    QCOMPARE(shown, message);
    // The editor holds lines only when the file was loaded.
    QCOMPARE(machine_view(0)->line_count() > 0, loaded);
    if (loaded) {
        QCOMPARE(machine_view(0)->lines(), (QStringList{"%", "O2000", "M30", "%"}));
        // The short name is updated through the event loop, so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(system_->frame(0)->short_filename_display()->text(),
                                  QString("O2000.NC"), 10000);
    }
}

QTEST_MAIN(FrameTest)
#include "test_frame.moc"
