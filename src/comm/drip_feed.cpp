/*
 * Applies the drip-feed rules to program lines during a send: LOOP comments that jump back to an N
 * block, M98/M198 subprogram calls served from a file or from an O or ':' block in the editor, M99
 * returns, M30 ends, and the Select Start option. The rules move the machine record's
 * global_line_index, its loop counters and its return table save_return_line_index. Each rule
 * answers with a DripStep that tells the caller to reread at the new index, send the line, or
 * abort. Messages raised on the send worker are shown on the main thread under the machine's id.
 */
#include "comm/drip_feed.h"

#include "comm/editor_lines.h"
#include "comm/send_texts.h"
#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/main_thread.h"
#include "core/messages.h"
#include "core/profile_file.h"
#include "script/letter_value.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cmath>

namespace tolvane {
namespace {

// The drip-feed messages come from the send worker: they are handed to the
// main thread under the machine's id, so a machine that is closing never
// waits for an answer.
void show_drip_message(int current_machine, const QString& heading, const QString& text)
{
    // The lambda captures heading and text by reference, which holds only because the call waits
    // until the lambda has run.
    run_on_main_blocking(current_machine, [&] { show_message(heading, text, MsgOk); });
}

int truncated(double v)
{
    // Non-finite or out-of-range values give 0 instead of an undefined conversion. For example 3.9
    // gives 3, -3.9 gives -3, and 1e10 gives 0.
    if (!std::isfinite(v) || std::fabs(v) > 2147483647.0)
        return 0;
    return int(std::trunc(v));
}

// The value of the line's word `letter`, truncated toward zero.
int word_value(const QString& line, QStringView letter)
{
    return truncated(letter_value(line, letter));
}

std::atomic<int> g_select_start_tick{-1};  // -1 unset, 0 clear, 1 ticked

}  // namespace

double Item(int Index, const QString& line1)
{
    // The appended comma ends the last field, so "10,3" splits into "10", "3" and "". A line with
    // more than 22 fields gives 0 for every index.
    QString text = line1 + QLatin1Char(',');
    text.remove(QLatin1Char(' '));
    if (text.count(QLatin1Char(',')) > 22)
        return 0;
    const QStringList fields = text.split(QLatin1Char(','));
    if (Index < 1 || Index > fields.size())
        return 0;
    // Only a plain decimal, with an optional sign and exponent, is accepted; an empty field or
    // "1x" gives 0. Blanks are already gone, but tabs still reach the pattern.
    static const QRegularExpression decimal(
        QStringLiteral("^[\\t ]*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString& field = fields[Index - 1];
    if (!decimal.match(field).hasMatch())
        return 0;
    bool ok = false;
    const double v = field.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

int find_block(EditorLines& lines, bool use_subprograms, int num, int start_line)
{
    QString previous;
    bool have_previous = false;
    for (int L = start_line;; ++L) {
        // -999 means not found, and also covers a line that cannot be read.
        if (L >= lines.count())
            return -999;
        // The test looks at the previous line, so an M99 or M30 line is itself still checked for
        // the number before the search stops.
        if (use_subprograms && have_previous
            && (previous.contains(QLatin1String("M99")) || previous.contains(QLatin1String("M30"))))
            return -999;
        QString s;
        if (!lines.line(L, &s))
            return -999;
        // N must be the first or second character. " N20 G1" matches 20, but "G1 N20" does not.
        if (s.size() > 1 && (s[0] == u'N' || s[1] == u'N')
            && std::llround(letter_value(s, u"N")) == num)
            return L;
        previous = s;
        have_previous = true;
    }
}

int find_block(int current_machine, int num, int start_line)
{
    EditorLines lines(current_machine);
    if (!lines.load_count())
        return -999;
    return find_block(lines, machine_record(current_machine).UseSubprograms, num, start_line);
}

QString subprogram_file_name(const MachineSettingsRecord& r, int number)
{
    // The number is padded to four digits, so 12 gives "0012". The extension is left out when
    // DefaultExtension is ".*".
    const QString digits = QString::asprintf("%.4d", number);
    const QString extension = r.DefaultExtension == QLatin1String(".*") ? QString()
                                                                        : r.DefaultExtension;
    return r.DefaultReadDirectory + r.sub_file_prefix + digits + extension;
}

void sub_file_not_found(int current_machine, const QString& s2)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    show_drip_message(current_machine,
                      tx_text::subprogram() + QLatin1Char(' ') + QString::number(r.subprogram_number)
                          + QLatin1Char(' ') + tx_text::not_found(),
                      tx_text::in() + QLatin1Char(' ') + s2);
    r.abort2 = true;
}

void check_use_subs(int current_machine)
{
    if (MachineView* v = machine_view(current_machine))
        v->show_sub_program_label(machine_record(current_machine).UseSubprograms
                                      ? tx_text::subprograms_on()
                                      : QString());
}

DripStep loop_command(int current_machine, EditorLines& lines, const QString& line)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    // From the reset state (count -1, loops 0) with a count of 3, the LOOP line jumps back on its
    // first three visits and passes on the fourth: -1 becomes 0, then 1, and 1 >= 3 - 2 ends the
    // loop.
    if (r.global_number_of_loops != 0 && r.global_loop_count >= r.global_number_of_loops - 2) {
        // The repetitions are complete: go on after the LOOP line.
        r.global_loop_count = -1;
        r.global_number_of_loops = 0;
        r.global_line_index += 1;
        return DripStep::Reread;
    }
    if (r.global_number_of_loops > 0)
        r.global_loop_count += 1;
    QString text = line;
    // Only the first ')' is removed before the fields are read.
    const qsizetype close = text.indexOf(QLatin1Char(')'));
    if (close >= 0)
        text.remove(close, 1);
    // "(LOOP 10,3)" leaves "10,3": item 1 is the block number and item 2 the repeat count, which
    // is read again on every visit.
    text = text.mid(6);  // after "(LOOP "
    const int n = truncated(Item(1, text));
    const int m = truncated(Item(2, text));
    r.global_number_of_loops = m;
    const int block = find_block(lines, r.UseSubprograms, n, 1);
    if (block == -999) {
        show_drip_message(current_machine,
                          tx_text::block() + QLatin1Char(' ') + QString::number(n) + QLatin1Char(' ')
                              + tx_text::not_found(),
                          tx_text::in() + QLatin1Char(' ') + line);
        r.abort2 = true;
        return DripStep::Abort;
    }
    // The index points at the N line itself, and the caller rereads from there.
    r.global_line_index = block;
    return DripStep::Reread;
}

namespace {

// Sends the lines of a subprogram file in place of its call; false when the
// send was cancelled or stopped on the way.
bool send_subprogram_file(int current_machine, const QString& file_name,
                          const SubprogramLineSender& send_file_line)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    QFile file(file_name);
    if (!file.open(QIODevice::ReadOnly)) {
        show_drip_message(current_machine,
                          tx_text::subprogram() + QLatin1Char(' ') + QString::number(r.subprogram_number),
                          file_name + QStringLiteral(": ") + file.errorString());
        r.abort2 = true;
        return false;
    }
    while (!file.atEnd()) {
        if (r.abort2)
            return false;
        QByteArray raw = file.readLine();
        // Every trailing CR and LF is removed, however many there are.
        while (raw.endsWith('\n') || raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromLatin1(raw);
        // M99 ends the file's lines. Lines with '%' or starting with O or ':' are skipped, not
        // sent.
        if (line.contains(QLatin1String("M99")))
            break;
        if (line.contains(QLatin1Char('%')) || line.startsWith(QLatin1Char('O'))
            || line.startsWith(QLatin1Char(':')))
            continue;
        if (send_file_line(line) != 0)
            return false;
    }
    // The sender may set abort2 while it sends a line, so the flag is checked once more after the
    // last line.
    return !r.abort2;
}

// The editor line that starts subprogram `number` (O or ":" line), or 0.
int find_subprogram_in_editor(EditorLines& lines, int number, bool* read_ok)
{
    *read_ok = true;
    for (int L = 1; L <= lines.count(); ++L) {
        QString s;
        if (!lines.line(L, &s)) {
            *read_ok = false;
            return 0;
        }
        qsizetype k = 0;
        // Leading blanks are skipped, so "  O0012" is found for number 12.
        while (k < s.size() && s[k] == u' ')
            ++k;
        if (k >= s.size())
            continue;
        const QChar first = s[k];
        if (first != u'O' && first != u':')
            continue;
        const QString word = first == u'O' ? QStringLiteral("O") : QStringLiteral(":");
        if (word_value(s.mid(k), word) == number)
            return L;
    }
    return 0;
}

}  // namespace

DripStep subprogram_rules(int current_machine, EditorLines& lines, const QString& line,
                          const QString& shown, const SubprogramLineSender& send_file_line)
{
    MachineSettingsRecord& r = machine_record(current_machine);
    if (line.contains(QLatin1String("M30")))
        r.global_line_index = r.global_end_line + 1;  // sent, then the send ends
    if (line.contains(QLatin1String("M98")) || line.contains(QLatin1String("M198"))) {
        // A missing or unreadable P word gives 0, which is reported as not found.
        r.subprogram_number = word_value(line, u"P");
        if (r.subprogram_number == 0) {
            sub_file_not_found(current_machine, shown);
            return DripStep::Abort;
        }
        if (r.current_sub_level >= kMaxSubLevel) {
            // The return table holds five levels: a sixth call is refused
            // rather than overwriting a return the program still needs.
            show_drip_message(current_machine,
                              tx_text::subprogram() + QLatin1Char(' ')
                                  + QString::number(r.subprogram_number) + QLatin1Char(' ')
                                  + tx_text::nested_deeper_than() + QLatin1Char(' ')
                                  + QString::number(kMaxSubLevel) + QLatin1Char(' ')
                                  + tx_text::levels(),
                              tx_text::in() + QLatin1Char(' ') + shown);
            r.abort2 = true;
            return DripStep::Abort;
        }
        const QString file_name = subprogram_file_name(r, r.subprogram_number);
        // A subprogram file takes precedence over a block of the same number in the editor.
        if (QFileInfo(file_name).isFile()) {
            r.current_sub_level += 1;
            // The return index is stored at the new level: a call from level 0 saves the call
            // line's index in slot 1.
            r.save_return_line_index[size_t(r.current_sub_level)] = r.global_line_index;
            if (!send_subprogram_file(current_machine, file_name, send_file_line))
                return DripStep::Abort;
            // The file's lines never touch the return table, so the send resumes after the call
            // line and the level is restored here.
            r.global_line_index += 1;
            r.current_sub_level -= 1;
            return DripStep::Reread;
        }
        bool read_ok = true;
        const int start = find_subprogram_in_editor(lines, r.subprogram_number, &read_ok);
        if (!read_ok)
            return DripStep::Abort;
        if (start == 0) {
            sub_file_not_found(current_machine, shown);
            return DripStep::Abort;
        }
        r.current_sub_level += 1;
        r.save_return_line_index[size_t(r.current_sub_level)] = r.global_line_index;
        // start + 1 skips the O or ':' line and starts at the subprogram's first line.
        r.global_line_index = start + 1;
        return DripStep::Reread;
    }
    if (line.contains(QLatin1String("M99"))) {
        if (r.current_sub_level >= 1 && r.current_sub_level <= kMaxSubLevel) {
            // The send returns to the line after the saved call line.
            r.global_line_index = r.save_return_line_index[size_t(r.current_sub_level)] + 1;
            r.current_sub_level -= 1;
            return DripStep::Reread;
        }
        // An M99 at level 0, in the main program, has no return to take and aborts the send.
        show_drip_message(current_machine,
                          tx_text::cant_return_from_subprogram() + QLatin1Char(' ')
                              + QString::number(r.subprogram_number),
                          tx_text::in() + QLatin1Char(' ') + shown);
        r.abort2 = true;
        return DripStep::Abort;
    }
    // No rule moved the index, so the caller sends the line as it is.
    return DripStep::Send;
}

std::optional<bool> select_start_tick()
{
    const int t = g_select_start_tick.load();
    // -1 means the tick has not been set yet; the caller then falls back to the record's
    // SelectStart.
    if (t < 0)
        return std::nullopt;
    return t == 1;
}

void set_select_start_tick(bool ticked) { g_select_start_tick = ticked ? 1 : 0; }

bool toggle_select_start()
{
    AppState& a = app();
    const int current = get_current_machine();
    if (!machine_exists(current))
        return false;
    MachineSettingsRecord& r = machine_record(current);
    const bool tick = select_start_tick().value_or(r.SelectStart);
    const QString section = a.machine_names.value(a.selected_machine < 0 ? 0 : a.selected_machine);
    ProfileFile ini(dnc_ini_path());
    // The new value is written to the ini file first; if that write fails, neither the tick nor
    // the record changes.
    if (!ini.write_bool(section, QStringLiteral("SelectStart"), !tick)) {
        show_message(QString(), ini.error(), MsgOk);
        return false;
    }
    set_select_start_tick(!tick);
    r.SelectStart = !tick;
    return true;
}

void select_start_click(int current_machine, int onebased)
{
    if (!machine_exists(current_machine))
        return;
    MachineSettingsRecord& r = machine_record(current_machine);
    // Clicks do nothing while a send runs or while editor clicks are ignored.
    if (!r.SelectStart || r.global_ignore_editor_click || r.punching)
        return;
    if (MachineView* v = machine_view(current_machine))
        v->set_active_line(onebased - 1);
    // The view takes the zero-based line, while global_line_index stays one-based.
    r.global_line_index = onebased;
}

}  // namespace tolvane
