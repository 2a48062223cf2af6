// A Mazatrol send: the control opens with "pA", asks for every block with
// "p4" and may skip a program ("pD") or jump to the T1 closing record ("p6");
// the server answers each request after a pause.

#include "mazatrol/mazatrol_protocol.h"
#include "mazatrol/mazatrol_session.h"
#include "mazatrol/mazatrol_texts.h"

#include "comm/frame_state.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "core/named_transfer.h"
#include "core/status.h"
#include "core/transfer_meter.h"

#include <QFile>
#include <QFileInfo>

namespace tolvane {

using namespace mazatrol;
using namespace std::chrono_literals;

namespace {

// Each answer is timed from the moment the request arrived (`start`), so time spent reading blocks
// is taken out of this pause rather than added to it.
constexpr auto kAnswerPause = 200ms;
// This is the gap between the two p08 answers given to the second pA. It is measured from when the
// first of them went out.
constexpr auto kClosingPause = 1100ms;

// Each reply below ends with EOT (0x04), the same terminator the requests are matched on in
// mazatrol_send_step.
const QByteArray kP08("p08");
const QByteArray kP08Eot("p08\x04", 4);
const QByteArray kQ08Eot("q08\x04", 4);
const QByteArray kP0AEot("p0A\x04", 4);

// mazatrol_read_block: the next block into mazak_send_out_string.
bool read_block(int i, MazatrolSession& s, std::uint64_t generation)
{
    // Returns false without touching the out string when abort2 is set or the session moved on.
    // Otherwise the out string is overwritten with whatever next() left in `block`, even when
    // next() reports no block.
    MachineSettingsRecord& r = machine_record(i);
    if (r.abort2)
        return false;
    // The lock spans the generation check and the source read, so close_file_slots cannot replace
    // s.source between them.
    std::lock_guard lock(s.mutex);
    if (s.generation != generation || !s.send_open)
        return false;
    QByteArray block;
    const bool ok = s.source.next(&block);
    r.mazak_send_out_string = QString::fromLatin1(block);
    return ok;
}

// This has the same guards as read_block. The block the source stops at becomes the pending out
// string.
void skip_to_prefix(int i, MazatrolSession& s, std::uint64_t generation, QByteArrayView prefix)
{
    MachineSettingsRecord& r = machine_record(i);
    if (r.abort2)
        return;
    std::lock_guard lock(s.mutex);
    if (s.generation != generation || !s.send_open)
        return;
    QByteArray block;
    s.source.skip_to_prefix(prefix, &block);
    r.mazak_send_out_string = QString::fromLatin1(block);
}

// mazatrol_send_block: the block (behind `lead`) goes out and is counted.
// A T1 block read from a Camware record gets the "p08" that a CNCLINK T1
// file stores in front of it.
void send_block(int i, MazatrolSession& s, std::uint64_t generation, QByteArray lead)
{
    // The block is taken from the record's out string, so read_block or skip_to_prefix must have
    // filled it first.
    MachineSettingsRecord& r = machine_record(i);
    const QByteArray block = r.mazak_send_out_string.toLatin1();
    // Example: a T1 block "\x02..." with an empty lead goes out as "p08\x02...". Other file types
    // already get kP08 as their lead from next_block.
    if (r.file_type == FileMazatrolT1 && lead.isEmpty() && block.startsWith(STX))
        lead = kP08;
    // The journal counts the data blocks as the transfer's lines.
    if (mazatrol_send_text(i, s, generation, lead + block))
        count_line(i, TransferDirection::Send, block.size(), LineFor::Journal);
    // This count drives only the "Sent N Blocks" status. It grows for a control type 3 block
    // starting STX "10", for any block whose characters 1 to 3 read "100", or for every T1 block,
    // whether or not the write succeeded.
    const bool counted = (r.mazak_control_type == 3 && block.startsWith("\x02" "10"))
                         || block.mid(1, 3) == "100" || r.file_type == FileMazatrolT1;
    if (counted) {
        ++r.mazak_send_block_count;
        note(i, mz_text::sent_blocks(r.mazak_send_block_count));
    }
}

// The generation check makes a step from an older session do nothing. Closing the slots clears
// send_open, so mazatrol_send_step answers no later text.
void finish_send(int i, MazatrolSession& s, std::uint64_t generation)
{
    MachineSettingsRecord& r = machine_record(i);
    {
        std::lock_guard lock(s.mutex);
        if (s.generation != generation)
            return;
        close_file_slots(i, s);
    }
    // The UI and transfer-end work runs on the main thread, and this step waits for it before
    // marking the record.
    run_on_main_blocking(i, [i] {
        stop_quiet_watch(i);
        enable_buttons(i);
        machine_record(i).abort2 = true;
        end_mazatrol_transfer(i, {true, true, mz_text::finished_sending()}, false);
    });
    // With abort2 set, read_block, skip_to_prefix and mazatrol_send_text all refuse to act.
    r.abort2 = true;
    note(i, mz_text::finished_sending());
    r.punching = false;
}

// Answers one p4. A block held back by pD or p6 is sent first without reading. Otherwise the next
// block is read, and when none is left the send finishes instead of answering.
void next_block(int i, MazatrolSession& s, std::uint64_t generation, MazatrolClock::time_point start)
{
    MachineSettingsRecord& r = machine_record(i);
    const bool t1 = r.file_type == FileMazatrolT1;
    if (r.mazak_current_block_flag) {
        r.mazak_current_block_flag = false;
        if (!pause_until(i, s, generation, start + kAnswerPause))
            return;
        // An empty held string sends nothing and does not finish the send, so the following p4
        // reads afresh.
        if (!r.mazak_send_out_string.isEmpty())
            send_block(i, s, generation, t1 ? QByteArray() : kP08);
        return;
    }
    if (read_block(i, s, generation)) {
        if (!pause_until(i, s, generation, start + kAnswerPause))
            return;
        send_block(i, s, generation, t1 ? QByteArray() : kP08);
        return;
    }
    finish_send(i, s, generation);
}

}  // namespace

// Handles one text from the control during a send: it refreshes the quiet watch, trims the text to
// start at its first 'p' (or 'q'), and gives at most one answer.
void mazatrol_send_step(int i, const QString& received)
{
    if (!machine_exists(i))
        return;
    const auto start = MazatrolClock::now();
    MachineSettingsRecord& r = machine_record(i);
    MazatrolSession& s = mazatrol_session(i);
    // Stamping the time and dialogue_begun here keeps check_quiet from timing out a transfer while
    // the control keeps talking.
    s.last_text_ms = mazatrol_now_ms();
    s.dialogue_begun = true;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(s.mutex);
        generation = s.generation;
        if (!s.send_open)
            return;  // nothing to send: the control gets no answer
    }
    QByteArray text = received.toLatin1();
    const bool block_request = text.contains("p4\x04");
    // Example: "\x11p4\x04" trims to "p4\x04", and "xyzq\x04" has no 'p' so it trims to "q\x04".
    qsizetype from = text.indexOf('p');
    if (from < 0)
        from = text.indexOf('q');
    if (from > 0)
        text.remove(0, from);

    const auto answer = [&](const QByteArray& reply) {
        if (pause_until(i, s, generation, start + kAnswerPause))
            mazatrol_send_text(i, s, generation, reply);
    };
    const bool t1 = r.file_type == FileMazatrolT1;
    // The branches are tried in order and the first match wins. Only an exact "q" plus EOT gets
    // q08.
    if (text == "q\x04") {
        answer(kQ08Eot);
    } else if (block_request) {
        next_block(i, s, generation, start);
    } else if (text.contains("pA\x04") && r.mazak_pA_count == 1) {
        if (!pause_until(i, s, generation, start + kAnswerPause))
            return;
        mazatrol_send_text(i, s, generation, kP08Eot);
        const auto sent = MazatrolClock::now();
        if (!pause_until(i, s, generation, sent + kClosingPause))
            return;
        mazatrol_send_text(i, s, generation, kP08Eot);
        finish_send(i, s, generation);
    } else if (text.contains("pA\x04")) {
        r.mazak_pA_count = 1;
        answer(kP08Eot);
        note(i, mz_text::sending_data());
    } else if (text.contains("pD\x04")) {
        if (!pause_until(i, s, generation, start + kAnswerPause))
            return;
        if (!t1) {
            // The first block of the next program has "1" as its third character.
            bool found = false;
            while (read_block(i, s, generation)) {
                if (r.mazak_send_out_string.size() > 2 && r.mazak_send_out_string[2] == QLatin1Char('1')) {
                    found = true;
                    break;
                }
            }
            // The matching block is held for the next p4. If the source ran out, nothing is held
            // and that p4 finishes the send.
            if (found)
                r.mazak_current_block_flag = true;
            mazatrol_send_text(i, s, generation, kP08Eot);
        } else {
            // For T1, one block is read and held regardless of its content. A second pause,
            // measured from now, comes before a p0A reply.
            read_block(i, s, generation);
            r.mazak_current_block_flag = true;
            if (pause_until(i, s, generation, MazatrolClock::now() + kAnswerPause))
                mazatrol_send_text(i, s, generation, kP0AEot);
        }
    } else if (text.contains("p8\x04")) {
        answer(kP08Eot);
    } else if (text.contains("p6\x04") && t1) {
        // One block is read, then the source skips to the block starting "p8A10", which is held so
        // the next p4 sends it.
        read_block(i, s, generation);
        skip_to_prefix(i, s, generation, "p8A10");
        r.mazak_current_block_flag = true;
        answer(kP08Eot);
    } else if (text.size() >= 2) {
        answer(kP08Eot);
    }
}

bool mazatrol_prepare_send(int i)
{
    MachineSettingsRecord& r = machine_record(i);
    MazatrolSession& s = mazatrol_session(i);
    // Moving the generation on first ends any pause or step still running for this machine before
    // its record is reset.
    next_generation(s);
    clear_editor(i);
    r.abort2 = true;
    r.mazak_RXChar_receive_string.clear();
    r.waiting_for_xon_to_punch = false;
    r.mazak_send_block_count = 0;
    r.mazak_pA_count = 0;
    r.mazak_current_block_flag = false;
    r.WaitForSignalChecked = false;
    r.receive_or_send = RequestReceive;  // 102: a Mazatrol send
    r.first_time_flag = true;

    // 1. The name: one a caller named (already checked), the remote app's,
    // inside the request folders, or the one file selected in the file list.
    QString name = take_named_transfer_file(i);
    if (!name.isEmpty()) {
        // named by the caller
    } else if (app().remote && app().remote_request_active) {
        name = r.global_filename;
        const MazatrolHooks& hooks = mazatrol_hooks();
        // A remote name is refused only when the hook exists and reports it outside; with no hook
        // it is taken as it is.
        if (!name.isEmpty() && hooks.inside_request_roots && !hooks.inside_request_roots(i, name)) {
            note(i, hooks.outside_request_note ? hooks.outside_request_note(name) : name);
            return false;
        }
    } else if (app().view) {
        const QStringList selected = app().view->selected_files();
        // Exactly one selected entry that is not a folder is used. None, several or a folder
        // leaves the name empty.
        if (selected.size() == 1 && !QFileInfo(selected.front()).isDir())
            name = selected.front();
    }
    if (name.isEmpty()) {
        show_message(QString(), mz_text::no_file_selected(), MsgOk);
        return false;
    }

    // 2. and 3. Both slots closed; the file described and checked whole.
    {
        std::lock_guard lock(s.mutex);
        // Closing both slots drops any reception temp file and the previous block source before
        // the new file is read.
        close_file_slots(i, s);
    }
    if (!mazatrol_load_for_display(i, name))
        return false;

    // 4. Opened (tried twice) and read.
    const MazatrolSettings settings = read_mazatrol_settings();
    auto file = std::make_unique<QFile>(name);
    // The second open runs only if the first failed.
    if (!file->open(QIODevice::ReadOnly) && !file->open(QIODevice::ReadOnly)) {
        report_error(QStringLiteral("Cannot open %1: %2").arg(name, file->errorString()));
        return false;
    }
    const QByteArray bytes = file->readAll();
    // The bytes are checked in the layout read above, before send_open is set, so a file that
    // fails the check is never offered to the control.
    const QString fault = check_program_file(bytes, settings.layout);
    if (!fault.isEmpty()) {
        show_message(QString(), fault + QStringLiteral(": ") + name, MsgOk);
        return false;
    }
    set_and_display_filename(i, name);
    {
        // Settings, source, send_open and the file slot change together, so a step never sees
        // send_open with an old source.
        std::lock_guard lock(s.mutex);
        s.settings = settings;
        // 5. The Camware header is skipped by the block source.
        s.source = BlockSource(bytes, settings.layout);
        s.send_open = true;
        machine(i).mazatrol_files[1] = std::move(file);
    }
    if (const auto& begun = mazatrol_hooks().transfer_begun)
        begun(i, true, name);
    start_quiet_watch(i);
    return true;
}

}  // namespace tolvane
