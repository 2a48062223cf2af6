#include "actions/signal_stop.h"

#include "actions/unsaved_lines.h"
#include "serve/recovery_file.h"
#include "comm/direct_receive_file.h"
#include "comm/direct_send_file.h"
#include "comm/machine_engine.h"
#include "comm/send_engine.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/status.h"
#include "script/script_hooks.h"

#include <QDeadlineTimer>
#include <QEventLoop>

#include <algorithm>
#include <atomic>

namespace tolvane {

namespace {

constexpr int kCheckMs = 50;   // how often the grace looks for transfers that have ended
constexpr int kDrainMs = 100;  // lets port handlers hand over lines they have read

qint64 now_ms() { return QDeadlineTimer::current().deadline(); }

void close_machine_port(int i)
{
    if (const auto& close_port = engine_hooks().close_port)
        close_port(i);
}

// Read by the signal watch's thread, which must not read the settings while
// the main thread may load them.
std::atomic<int> g_grace_ms{0};

}  // namespace

void take_stop_grace_from_settings()
{
    g_grace_ms.store(std::max(0, app().service.stop_grace_seconds) * 1000);
}

void halt_scripts_for_stop() { halt_all_scripts(g_grace_ms.load()); }

bool transfer_running(int current_machine, bool auto_serve)
{
    if (!machine_exists(current_machine))
        return false;
    const MachineSettingsRecord& r = machine_record(current_machine);
    return r.punching || r.waiting_for_xon_to_punch || r.waiting_for_cts_to_punch || r.is_doing_binary ||
           r.auto_receive_flag || reception_in_progress(current_machine, auto_serve);
}

SignalStop::SignalStop(std::function<void()> close, QObject* parent) : QObject(parent), close_(std::move(close))
{
    check_timer_.setInterval(kCheckMs);
    connect(&check_timer_, &QTimer::timeout, this, [this] { check(); });
}

void SignalStop::request()
{
    if (finishing_)
        return;
    if (stopping_) {
        finish();  // a second signal: no more waiting
        return;
    }
    stopping_ = true;
    const int grace_s = std::max(0, app().service.stop_grace_seconds);
    deadline_ms_ = now_ms() + qint64(grace_s) * 1000;
    auto_serve_.clear();
    for (int i = 0; i < machine_entries(); ++i)
        auto_serve_.push_back(machine_record(i).auto_dnc_flag);
    bool waiting = false;
    for (int i = 0; i < machine_entries(); ++i) {
        if (transfer_running(i, auto_serve(i))) {
            waiting = true;
            if (grace_s > 0)
                note(i, QStringLiteral("Stopping: waiting for the transfer to end"));
            continue;
        }
        // No new requests: an idle machine stops listening at once.
        machine_record(i).auto_dnc_flag = false;
        close_machine_port(i);
    }
    if (grace_s == 0 || !waiting) {
        finish();
        return;
    }
    check_timer_.start();
}

bool SignalStop::auto_serve(int i) const
{
    return i >= 0 && std::size_t(i) < auto_serve_.size() ? bool(auto_serve_[std::size_t(i)])
                                                         : machine_record(i).auto_dnc_flag;
}

void SignalStop::check()
{
    bool waiting = false;
    for (int i = 0; i < machine_entries(); ++i) {
        MachineSettingsRecord& r = machine_record(i);
        if (transfer_running(i, auto_serve(i))) {
            waiting = true;
        } else if (r.auto_dnc_flag) {
            // Its transfer is over: no next request.
            r.auto_dnc_flag = false;
            close_machine_port(i);
        }
    }
    if (!waiting || now_ms() >= deadline_ms_)
        finish();
}

void SignalStop::finish()
{
    if (finishing_)
        return;
    finishing_ = true;
    check_timer_.stop();
    halt_all_scripts(0);

    // No more bytes, no finishing step of a reception that was cut off (its
    // quiet time would save half a program as if it were whole), no re-armed
    // wait; then the lines the port handlers have read reach the editors.
    const int count = machine_entries();
    for (int i = 0; i < count; ++i) {
        machine_record(i).auto_dnc_flag = false;
        if (MachineEngine* e = machine_engine(i)) {
            e->end_of_file_timer.stop();
            e->finished_receiving_timer.stop();
            e->repeat_timer.stop();
        }
        close_machine_port(i);
    }
    {
        QEventLoop drain;
        QTimer::singleShot(kDrainMs, &drain, &QEventLoop::quit);
        drain.exec();
    }

    for (int i = 0; i < machine_entries(); ++i) {
        MachineSettingsRecord& r = machine_record(i);
        const bool cut_off = reception_in_progress(i, auto_serve(i));
        const QStringList lines = unsaved_machine_lines(i, auto_serve(i));
        if (!lines.isEmpty()) {
            const RecoveryResult saved = write_recovery_file(i, lines);
            if (saved.path.isEmpty()) {
                note(i, QStringLiteral("Recovery File Not Written: ") + saved.error);
            } else {
                note(i, (cut_off ? QStringLiteral("Reception Cut Off, Saved in ")
                                 : QStringLiteral("Unsaved Text Saved in ")) +
                            saved.path);
                // Kept: the close asks nothing about it.
                r.memo_modified = false;
                if (MachineView* v = machine_view(i))
                    v->set_modified(false);
            }
        }
        // What is left is cancelled as a Reset does.
        r.abort2 = true;
        r.exit_loops_flag = true;
        r.binary_abort = true;
        r.receiving_flag = false;
        r.auto_receive_flag = false;
        wake_send_worker(i);
        if (r.direct_file) {
            direct_send_file::close();
            close_direct_receive_file();
            r.direct_file = false;
        }
        halt_machine_script(i);
    }
    close_();
}

}  // namespace tolvane
