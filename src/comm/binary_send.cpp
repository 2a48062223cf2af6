#include "comm/binary_send.h"

#include "comm/binary_texts.h"
#include "comm/control_strings.h"
#include "comm/send_channel.h"
#include "comm/send_settings.h"
#include "comm/send_worker.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/status.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <set>

namespace tolvane {
namespace {

// A progress note each time more than this many bytes went out since the last one.
constexpr qint64 kNoteStep = 500;
// The largest piece read and written at once without a character delay.
constexpr qint64 kPiece = 4096;

// The machines whose binary send runs. Main thread.
std::set<int>& running_sends()
{
    static std::set<int> machines;
    return machines;
}

void run_binary_send(int i, QFile& file, const SendSettings& s, bool show_progress,
                     const std::function<bool()>& replaced, const BinarySendDone& done)
{
    MachineSettingsRecord& r = machine_record(i);
    std::array<char, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = char(tape::convert_char(char16_t(b), s.punch_format, s.trans_chars_out));

    SendChannel channel(i, [&] { return replaced() || r.binary_abort.load(); });
    const qint64 size = file.size();
    BinarySendResult result;
    qint64 noted = 0;
    char buffer[kPiece];
    for (;;) {
        if (channel.stopped() || r.abort2 || r.exit_loops_flag)
            break;
        // Pieces end where a progress note is due, so the notes name the
        // same counts whatever the piece size.
        const qint64 want = s.punch_wait > 0 ? 1 : std::min(kPiece, noted + kNoteStep + 1 - result.bytes);
        const qint64 n = file.read(buffer, want);
        if (n < 0) {
            result.error = file.fileName() + QStringLiteral(": ") + file.errorString();
            break;
        }
        if (n == 0) {
            result.whole = true;
            break;
        }
        for (qint64 k = 0; k < n; ++k)
            buffer[k] = table[static_cast<unsigned char>(buffer[k])];
        const SendChannel::Write w = channel.write(buffer, n);
        if (w == SendChannel::Write::Failed) {
            result.error = channel.error();
            break;
        }
        if (w == SendChannel::Write::Stopped)
            break;
        result.bytes += n;
        if (s.punch_wait > 0 && !channel.pause(s.punch_wait))
            break;
        if (result.bytes > noted + kNoteStep) {
            noted = result.bytes;
            note(i, binary_text::count_note(binary_text::sent(), result.bytes));
            if (show_progress && size > 0)
                set_progress_bar(i, 100.0 * double(result.bytes) / double(size));
        }
    }
    // The file counts as sent once the driver has put its last byte on the line.
    if (result.whole)
        channel.drain();
    file.close();
    run_on_main([i, result, done] {
        running_sends().erase(i);
        if (machine_exists(i) && done)
            done(i, result);
    });
}

}  // namespace

bool binary_send_running(int current_machine) { return running_sends().count(current_machine) > 0; }

bool start_binary_send(int current_machine, std::shared_ptr<QFile> file, BinarySendDone done)
{
    const int i = current_machine;
    SendWorker* worker = send_worker(i);
    if (!worker || !file)
        return false;
    MachineSettingsRecord& r = machine_record(i);
    SendJob job;
    job.epoch = r.transfer_epoch;
    job.settings = SendSettings::from_record(r);
    job.show_progress = app().multi_machine && app().machine_file_tab == 0;
    job.raw = [i, file, settings = job.settings, show = job.show_progress,
               done = std::move(done)](const std::function<bool()>& replaced) {
        run_binary_send(i, *file, settings, show, replaced, done);
    };
    r.exit_loops_flag = false;
    r.punching = true;
    running_sends().insert(i);
    worker->start(std::move(job));
    return true;
}

}  // namespace tolvane
