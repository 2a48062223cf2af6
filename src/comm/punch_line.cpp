/*
 * Writes one prepared line to a machine's port, either character by character (batching characters
 * into one write between checks) or as a whole line, and turns the channel's wait and write
 * results into a LineOutcome. end_after_outcome then maps that outcome to a status note and to
 * stopping the worker. The single-line senders wrap these writers: they run the output-line
 * script, strip characters, choose the by-line or by-character writer from send_char_or_line, and
 * clear is_first_line afterwards. The standalone overloads build a fresh channel and settings from
 * the machine record on each call.
 */
#include "comm/punch_line.h"

#include "comm/control_strings.h"
#include "comm/machine_engine.h"
#include "comm/send_channel.h"
#include "comm/send_engine.h"
#include "comm/send_settings.h"
#include "comm/send_texts.h"
#include "port/serial_port.h"
#include "core/transfer_tally.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"
#include "script/script_hooks.h"

#include <QVarLengthArray>

namespace tolvane {
namespace {

// Starts the Drip XON lamp's 250 ms timer on the main thread (a running
// timer keeps its time).
void start_drip_lamp_timer(int current_machine)
{
    // The timer belongs to the main thread, and the machine may be gone by the time this runs, so
    // the engine is looked up again inside.
    run_on_main([current_machine] {
        if (MachineEngine* e = machine_engine(current_machine))
            if (!e->drip_xon_timer.isActive())
                e->drip_xon_timer.start();
    });
}

// Ready means the wait ended with xon on, so the caller may go on writing, reported as Sent.
LineOutcome outcome_of(SendChannel::Wait w)
{
    switch (w) {
    case SendChannel::Wait::ExitLoops: return LineOutcome::ExitLoops;
    case SendChannel::Wait::Cancelled: return LineOutcome::Cancelled;
    case SendChannel::Wait::Stopped: return LineOutcome::Stopped;
    case SendChannel::Wait::Ready: break;
    }
    return LineOutcome::Sent;
}

// A stopped write is told apart by the flags, exit_loops_flag before abort2; with neither set the
// send itself is over.
LineOutcome outcome_of(SendChannel::Write w, const MachineSettingsRecord& r)
{
    switch (w) {
    case SendChannel::Write::Ok: return LineOutcome::Sent;
    case SendChannel::Write::Failed: return LineOutcome::Failed;
    case SendChannel::Write::Stopped: break;
    }
    if (r.exit_loops_flag)
        return LineOutcome::ExitLoops;
    if (r.abort2)
        return LineOutcome::Cancelled;
    return LineOutcome::Stopped;
}

// The CTS line read into xon (and the lamp), as read_cts does.
void read_cts_into_xon(SendChannel& ch)
{
    if (SerialPort* p = ch.port())
        set_xon_lamp(ch.machine(), p->cts());
}

// Comment stripping, NUL leader, trailing breaks and end-of-block of the
// single-line senders; false when comment stripping emptied the line.
bool prepare_single(const SendSettings& s, const QString& line, QString* out)
{
    *out = send_line::prepare(line, s.rules);
    // False only when a non-empty line comes back empty from prepare while strip_comments is set;
    // an empty input line still counts as something to send.
    return !out->isEmpty() || line.isEmpty() || !s.rules.strip_comments;
}

void count_line(int current_machine)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    // Only the increment that reaches 2 calls start_sending: from 0, the first counted line makes
    // 1 and the second makes 2 and starts the send.
    if (++r.xon_counter == 2)
        start_sending(current_machine);
}

}  // namespace

void end_after_outcome(int current_machine, LineOutcome outcome, const QString& error)
{
    switch (outcome) {
    // Sent and Stopped need no note and no stop: the line went out, or the send is already over.
    case LineOutcome::Sent:
    case LineOutcome::Stopped:
        return;
    case LineOutcome::ExitLoops:
        stop_worker(current_machine);
        return;
    case LineOutcome::Cancelled:
        note(current_machine, tx_text::send_cancelled());
        stop_worker(current_machine);
        return;
    case LineOutcome::Failed:
        // A port that went away ends the send: going on would report a
        // program as sent that never reached the machine. The worker then
        // finishes it as a cancelled send.
        note(current_machine, tx_text::send_cancelled() + QStringLiteral(": ") + error);
        // The error is recorded in the transfer tally as well as the status, so the finished send
        // reports why it ended.
        transfer_tally::set_error(current_machine, error);
        machine_record(current_machine).abort2 = true;
        stop_worker(current_machine);
        return;
    }
}

LineOutcome send_line_by_character(SendChannel& ch, const SendSettings& s, const QString& line,
                                   bool read_cts_each_character)
{
    const int i = ch.machine();
    MachineSettingsRecord& r = machine_record(i);
    const bool drip = s.comm_handshake == HandshakeDripXon;
    const bool rts_cts = s.comm_handshake == HandshakeRtsCts;
    QVarLengthArray<char, SendChannel::kMaxQueued> pending;

    auto flush = [&]() -> LineOutcome {
        if (pending.isEmpty())
            return LineOutcome::Sent;
        const SendChannel::Write w = ch.write_reserved(pending.constData(), pending.size());
        pending.clear();
        return outcome_of(w, r);
    };

    // Starting at 0 makes the first character flush (nothing yet) and ask make_room for the
    // queue's current space.
    int room = 0;  // characters the driver's queue takes now (send_channel.h)
    const qsizetype n = line.size();
    for (qsizetype k = 0; k < n; ++k) {
        if (room == 0) {
            // Everything checked so far goes out; the characters that
            // follow are checked once the queue has room for them.
            if (const LineOutcome o = flush(); o != LineOutcome::Sent)
                return o;
            if (const SendChannel::Write w = ch.make_room(&room); w != SendChannel::Write::Ok)
                return outcome_of(w, r);
        }
        // The stop flags are checked again before each character, so a cancel takes effect
        // mid-line.
        if (r.exit_loops_flag || r.abort2) {
            // Characters that passed their checks go out before the stop.
            flush();
            return r.exit_loops_flag ? LineOutcome::ExitLoops : LineOutcome::Cancelled;
        }
        if (read_cts_each_character && rts_cts)
            read_cts_into_xon(ch);
        // Characters already collected are flushed before the xon wait, so nothing checked earlier
        // is held back while the machine pauses the flow.
        if (!drip && !r.xon) {
            if (const LineOutcome o = flush(); o != LineOutcome::Sent)
                return o;
            const SendChannel::Wait w = ch.wait_for_xon();
            if (w != SendChannel::Wait::Ready)
                return outcome_of(w);
        }
        pending.append(char(tape::convert_char(line[k].unicode(), s.punch_format,
                                               s.trans_chars_out)));
        // When room drops to 0, the next character first writes the batch and asks for more room.
        --room;
        if (drip) {
            // exchange returns the old value, so only the first character after the lamp went off
            // lights it and starts its timer.
            if (!r.winsoft_xon_flag.exchange(true)) {
                // The lamp goes on at the first character after it went
                // off; its timer turns it off 250 ms later.
                set_xon_lamp(i, true);
                start_drip_lamp_timer(i);
            }
            // The "sending data" note waits for the third character and is given once, because
            // exchange clears the waiting flag.
            if (k >= 2 && r.waiting_for_xon_to_punch.exchange(false))
                note(i, tx_text::sending_data());
        }
        // With a punch wait every character is written and paused on its own, so no batching
        // happens.
        if (s.punch_wait > 0) {
            if (const LineOutcome o = flush(); o != LineOutcome::Sent)
                return o;
            // A pause cut short is classified by the same flags as a stopped write.
            if (!ch.pause(s.punch_wait)) {
                if (r.exit_loops_flag)
                    return LineOutcome::ExitLoops;
                if (r.abort2)
                    return LineOutcome::Cancelled;
                return LineOutcome::Stopped;
            }
        }
    }
    if (const LineOutcome o = flush(); o != LineOutcome::Sent)
        return o;
    // exit_loops_flag set while the last batch went out still ends the send after a complete line.
    return r.exit_loops_flag ? LineOutcome::ExitLoops : LineOutcome::Sent;
}

LineOutcome send_line_whole(SendChannel& ch, const SendSettings& s, const QString& line)
{
    const int i = ch.machine();
    MachineSettingsRecord& r = machine_record(i);
    // Drip XON never waits for xon; the other handshakes block here first.
    if (s.comm_handshake != HandshakeDripXon) {
        const SendChannel::Wait w = ch.wait_for_xon();
        if (w != SendChannel::Wait::Ready)
            return outcome_of(w);
    }
    // With abort2 already set nothing is written and the abort branch below stops the worker.
    if (!r.abort2) {
        const QByteArray bytes = tape::convert_to_punch_format(line, s.punch_format,
                                                               s.trans_chars_out);
        const SendChannel::Write w = ch.write(bytes);
        if (w == SendChannel::Write::Failed)
            return LineOutcome::Failed;
        // A stop caused by abort2 falls through to the abort branch below instead of returning
        // here.
        if (w == SendChannel::Write::Stopped && !r.abort2 && !r.exit_loops_flag)
            return LineOutcome::Stopped;
        if (s.comm_handshake == HandshakeDripXon && r.waiting_for_xon_to_punch.exchange(false))
            note(i, tx_text::sending_data());
        // The pause follows only a write that fully succeeded.
        if (w == SendChannel::Write::Ok)
            ch.pause(s.punch_wait);
    }
    // This also catches abort2 set during the xon wait, the write or the pause.
    if (r.abort2) {
        // The line is cancelled without a note; the worker stops.
        stop_worker(i);
        return LineOutcome::Stopped;
    }
    return LineOutcome::Sent;
}

// ---- The single-line senders ----

namespace {

int punch_line_line_on(SendChannel& ch, const SendSettings& s, const QString& line)
{
    QString out;
    if (!prepare_single(s, line, &out))
        return 0;
    // The line is counted before it is written, so a failing line still advances xon_counter.
    count_line(ch.machine());
    const LineOutcome o = send_line_whole(ch, s, out);
    // The port's error text is passed only for Failed; Sent and Stopped make no call at all.
    if (o == LineOutcome::Failed)
        end_after_outcome(ch.machine(), o, ch.error());
    else if (o != LineOutcome::Sent && o != LineOutcome::Stopped)
        end_after_outcome(ch.machine(), o, QString());
    return 0;
}

int punch_line_chars_on(SendChannel& ch, const SendSettings& s, const QString& line)
{
    QString out;
    if (!prepare_single(s, line, &out))
        return 0;
    count_line(ch.machine());
    const LineOutcome o = send_line_by_character(ch, s, out, true);
    end_after_outcome(ch.machine(), o, ch.error());
    // Only Cancelled and Failed report 1; ExitLoops also stops the worker but returns 0.
    return o == LineOutcome::Cancelled || o == LineOutcome::Failed ? 1 : 0;
}

SendChannel standalone_channel(int current_machine)
{
    return SendChannel(current_machine, nullptr);
}

}  // namespace

int punch_line_main(SendChannel& ch, const SendSettings& s, const QString& line)
{
    const int i = ch.machine();
    MachineSettingsRecord& r = machine_record(i);
    QString text = line;
    // global_skip_basic_flag bypasses the output-line script entirely and the raw line goes on to
    // character stripping.
    if (!r.global_skip_basic_flag && s.has_line_script) {
        if (!run_output_line_script(i, &text))
            return r.abort2 ? 1 : 0;
        // A line the script emptied is dropped under StripBlankLines, yet is_first_line is still
        // cleared as for a sent line.
        if (text.isEmpty() && s.StripBlankLines) {
            r.is_first_line = false;
            return 0;
        }
    }
    text = tape::strip_characters(text, s.strip_chars);
    int result = 0;
    // A send_char_or_line other than 0 or 1 sends nothing but still clears is_first_line.
    if (s.send_char_or_line == 1)
        result = punch_line_line_on(ch, s, text);
    else if (s.send_char_or_line == 0)
        result = punch_line_chars_on(ch, s, text);
    r.is_first_line = false;
    return result;
}

int punch_line_main(int current_machine, const QString& s)
{
    // A machine that no longer exists sends nothing and reports 0.
    if (!machine_exists(current_machine))
        return 0;
    SendChannel ch = standalone_channel(current_machine);
    // Settings are taken from the record at each call, so a changed record applies to the next
    // line.
    return punch_line_main(ch, SendSettings::from_record(machine_record(current_machine)), s);
}

int punch_line_line(int current_machine, const QString& s)
{
    if (!machine_exists(current_machine))
        return 0;
    SendChannel ch = standalone_channel(current_machine);
    return punch_line_line_on(ch, SendSettings::from_record(machine_record(current_machine)), s);
}

int punch_line_chars(int current_machine, const QString& s)
{
    if (!machine_exists(current_machine))
        return 0;
    SendChannel ch = standalone_channel(current_machine);
    return punch_line_chars_on(ch, SendSettings::from_record(machine_record(current_machine)), s);
}

}  // namespace tolvane
