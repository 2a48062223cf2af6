/*
 * Ends a reception. Each call here comes from a receive event on the port's event thread or from
 * the main thread. When the running event's batch belongs to the machine, the finish request and
 * end-of-file timer changes are stored on the batch and applied when it hands over. Otherwise they
 * are applied on the main thread, at once or queued. The finished-receiving timer's handler sets
 * abort2 and runs the finishing hook, and every engine gets its two timers connected when the
 * wrapped factory makes it.
 */
#include "comm/receive_finish.h"

#include "comm/machine_engine.h"
#include "comm/frame_state.h"
#include "comm/receive_batch.h"
#include "comm/receive_engine.h"
#include "comm/receive_texts.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "core/transfer_meter.h"

namespace tolvane {
namespace {

// The running receive event's batch when it belongs to this machine.
ReceiveBatch* own_batch(int i)
{
    // ReceiveBatch::current is per thread, so a call made on the main thread from a hand-over's
    // lambda does not see the event thread's batch and takes the direct path.
    ReceiveBatch* batch = ReceiveBatch::current();
    return batch && batch->machine == i ? batch : nullptr;
}

// Runs fn on the main thread: at once there, queued from elsewhere.
template <typename Fn>
void on_main(Fn fn)
{
    // On the main thread fn has run when on_main returns; from elsewhere the call returns at once
    // and fn runs later, so the caller cannot rely on its effect yet.
    if (on_main_thread())
        fn();
    else
        run_on_main(std::move(fn));
}

}  // namespace

QString take_received_line(int i, bool mark_last_line)
{
    MachineSettingsRecord& r = machine_record(i);
    MachineEngine* e = machine_engine(i);
    // Left without a mutex when the machine has no engine; the line is then taken with no lock
    // held.
    std::unique_lock<std::mutex> lock;
    if (e)
        lock = std::unique_lock(e->receive_mutex);
    if (mark_last_line)
        r.is_last_line = true;
    QString line = std::move(r.global_string1);
    r.global_string1 = QString();
    return line;
}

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
    // Wraps whichever factory was installed before, or makes a plain MachineEngine without one; a
    // factory installed after this call would replace the wrapper and its engines would get no
    // timers.
    hooks.create_machine_engine = [make](int i) {
        std::shared_ptr<MachineEngine> engine = make ? make(i) : std::make_shared<MachineEngine>(i);
        install_receive_timers(*engine);
        return engine;
    };
    hooks.reset_reception = reset_reception;
}

void do_finished_receiving(int current_machine)
{
    // Inside the event the timer starts only in hand_over(true), after the batch's lines are in
    // the editor; that hand-over calls this again on the main thread, which then reaches
    // transfer_end.
    if (ReceiveBatch* batch = own_batch(current_machine)) {
        batch->request_finish();
        return;
    }
    transfer_end(current_machine, true, TransferDirection::Receive);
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

void finish_reception(int current_machine)
{
    if (const auto& finished = receive_hooks().reception_finished)
        finished(current_machine);
}

void finished_receiving(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    set_editor_editable(current_machine, true);
    note(current_machine,
         rx_text::finished_receiving() + (r.direct_file ? rx_text::direct_suffix() : QString()));
    r.ok_to_save_settings_flag = true;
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
    finish_reception(i);
    // The finishing hook may remove the machine, so the record is not touched after that.
    if (!machine_exists(i))
        return;
    // An auto DNC machine is left accepting bytes for its next request; any other keeps abort2
    // set, so ComPortRxChar purges what arrives.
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
    finish_reception(current_machine);
}

}  // namespace tolvane
