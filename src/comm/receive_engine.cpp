#include "comm/receive_engine.h"

#include "comm/binary_receive.h"
#include "comm/control_strings.h"
#include "comm/direct_receive_file.h"
#include "comm/machine_engine.h"
#include "comm/receive_batch.h"
#include "comm/receive_finish.h"
#include "comm/receive_texts.h"
#include "comm/send_engine.h"
#include "port/serial_port.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/transfer_meter.h"
#include "script/script_hooks.h"

#include <QFileInfo>

#include <array>

namespace tolvane {

// ---------------------------------------------------------------------------
// The batch hand-over

namespace {

thread_local ReceiveBatch* t_batch = nullptr;

// A batch hands its lines over at the latest at these sizes, so what waits
// for the main thread stays small whatever arrives.
constexpr qsizetype kHandOverLines = 4096;
constexpr qsizetype kHandOverChars = 256 * 1024;

}  // namespace

ReceiveBatch::ReceiveBatch(int current_machine, std::unique_lock<std::mutex>& held)
    : machine(current_machine), lock(held), outer_(t_batch)
{
    t_batch = this;
}

ReceiveBatch::~ReceiveBatch() { t_batch = outer_; }

ReceiveBatch* ReceiveBatch::current() { return t_batch; }

void ReceiveBatch::add_line(const QString& text)
{
    lines_.append(text);
    chars_ += text.size();
    if (lines_.size() >= kHandOverLines || chars_ >= kHandOverChars)
        hand_over();
}

bool ReceiveBatch::hand_over(bool final)
{
    const bool start_finish = final && finish_;
    if (lines_.isEmpty() && eof_timer_ == EofTimer::Keep && !start_finish)
        return !machine_closing(machine);
    QStringList lines = std::move(lines_);
    lines_ = QStringList();
    chars_ = 0;
    const EofTimer timer = eof_timer_;
    eof_timer_ = EofTimer::Keep;
    if (start_finish)
        finish_ = false;
    const int i = machine;
    ReceiveUnlock unlocked(&lock);
    return run_on_main_blocking(i, [&] {
        if (MachineView* v = machine_view(i)) {
            for (const QString& line : lines)
                v->append_line(line);
            // The last line received becomes the editor's active line.
            if (!lines.isEmpty())
                v->set_active_line(v->line_count() - 1);
        }
        if (timer == EofTimer::Stop)
            stop_end_of_file_timer(i);
        else if (timer == EofTimer::Restart)
            restart_end_of_file_timer(i);
        if (start_finish)
            do_finished_receiving(i);
    });
}

// ---------------------------------------------------------------------------
// The line step

namespace {

// The receive lock during a line step: the running event's, which it holds
// already, or taken here on the main thread. The record's reception fields
// are written under it; calls that may wait for another thread are made
// with it released.
class LineStepLock {
public:
    explicit LineStepLock(int i)
    {
        ReceiveBatch* batch = ReceiveBatch::current();
        if (batch && batch->machine == i) {
            batch_ = batch;
            lock_ = &batch->lock;
        } else if (MachineEngine* e = machine_engine(i)) {
            own_ = std::unique_lock(e->receive_mutex);
            lock_ = &own_;
        }
    }
    ReceiveBatch* batch() const { return batch_; }
    std::unique_lock<std::mutex>* lock() const { return lock_; }

private:
    ReceiveBatch* batch_ = nullptr;
    std::unique_lock<std::mutex> own_;
    std::unique_lock<std::mutex>* lock_ = nullptr;
};

bool is_blank(QChar c) { return c.unicode() <= 32; }

QString trimmed_blanks(const QString& s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && is_blank(s[begin]))
        ++begin;
    while (end > begin && is_blank(s[end - 1]))
        --end;
    return begin == 0 && end == s.size() ? s : s.mid(begin, end - begin);
}

}  // namespace

void process_received_line(int current_machine, const QString& line, bool counted)
{
    const int i = current_machine;
    MachineSettingsRecord& r = machine_record(i);
    LineStepLock held(i);

    r.global_basic_line = line;
    if (!counted)
        count_line(i, TransferDirection::Receive, line.size(), LineFor::Journal);
    if (r.AfterReceiveTimer)
        stop_end_of_file_timer(i);
    QString text = line;
    if (!r.ReceiveLineScript.isEmpty()) {
        // The script runs here on the port's event thread, in the machine's
        // script turn. It may read the editor and may wait for the main
        // thread: the lines before it are handed over first.
        if (held.batch())
            held.batch()->hand_over();
        ReceiveUnlock unlocked(held.lock());
        text = run_input_line_script(i, line);
    }
    r.is_first_line = false;

    bool to_editor = true;
    if (r.direct_file) {
        QString error;
        if (write_direct_receive_line(i, text, &error)) {
            to_editor = false;
        } else {
            // Nothing is lost: this line and the rest of the reception go
            // to the editor; the failure is reported once.
            r.direct_file = false;
            ReceiveUnlock unlocked(held.lock());
            report_error(error + "\n" +
                         QStringLiteral("The rest of the reception goes to the editor."));
        }
    }
    if (to_editor) {
        if (r.StripBlankLines)
            text = trimmed_blanks(text);
        if (!(r.StripBlankLines && text.isEmpty()) && !text.startsWith(QLatin1String("///"))) {
            if (held.batch()) {
                held.batch()->add_line(text);
            } else {
                ReceiveUnlock unlocked(held.lock());
                memo_add(i, text);
                int count = 0;
                run_on_main_blocking(i, [&] {
                    if (MachineView* v = machine_view(i))
                        count = v->line_count();
                });
                highlight_line(i, count);  // the last line becomes the active line
            }
        }
    }
    if (r.AfterReceiveTimer)
        restart_end_of_file_timer(i);
}

void start_receiving(int current_machine, const QString& text) { note(current_machine, text); }

void reset_reception(int current_machine)
{
    if (!machine_exists(current_machine))
        return;
    MachineSettingsRecord& r = machine_record(current_machine);
    MachineEngine* e = machine_engine(current_machine);
    std::unique_lock<std::mutex> lock;
    if (e)
        lock = std::unique_lock(e->receive_mutex);
    r.global_string1.clear();
    r.send_xon_flag = false;
    r.global_input_line_number = 1;
    r.end_trailer = false;
}

void start_signal_received(int current_machine)
{
    start_receiving(current_machine, rx_text::sending_data());
    set_xon_lamp(current_machine, true);
    if (vexaro_dnc_active() && receive_hooks().vexaro_dnc_transfer)
        receive_hooks().vexaro_dnc_transfer(current_machine);
    else
        start_punch(current_machine);
}

// ---------------------------------------------------------------------------
// The receive event

namespace {

// Bytes the dispatch acts on; every other byte is appended to the line.
struct DispatchTable {
    std::array<bool, 256> text{};      // Normal and Binary machines
    std::array<bool, 256> mazatrol{};  // ETX, LF and '%' belong to a Mazatrol block
    DispatchTable()
    {
        for (int c : {0, 3, 4, 10, 17, 18, 19, 20, 27, 37})
            text[size_t(c)] = true;
        for (int c : {0, 4, 17, 18, 19, 20, 27})
            mazatrol[size_t(c)] = true;
    }
};

const DispatchTable& dispatch_table()
{
    static const DispatchTable table;
    return table;
}

bool is_mazatrol(const MachineSettingsRecord& r)
{
    return r.file_type == FileMazatrol || r.file_type == FileMazatrolT1;
}

// One event's walk through its batch. Every member runs on the event thread
// with the receive lock held, except where a ReceiveUnlock says otherwise.
class ReceiveEvent {
public:
    ReceiveEvent(int machine, MachineSettingsRecord& record, MachineEngine& engine,
                 ReceiveBatch& batch)
        : i_(machine), r_(record), engine_(engine), batch_(batch)
    {
    }

    // False when the event ended early (the rest of the batch dropped).
    bool run(const QByteArray& bytes);

private:
    enum class Step { Next, Return };

    Step dispatch(int c);
    Step line_rule();
    Step end_path();
    Step mazatrol_block_rule();
    Step dc1();
    Step dc3();

    int i_;
    MachineSettingsRecord& r_;
    MachineEngine& engine_;
    ReceiveBatch& batch_;
};

bool ReceiveEvent::run(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    const int format = r_.punch_format;
    const TransArray& in_table = r_.trans_chars_in;
    const std::array<bool, 256>& special =
        is_mazatrol(r_) ? dispatch_table().mazatrol : dispatch_table().text;

    // The converted bytes of a run of ordinary characters, appended to the
    // line in one piece.
    QByteArray run;
    run.reserve(std::min<qsizetype>(n, 64 * 1024));
    qsizetype k = 0;
    while (k < n) {
        if (r_.abort2)
            return false;
        run.resize(0);
        int c = -1;
        while (k < n) {
            const unsigned char raw = p[k++];
            if (raw == 13)
                continue;  // CR is never stored
            int converted = raw;
            if (format == PunchOther) {
                converted = in_table[raw];
            } else if (format == PunchIso) {
                if (raw == 141)
                    continue;  // CR with its parity bit
                if (raw > 128)
                    converted = raw - 128;
            }
            if (special[size_t(converted)]) {
                c = converted;
                break;
            }
            run.append(char(converted));
        }
        if (!run.isEmpty()) {
            r_.end_trailer = false;
            r_.global_string1.append(QLatin1String(run.constData(), run.size()));
        }
        if (c >= 0 && dispatch(c) == Step::Return)
            return false;
    }
    return true;
}

ReceiveEvent::Step ReceiveEvent::dispatch(int c)
{
    const bool mazatrol = is_mazatrol(r_);
    if (r_.end_trailer) {
        // The line ends and the DC4 after an end condition finish the punch
        // that has just ended. Once the next reception is armed, or the send
        // that answers the request is under way, they must not start or end
        // anything; before that they are handled as always.
        const bool trailer = c == 0 || c == 10 || c == 20;
        if (trailer && (r_.first_time_flag || r_.punching))
            return Step::Next;
        if (!trailer && c != 17 && c != 18 && c != 19)
            r_.end_trailer = false;
    }
    switch (c) {
    case 0:
    case 27:
        return Step::Next;
    case 3:  // ETX (a Mazatrol ETX never gets here: it belongs to the block)
        if (r_.EndChar34) {
            r_.end_on_char_flag = true;
            return end_path();
        }
        return Step::Next;
    case 4:  // EOT
        if (mazatrol)
            return mazatrol_block_rule();
        if (r_.EndChar34 && r_.file_type == FileNormal) {
            r_.end_on_char_flag = true;
            return end_path();
        }
        return Step::Next;
    case 10:
        return line_rule();
    case 17:
        return dc1();
    case 18:
        start_receiving(i_, rx_text::receiving_data());
        return Step::Next;
    case 19:
        return dc3();
    case 20:  // DC4
        if (r_.EndChar20 && !r_.end_on_char_flag)
            return end_path();
        return Step::Next;
    case 37:  // '%'
        r_.global_string1.append(QLatin1Char('%'));
        if (r_.EndSecondPercent && r_.looking_for_second_percent_sign) {
            r_.end_on_char_flag = true;
            return end_path();
        }
        r_.looking_for_second_percent_sign = true;
        return Step::Next;
    default:
        r_.global_string1.append(QChar(c));
        return Step::Next;
    }
}

ReceiveEvent::Step ReceiveEvent::dc1()
{
    if (r_.comm_handshake == HandshakeRtsCts)
        return Step::Return;
    // The driver may hold output since a DC3 (see dc3): release it first.
    if (SerialPort* port = machine(i_).port.get())
        port->act_as_xon_received();
    set_xon_lamp(i_, true);
    wake_send_worker(i_);
    if (r_.waiting_for_xon_to_punch.exchange(false)) {
        // The send reads the editor: everything received before it is there.
        if (!batch_.hand_over())
            return Step::Return;
        ReceiveUnlock unlocked(&batch_.lock);
        start_signal_received(i_);
    } else if (r_.end_trailer && r_.auto_dnc_flag) {
        // The DC1 came with the request that has just ended, before the send
        // that answers it waits for it: that send starts at once.
        r_.early_start_signal = true;
    }
    return Step::Next;
}

ReceiveEvent::Step ReceiveEvent::dc3()
{
    if (r_.comm_handshake == HandshakeRtsCts)
        return Step::Return;
    if (r_.comm_handshake == HandshakeNone)
        return Step::Next;
    // The driver stops the wire now, not after the bytes already queued:
    // many controls raise an overflow alarm a few characters after a DC3.
    if (r_.punching)
        if (SerialPort* port = machine(i_).port.get())
            port->act_as_xoff_received();
    set_xon_lamp(i_, false);
    wake_send_worker(i_);
    return Step::Next;
}

ReceiveEvent::Step ReceiveEvent::end_path()
{
    if (r_.abort2)
        return Step::Return;
    batch_.set_eof_timer(ReceiveBatch::EofTimer::Stop);
    if (!r_.global_string1.isEmpty()) {
        const QString line = std::move(r_.global_string1);
        r_.global_string1 = QString();
        process_received_line(i_, line);
    }
    r_.is_last_line = true;
    r_.end_trailer = true;
    if (r_.receiving_flag)
        do_finished_receiving(i_);
    return Step::Next;
}

ReceiveEvent::Step ReceiveEvent::line_rule()
{
    if (r_.EndOnString && !r_.EndofReceiveString.isEmpty() &&
        r_.global_string1.contains(r_.EndofReceiveString))
        return end_path();  // the end path stores the line

    const QString line = std::move(r_.global_string1);
    r_.global_string1 = QString();

    if (r_.first_time_flag) {
        r_.first_time_flag = false;
        if (r_.auto_receive_flag) {
            const QString name = QFileInfo(r_.global_filename).fileName();
            transfer_begin(i_, TransferDirection::Receive, name, 0);
            start_receiving(i_, rx_text::receiving_file() + " " + name);
        } else {
            QString name;
            if (line.startsWith(QLatin1Char('$'))) {
                const qsizetype percent = line.indexOf(QLatin1Char('%'));
                name = percent < 0 ? QString() : line.mid(1, percent - 1);
                set_and_display_filename(i_, name);
            }
            transfer_begin(i_, TransferDirection::Receive, QFileInfo(name).fileName(), 0);
            start_receiving(i_, rx_text::receiving_data());
        }
    }
    const ReceiveHooks& hooks = receive_hooks();
    const bool reset_request = r_.auto_dnc_flag && hooks.is_reset_request && hooks.is_reset_request(i_, line);
    const bool stored = !reset_request && !r_.punching;
    // One count for both readers of the transfer counter: the progress
    // counts every line, the journal the lines that are stored.
    count_line(i_, TransferDirection::Receive, line.size(), stored ? LineFor::Both : LineFor::Progress);

    if (reset_request) {
        // The reset request clears the editor and re-arms the reception on
        // the main thread; it has taken effect when reset_request returns.
        if (!batch_.hand_over())
            return Step::Return;
        ReceiveUnlock unlocked(&batch_.lock);
        if (hooks.reset_request)
            hooks.reset_request(i_);
        return Step::Return;
    }

    if (stored) {
        process_received_line(i_, line, true);
        ++r_.global_input_line_number;
    }

    if (r_.global_input_line_number <= 10 && !r_.AutoSaveCommand.isEmpty() &&
        line.contains(r_.AutoSaveCommand) && hooks.auto_save_marker) {
        ReceiveUnlock unlocked(&batch_.lock);
        hooks.auto_save_marker(i_, line);
    }
    return Step::Next;
}

ReceiveEvent::Step ReceiveEvent::mazatrol_block_rule()
{
    QString& line = r_.global_string1;
    if (line.size() == 1 && line[0] == QChar(4)) {
        line.clear();  // a second EOT in a row
        return Step::Return;
    }
    qsizetype end = line.size();
    while (end > 0 && line[end - 1].unicode() <= 32)
        --end;
    line.truncate(end);
    line.append(QChar(4));

    switch (r_.receive_or_send.load()) {
    case RequestSend: {  // 101: a Mazatrol reception
        if (r_.first_time_flag) {
            r_.first_time_flag = false;
            start_receiving(i_, rx_text::receiving_data());
        }
        const QString block = std::move(line);
        line = QString();
        if (!batch_.hand_over())
            return Step::Return;
        ReceiveUnlock unlocked(&batch_.lock);
        if (const auto& receive_block = receive_hooks().mazatrol_receive_block)
            receive_block(i_, block);
        return Step::Next;
    }
    case RequestReceive: {  // 102: a Mazatrol send
        if (r_.first_time_flag) {
            r_.first_time_flag = false;
            start_receiving(i_, rx_text::sending_data());
        }
        if (line.size() == 1)
            return Step::Next;  // only the EOT: the line keeps it
        const QString block = std::move(line);
        line = QString();
        r_.mazak_RXChar_receive_string = block;
        if (!batch_.hand_over())
            return Step::Return;
        ReceiveUnlock unlocked(&batch_.lock);
        if (const auto& send_step = receive_hooks().mazatrol_send_step)
            send_step(i_, block);
        return Step::Next;
    }
    default:
        return Step::Next;  // the line keeps the block
    }
}

}  // namespace

void ComPortRxChar(SerialPort& sender, const QByteArray& bytes)
{
    const int i = sender.tag();
    if (!machine_exists(i) || machine_closing(i))
        return;
    MachineSettingsRecord& r = machine_record(i);
    // A binary machine's bytes belong to its binary reception (dropped when
    // none runs).
    if (r.file_type == FileBinary) {
        count_bytes(i, TransferDirection::Receive, bytes.constData(), bytes.size());
        binary_reception_bytes(i, bytes);
        return;
    }
    if (r.abort2) {
        sender.purge_input();
        return;  // stopped: everything that arrives is dropped
    }
    if (r.end_program_flag)
        return;
    // What came over the line for the reception (the tally counts bytes
    // only while a reception is open on the machine).
    count_bytes(i, TransferDirection::Receive, bytes.constData(), bytes.size());
    // Held for the whole event: a close that frees the engine meanwhile
    // does not pull the lock away from under the event.
    const std::shared_ptr<MachineEngine> engine = machine(i).engine;
    if (!engine || bytes.isEmpty())
        return;

    std::unique_lock lock(engine->receive_mutex);
    // A large batch asks the machine to pause while it is handled.
    if (bytes.size() > 4096 && !r.punching) {
        r.send_xon_flag = true;
        ReceiveUnlock unlocked(&lock);
        send_xoff(i);
    }
    {
        ReceiveBatch batch(i, lock);
        ReceiveEvent event(i, r, *engine, batch);
        event.run(bytes);
        if (!batch.hand_over(true))
            return;
    }
    // The XON owed for an XOFF of ours. It is also sent when the batch was
    // cut short (a stop, a reset request), so the machine is never left
    // paused by us.
    const bool owe_xon = r.send_xon_flag && !r.punching;
    if (owe_xon)
        r.send_xon_flag = false;
    lock.unlock();
    if (owe_xon && !machine_closing(i))
        write_byte(i, QChar(17));
}

ReceiveHooks& receive_hooks()
{
    static ReceiveHooks hooks;
    return hooks;
}

void ComPortRxError(SerialPort& sender, const QString&, bool device_lost)
{
    if (device_lost)
        return;
    const int i = sender.tag();
    if (machine_exists(i) && !machine_closing(i))
        note(i, rx_text::error_reading_buffer());
}

}  // namespace tolvane
