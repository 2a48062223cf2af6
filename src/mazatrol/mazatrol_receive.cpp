// A Mazatrol reception: the control sends "pA", its data blocks and "pA"
// again; every text is acknowledged with "p08" after a pause. The blocks go
// to a temporary file that the closing "pA" renames into place.

#include "mazatrol/mazatrol_protocol.h"
#include "mazatrol/mazatrol_session.h"
#include "mazatrol/mazatrol_texts.h"

#include "comm/frame_state.h"
#include "core/app_state.h"
#include "core/engine_hooks.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "core/named_transfer.h"
#include "core/status.h"
#include "core/transfer_meter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tolvane {

using namespace mazatrol;
using namespace std::chrono_literals;

namespace {

constexpr auto kAnswerPause = 200ms;
constexpr auto kClosingPause = 1100ms;

const QByteArray kP08Eot("p08\x04", 4);
const QByteArray kQ08Eot("q08\x04", 4);
const QByteArray kP0AEot("p0A\x04", 4);

bool is_t1(int current_machine)
{
    return machine_record(current_machine).file_type == FileMazatrolT1;
}

// A fault that ends the reception at once: the control gets no answer (it
// stops with an alarm rather than believing the program was stored), the
// temporary file goes, the file it was meant for is left as it was, and the
// machine is made ready again.
void fail_reception(int i, const QString& reason)
{
    MazatrolSession& s = mazatrol_session(i);
    {
        std::lock_guard lock(s.mutex);
        ++s.generation;
        discard_reception(i, s);
    }
    s.wake.notify_all();
    note(i, reason);
    note(i, mz_text::reception_not_saved());
    run_on_main([i, reason] {
        if (!machine_exists(i))
            return;
        end_mazatrol_transfer(i, {false, false, reason}, true);
        if (const auto& reset = engine_hooks().reset_action)
            reset(i);
    });
}

// Writes bytes to the temporary file; false with the reason when it fails.
bool append_to_file(int i, const QByteArray& bytes, QString* error)
{
    std::unique_ptr<QFile>& slot = machine(i).mazatrol_files[0];
    if (!slot || !slot->isOpen()) {
        *error = mz_text::not_armed();
        return false;
    }
    if (slot->write(bytes) != bytes.size()) {
        *error = QStringLiteral("Cannot Write %1: %2").arg(slot->fileName(), slot->errorString());
        return false;
    }
    return true;
}

// The good end: the temporary file is flushed to disk and renamed over the
// chosen name. An empty reception replaces nothing.
bool commit_reception(int i, MazatrolSession& s, QString* error)
{
    std::unique_ptr<QFile>& slot = machine(i).mazatrol_files[0];
    if (!slot)
        return false;
    if (s.blocks_written == 0) {
        *error = mz_text::nothing_received(s.target);
        return false;
    }
    if (!slot->flush()) {
        *error = QStringLiteral("Cannot Write %1: %2").arg(s.target, slot->errorString());
        return false;
    }
    ::fsync(slot->handle());
    slot->close();
    slot.reset();
    if (std::rename(QFile::encodeName(s.temp_path).constData(), QFile::encodeName(s.target).constData()) != 0) {
        *error = QStringLiteral("Cannot Save %1: %2").arg(s.target, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    s.temp_path.clear();
    s.receive_open = false;
    return true;
}

void finish_receive(int i, MazatrolSession& s, std::uint64_t generation)
{
    MachineSettingsRecord& r = machine_record(i);
    r.abort2 = true;
    QString target;
    {
        std::lock_guard lock(s.mutex);
        if (s.generation != generation)
            return;
        target = s.target;
        close_file_slots(i, s);
    }
    note(i, mz_text::finished_receiving());
    run_on_main_blocking(i, [i, target] {
        stop_quiet_watch(i);
        enable_buttons(i);
        // Told before any later status shows the machine idle.
        end_mazatrol_transfer(i, {false, true, mz_text::saved(target)}, false);
    });
}

// Opens the temporary file of a reception; empty, or why it failed.
QString open_temporary(int i, MazatrolSession& s, const MazatrolSettings& settings, const QString& name);

}  // namespace

void mazatrol_receive_block(int i, const QString& text)
{
    if (!machine_exists(i))
        return;
    const auto start = MazatrolClock::now();
    MachineSettingsRecord& r = machine_record(i);
    MazatrolSession& s = mazatrol_session(i);
    s.last_text_ms = mazatrol_now_ms();
    s.dialogue_begun = true;
    QByteArray block = text.toLatin1();
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(s.mutex);
        generation = s.generation;
        if (!s.receive_open) {
            // Nothing is armed (the reception has finished or was never
            // started): an acknowledgement would tell the control its
            // program was stored.
            note(i, mz_text::not_armed());
            return;
        }
    }

    if (block.size() > 100) {
        // A data block: the noise before its last STX is dropped.
        const qsizetype stx = block.lastIndexOf(STX);
        if (stx > 0)
            block.remove(0, stx);
        const QString fault = check_wire_block(block, false);
        if (!fault.isEmpty()) {
            qint64 number = 0;
            {
                std::lock_guard lock(s.mutex);
                number = s.blocks_written + 1;
            }
            fail_reception(i, mz_text::bad_block(int(number), fault));
            return;
        }
        const bool t1 = is_t1(i);
        // The journal counts the data blocks as the transfer's lines.
        count_line(i, TransferDirection::Receive, block.size(), LineFor::Journal);
        if (block.mid(1, 3) == "100" || t1) {
            ++r.mazak_receive_block_count;
            note(i, mz_text::received_blocks(r.mazak_receive_block_count));
        }
        if (t1)
            block.prepend("p08");
        QString error;
        {
            std::lock_guard lock(s.mutex);
            if (s.generation != generation)
                return;
            // A Camware record holds the data after the STX; the "p08" in
            // front of a T1 block is the line's, so it is not stored there
            // (it would push the STX into the record and cut the data short).
            const QByteArray bytes = s.settings.layout == Layout::Camware
                                         ? camware_record_from_block(t1 ? block.mid(3) : block)
                                         : block;
            if (append_to_file(i, bytes, &error))
                ++s.blocks_written;
        }
        if (!error.isEmpty()) {
            fail_reception(i, error);
            return;
        }
        if (!pause_until(i, s, generation, start + kAnswerPause))
            return;
        mazatrol_send_text(i, s, generation, kP08Eot);
        if (t1)
            r.mazak_RXChar_receive_string = QString::fromLatin1(block);
        return;
    }

    const auto answer = [&](const QByteArray& reply) {
        if (pause_until(i, s, generation, start + kAnswerPause))
            mazatrol_send_text(i, s, generation, reply);
    };
    if (block == "8q\x04" || block == "q\x04") {
        answer(kQ08Eot);
    } else if (block == "\x04") {
        // nothing
    } else if (block == "p2\x04") {
        if (!pause_until(i, s, generation, start + kAnswerPause))
            return;
        mazatrol_send_text(i, s, generation, kP0AEot);
        const QByteArray last = r.mazak_RXChar_receive_string.toLatin1();
        // The closing record belongs to the CNCLINK layout; a Camware file
        // has no place for it.
        if (is_t1(i) && !last.isEmpty() && s.settings.layout == Layout::Cnclink) {
            QString error;
            {
                std::lock_guard lock(s.mutex);
                if (s.generation != generation)
                    return;
                append_to_file(i, t1_closing_record(last), &error);
            }
            if (!error.isEmpty())
                fail_reception(i, error);
        }
    } else if (block.contains("pA\x04") && r.mazak_pA_count == 1) {
        // The closing "pA": the program is stored before the control is
        // told so.
        QString error;
        bool stored = false;
        {
            std::lock_guard lock(s.mutex);
            if (s.generation != generation)
                return;
            stored = commit_reception(i, s, &error);
        }
        if (!stored) {
            fail_reception(i, error);
            return;
        }
        if (!pause_until(i, s, generation, start + kAnswerPause))
            return;
        mazatrol_send_text(i, s, generation, kP08Eot);
        const auto sent = MazatrolClock::now();
        if (!pause_until(i, s, generation, sent + kClosingPause))
            return;
        mazatrol_send_text(i, s, generation, kP08Eot);
        note(i, mz_text::saved(s.target));
        finish_receive(i, s, generation);
    } else if (block.contains("pA\x04")) {
        r.mazak_pA_count = 1;
        answer(kP08Eot);
        note(i, mz_text::receiving_data());
    } else {
        answer(kP08Eot);
    }
}

bool mazatrol_open_receive_file(int i)
{
    MachineSettingsRecord& r = machine_record(i);
    MazatrolSession& s = mazatrol_session(i);
    next_generation(s);

    // 1. The name: one a caller named (already checked), the remote app's,
    // inside the request folders, or the operator's choice.
    QString name = take_named_transfer_file(i);
    if (!name.isEmpty()) {
        // named by the caller
    } else if (app().remote && app().remote_request_active) {
        name = r.global_filename;
        const MazatrolHooks& hooks = mazatrol_hooks();
        if (!name.isEmpty() && hooks.inside_request_roots && !hooks.inside_request_roots(i, name)) {
            note(i, hooks.outside_request_note ? hooks.outside_request_note(name) : name);
            return false;
        }
    } else {
        name = save_file_dialog(QStringLiteral("Mazatrol"), r.DefaultExtension, r.DefaultSaveDirectory, true,
                                r.nc_filename);
    }
    if (name.isEmpty())
        return false;
    name = QFileInfo(name).absoluteFilePath();

    // 2. A numbered copy of the file it replaces.
    if (!r.backup_directory.isEmpty() && QFileInfo(name).isFile() && mazatrol_hooks().backup_copy)
        mazatrol_hooks().backup_copy(i, name);

    const MazatrolSettings settings = read_mazatrol_settings();
    const QString error = open_temporary(i, s, settings, name);
    if (!error.isEmpty()) {
        report_error(error);
        return false;
    }
    r.mazak_RXChar_receive_string.clear();
    set_and_display_filename(i, name);
    if (const auto& begun = mazatrol_hooks().transfer_begun)
        begun(i, false, name);
    start_quiet_watch(i);
    return true;
}

namespace {

QString open_temporary(int i, MazatrolSession& s, const MazatrolSettings& settings, const QString& name)
{
    std::lock_guard lock(s.mutex);
    // 3. Both slots closed.
    close_file_slots(i, s);
    s.settings = settings;

    // 4. The temporary file beside the chosen one (tried twice).
    const QFileInfo info(name);
    auto file = std::make_unique<QFile>();
    QString error;
    for (int attempt = 0; attempt < 2; ++attempt) {
        file->setFileName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                          + QStringLiteral(".%1.part").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                           QLatin1Char('0')));
        if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        error = file->errorString();
    }
    if (!file->isOpen())
        return QStringLiteral("Cannot create %1: %2").arg(name, error);
    s.temp_path = file->fileName();
    s.target = name;
    s.blocks_written = 0;
    s.receive_open = true;
    machine(i).mazatrol_files[0] = std::move(file);

    // 5. The Camware header.
    if (settings.layout == Layout::Camware) {
        QString write_error;
        if (!append_to_file(i, camware_header(), &write_error)) {
            discard_reception(i, s);
            return write_error;
        }
    }
    return {};
}

}  // namespace

}  // namespace tolvane
