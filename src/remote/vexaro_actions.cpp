#include "remote/vexaro_actions.h"

#include "actions/send_action.h"
#include "comm/control_strings.h"
#include "comm/frame_state.h"
#include "comm/punch_line.h"
#include "comm/receive_engine.h"
#include "comm/send_engine.h"
#include "core/app_view.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/text_lines.h"
#include "port/port_layer.h"
#include "port/serial_port.h"
#include "remote/vexaro_link.h"
#include "remote/vexaro_texts.h"

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

namespace tolvane::vexaro {
namespace {

// The link of the last DNC From Vexaro, kept until the next one replaces it.
std::unique_ptr<VexaroLink> g_link;
// The machine a DNC From Vexaro was set up for, and its feed thread.
int g_feed_machine = -1;
std::thread g_feed;
std::atomic<bool> g_feed_running{false};

// Reaches Vexaro, or tells the operator why not. Load and Send add "Unable
// to Link" after "not installed"; the DNC start does not.
bool linked(std::unique_ptr<VexaroLink>* link, bool unable_after_missing)
{
    switch (VexaroLink::open(link)) {
    case VexaroLink::Open::Linked:
        return true;
    case VexaroLink::Open::NotInstalled:
        show_message(text::not_installed(), QString(), MsgOk);
        if (unable_after_missing)
            show_message(text::unable_to_link(), QString(), MsgOk);
        return false;
    case VexaroLink::Open::NoObject:
        show_message(text::unable_to_link(), QString(), MsgOk);
        return false;
    }
    return false;
}

// The editor's program is going out: its text stays as it is.
bool editor_busy(int current_machine)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    return (r.punching && !r.direct_file) || r.send_button_flag || vexaro_dnc_active();
}

// The end of a feed, on the main thread: the finished send's status when
// Vexaro's program ended, then AfterString, then the buttons.
void feed_ended(int m, bool finished, const QString& failure)
{
    if (g_feed.joinable())
        g_feed.join();
    if (!machine_exists(m) || machine_closing(m))
        return;
    if (finished)
        finished_sending(m);
    else if (!failure.isEmpty())
        note(m, failure);
    set_vexaro_dnc_active(false);
    MachineSettingsRecord& r = machine_record(m);
    if (!r.AfterString.isEmpty())
        write_string(m, translate_control_string(m, r.AfterString));
    r.punching = false;
    enable_buttons(m);
}

// Waits for CTS (handshake 5) until it is high or the feed is cancelled.
bool wait_for_cts(int m)
{
    MachineSettingsRecord& r = machine_record(m);
    while (r.waiting_for_cts_to_punch && !r.abort2 && !machine_closing(m)) {
        if (read_cts(m))
            r.waiting_for_cts_to_punch = false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !r.abort2 && !machine_closing(m);
}

// The feed: Vexaro's lines to the machine until its program ends, the
// operator resets or Vexaro stops answering. Feed thread.
void feed(int m, VexaroLink* link)
{
    set_thread_machine(m);
    MachineSettingsRecord& r = machine_record(m);
    bool finished = false;
    QString failure;
    const std::optional<int> kind = link->integer("ControlKind");
    if (!kind || !link->set("LinePosition", 0))
        failure = link->error();
    if (failure.isEmpty() && r.comm_handshake == 5 && !wait_for_cts(m))
        failure = QString();
    while (failure.isEmpty() && !r.abort2 && !machine_closing(m)) {
        const std::optional<bool> end = link->flag("EndOfProgram");
        if (!end) {
            failure = link->error();
            break;
        }
        if (*end) {
            finished = true;
            break;
        }
        const std::optional<QString> line = link->text("CurrentLine");
        if (!line) {
            failure = link->error();
            break;
        }
        if (line_is_sent(*line, *kind)) {
            punch_line_main(m, *line);
            run_on_main([m, shown = *line] {
                if (machine_exists(m) && !machine_closing(m))
                    note(m, shown);
            });
        }
        if (!link->next_line()) {
            failure = link->error();
            break;
        }
    }
    set_thread_machine(-1);
    g_feed_running = false;
    run_on_main([m, finished, failure] { feed_ended(m, finished, failure); });
}

void start_feed(int m)
{
    if (g_feed_running || !g_link || !machine_exists(m))
        return;
    if (g_feed.joinable())
        g_feed.join();  // a finished feed whose end has not run yet
    MachineSettingsRecord& r = machine_record(m);
    r.abort2 = false;
    r.exit_loops_flag = false;  // as every send starts
    g_feed_running = true;
    g_feed = std::thread(feed, m, g_link.get());
}

// The machine's lines and flags for the feed, as its handshake wants them.
void set_up_handshake(int m)
{
    MachineSettingsRecord& r = machine_record(m);
    SerialPort* port = machine(m).port.get();
    const bool wait = r.WaitForSignalChecked;
    switch (r.comm_handshake) {
    case HandshakeXonXoff:
        r.waiting_for_xon_to_punch = wait;
        r.punching = !wait;
        set_xon_lamp(m, !wait);
        if (port) {
            port->set_rts(true);
            port->set_dtr(true);
            // The machine's DC1 and DC3 reach the receive event, which
            // starts the feed and keeps `xon`; the driver holds nothing.
            SerialSettings settings = port->settings();
            if (settings.xon_xoff != XonXoffMode::Off) {
                settings.xon_xoff = XonXoffMode::Off;
                port->set_settings(settings);
            }
            if (!wait)
                port->act_as_xon_received();
        }
        break;
    case HandshakeNone:
        r.waiting_for_xon_to_punch = false;
        r.waiting_for_cts_to_punch = false;
        r.punching = true;
        set_xon_lamp(m, true);
        break;
    case HandshakeDripXon:
        r.punching = false;
        set_xon_lamp(m, false);
        r.waiting_for_xon_to_punch = wait;
        if (port) {
            port->set_rts(true);
            port->set_dtr(true);
            port->act_as_xon_received();
        }
        break;
    case HandshakeDtr:
        if (port)
            port->set_dtr(true);
        break;
    case HandshakeRtsCts:
    case 5:
        r.waiting_for_xon_to_punch = false;
        r.punching = false;
        r.first_punch = true;
        if (port) {
            port->watch_cts(true);
            port->write_byte('\0');
        }
        note(m, text::waiting_for_start());
        if (wait) {
            r.waiting_for_cts_to_punch = true;
            set_xon_lamp(m, false);
        } else {
            set_xon_lamp(m, port ? port->cts() : true);
        }
        break;
    default:
        break;
    }
}

}  // namespace

bool line_is_sent(const QString& line, int control_kind)
{
    if (line.isEmpty())
        return false;
    if (control_kind == 2)
        return !line.contains(QLatin1String("CALL")) && !line.contains(QLatin1String("RTS"));
    return !line.contains(QLatin1String("M99")) && !line.contains(QLatin1String("M98"));
}

void load_from_vexaro(int current_machine)
{
    const int m = current_machine;
    if (!machine_exists(m))
        return;
    std::unique_ptr<VexaroLink> link;
    if (!linked(&link, true))
        return;
    if (editor_busy(m)) {
        note(m, QStringLiteral("Not loaded from Vexaro while sending"));
        return;
    }
    const std::optional<QString> program = link->text("ProgramText");
    const std::optional<QString> name = program ? link->text("FileName") : std::nullopt;
    if (!program || !name) {
        show_message(text::unable_to_link(), link->error(), MsgOk);
        return;
    }
    if (MachineView* v = machine_view(m)) {
        v->set_lines(split_text_lines(*program));
        v->set_modified(false);
    }
    machine_record(m).memo_modified = false;
    machine_record(m).nc_filename = *name;
    set_and_display_filename(m, *name);
    note(m, text::loaded());
}

void send_to_vexaro(int current_machine)
{
    const int m = current_machine;
    if (!machine_exists(m))
        return;
    std::unique_ptr<VexaroLink> link;
    if (!linked(&link, true))
        return;
    QString program;
    if (const MachineView* v = machine_view(m))
        for (const QString& line : v->lines())
            program += line + QStringLiteral("\r\n");
    if (!link->set("ProgramText", program) ||
        !link->set("FileName", machine_record(m).nc_filename))
        show_message(text::unable_to_link(), link->error(), MsgOk);
}

void dnc_from_vexaro(int current_machine)
{
    const int m = current_machine;
    if (!machine_exists(m))
        return;
    if (g_feed_running || editor_busy(m)) {
        note(m, QStringLiteral("Busy: DNC From Vexaro waits until the machine is idle"));
        return;
    }
    if (!ensure_port_open(m))
        return;
    MachineSettingsRecord& r = machine_record(m);
    set_vexaro_dnc_active(true);
    r.abort2 = false;
    r.end_program_flag = false;
    disable_buttons(m);
    if (SerialPort* port = machine(m).port.get()) {
        port->purge_input();
        port->purge_output();
    }
    r.xon_counter = 0;
    set_up_handshake(m);
    if (r.WaitForSignalChecked)
        note(m, text::waiting_for_start());
    // The frame stays in its sending state after a failed link, until Reset.
    g_link.reset();
    if (!linked(&g_link, false))
        return;
    g_feed_machine = m;
    if (!g_link->set("CurrentLine", QString())) {
        note(m, g_link->error());
        return;
    }
    if (!r.waiting_for_xon_to_punch && !r.waiting_for_cts_to_punch)
        start_feed(m);
}

void install_vexaro_hooks()
{
    // The machine's start signal arrives on its port's event thread; the
    // feed starts from the main thread, for the machine it was set up for.
    receive_hooks().vexaro_dnc_transfer = [](int current_machine) {
        run_on_main([current_machine] {
            if (vexaro_dnc_active() && current_machine == g_feed_machine)
                start_feed(current_machine);
        });
    };
    EngineHooks& hooks = engine_hooks();
    auto previous = hooks.stop_machine;
    hooks.stop_machine = [previous](int i) {
        if (i == g_feed_machine)
            stop_vexaro_feed();
        if (previous)
            previous(i);
    };
}

void stop_vexaro_feed()
{
    const int m = g_feed_machine;
    if (g_feed_running && machine_exists(m)) {
        machine_record(m).abort2 = true;
        if (const auto& woken = engine_hooks().xon_changed)
            woken(m);
    }
    // A line script of the line in progress may be waiting for this
    // thread: its hand-overs are run while the feed ends.
    while (g_feed_running) {
        QCoreApplication::sendPostedEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (g_feed.joinable())
        g_feed.join();
}

}  // namespace tolvane::vexaro
