#include "comm/receive_finish.h"

#include "comm/direct_receive_file.h"
#include "actions/frame_actions.h"
#include "comm/machine_engine.h"
#include "comm/receive_batch.h"
#include "comm/receive_engine.h"
#include "comm/receive_texts.h"
#include "comm/send_engine.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "script/script_hooks.h"
#include "actions/auto_serve.h"
#include "serve/file_service.h"

namespace tolvane {
namespace {

// The running receive event's batch when it belongs to this machine.
ReceiveBatch* own_batch(int i)
{
    ReceiveBatch* batch = ReceiveBatch::current();
    return batch && batch->machine == i ? batch : nullptr;
}

// Runs fn on the main thread: at once there, queued from elsewhere.
template <typename Fn>
void on_main(Fn fn)
{
    if (on_main_thread())
        fn();
    else
        run_on_main(std::move(fn));
}

// Takes the line being assembled out of the record (under the receive lock).
QString take_received_line(int i, bool mark_last_line)
{
    MachineSettingsRecord& r = machine_record(i);
    MachineEngine* e = machine_engine(i);
    std::unique_lock<std::mutex> lock;
    if (e)
        lock = std::unique_lock(e->receive_mutex);
    if (mark_last_line)
        r.is_last_line = true;
    QString line = std::move(r.global_string1);
    r.global_string1 = QString();
    return line;
}

}  // namespace

void install_receive_timers(MachineEngine& engine)
{
    const int i = engine.machine;
    QObject::connect(&engine.finished_receiving_timer, &QTimer::timeout, &engine,
                     [i] { FinishedReceivingTimerTimer(i); });
    QObject::connect(&engine.end_of_file_timer, &QTimer::timeout, &engine,
                     [i] { EndOfFileTimerTimer(i); });
}

void install_receive_hooks()
{
    EngineHooks& hooks = engine_hooks();
    auto make = hooks.create_machine_engine;
    hooks.create_machine_engine = [make](int i) {
        std::shared_ptr<MachineEngine> engine = make ? make(i) : std::make_shared<MachineEngine>(i);
        install_receive_timers(*engine);
        return engine;
    };
    hooks.reset_reception = reset_reception;
}

void do_finished_receiving(int current_machine)
{
    if (ReceiveBatch* batch = own_batch(current_machine)) {
        batch->request_finish();
        return;
    }
    on_main([i = current_machine] {
        if (MachineEngine* e = machine_engine(i))
            e->finished_receiving_timer.start();
    });
}

void stop_end_of_file_timer(int current_machine)
{
    if (ReceiveBatch* batch = own_batch(current_machine)) {
        batch->set_eof_timer(ReceiveBatch::EofTimer::Stop);
        return;
    }
    on_main([i = current_machine] {
        if (MachineEngine* e = machine_engine(i))
            e->end_of_file_timer.stop();
    });
}

void restart_end_of_file_timer(int current_machine)
{
    if (ReceiveBatch* batch = own_batch(current_machine)) {
        batch->set_eof_timer(ReceiveBatch::EofTimer::Restart);
        return;
    }
    on_main([i = current_machine] {
        MachineEngine* e = machine_engine(i);
        if (!e)
            return;
        // A quiet time of 0 seconds never ends a reception.
        if (e->end_of_file_timer.interval() > 0)
            e->end_of_file_timer.start();
        else
            e->end_of_file_timer.stop();
    });
}

void finished_receiving(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    set_editor_editable(current_machine, true);
    note(current_machine,
         rx_text::finished_receiving() + (r.direct_file ? rx_text::direct_suffix() : QString()));
    r.ok_to_save_settings_flag = true;
}

void finished_receiving_action(int current_machine)
{
    const int i = current_machine;
    if (!machine_exists(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    MachineEngine* e = machine_engine(i);

    // The reception ends here: a quiet time still pending for it would run
    // this step a second time, in the middle of whatever comes next.
    if (e)
        e->end_of_file_timer.stop();
    if (!app().editor_read_only)
        set_editor_editable(i, true);

    if (r.direct_file) {
        const QString line = take_received_line(i, false);
        if (!line.isEmpty())
            process_received_line(i, line);
        finished_receiving(i);
        {
            // After this no receive event starts another line in the file.
            std::unique_lock<std::mutex> lock;
            if (e)
                lock = std::unique_lock(e->receive_mutex);
            r.direct_file = false;
        }
        close_direct_receive_file();
        if (r.auto_dnc_flag) {
            r.receive_or_send = RequestReset;
            clear_editor(i);
            set_receive_or_send(i);
        }
        enable_buttons(i);
        return;
    }

    bool saved = false;
    if (!r.auto_dnc_flag) {
        const QString line = take_received_line(i, true);
        r.memo_modified = true;
        if (MachineView* v = machine_view(i))
            v->set_modified(true);
        if (!line.isEmpty())
            process_received_line(i, line);
        else if (!r.ReceiveLineScript.isEmpty())
            run_input_line_script(i, QString());  // lets the script finish its work

        AppState& a = app();
        if (a.remote && a.remote_request_active) {
            if (!r.skip_finish_recieving_flag && !r.global_filename.isEmpty()) {
                const QString name = complete_remote_filename(r.global_filename);
                if (auto_save_file(i, name)) {
                    log_saved_file(i, name);
                    saved = true;
                }
            }
            a.remote_request_active = false;
        }

        if (!r.punching) {
            if (r.skip_finish_recieving_flag)
                r.skip_finish_recieving_flag = false;
            else
                finished_receiving(i);
            enable_buttons(i);
        } else {
            finished_sending(i);
        }
        r.punching = false;
    } else {
        auto_serve_finish_reception(i);
    }
    if (saved)
        note(i, rx_text::file_saved());
}

void FinishedReceivingTimerTimer(int current_machine)
{
    const int i = current_machine;
    MachineEngine* e = machine_engine(i);
    if (!e)
        return;
    e->finished_receiving_timer.stop();
    MachineSettingsRecord& r = machine_record(i);
    r.abort2 = true;  // what is left of a batch still being handled is dropped
    finished_receiving_action(i);
    if (!machine_exists(i))
        return;
    if (r.auto_dnc_flag) {
        r.abort2 = false;
    } else {
        r.abort2 = true;
        r.receiving_flag = false;
    }
    app().remote_request_active = false;
}

void EndOfFileTimerTimer(int current_machine)
{
    MachineEngine* e = machine_engine(current_machine);
    if (!e)
        return;
    e->end_of_file_timer.stop();
    finished_receiving_action(current_machine);
}

}  // namespace tolvane
