/*
 * Carries out the ITolvanex calls against the machine that is current when each call arrives.
 * Methods resolve it through machine_for_call, which replies with an error when there is none;
 * property accessors use property_machine and quietly return empty values or ignore writes. Errors
 * go out through fail. Calls that change the editor refuse while the editor's own program is being
 * sent, and SendLine leaves its reply to the LineSender.
 */
#include "remote/automation_tolvanex.h"

#include "actions/frame_actions.h"
#include "actions/receive_action.h"
#include "actions/send_action.h"
#include "actions/transfer_records.h"
#include "comm/frame_state.h"
#include "comm/send_engine.h"
#include "core/app_state.h"
#include "core/app_view.h"
#include "core/machine_table.h"
#include "core/status.h"
#include "core/text_lines.h"
#include "port/port_layer.h"
#include "remote/automation_file_names.h"
#include "remote/automation_line_sender.h"
#include "remote/automation_names.h"
#include "remote/automation_status_board.h"
#include "serve/editor_file.h"
#include "serve/file_service.h"

#include <QFileInfo>
#include <QTimer>

namespace tolvane::automation {
namespace {

// The current machine for a property, or -1 when there is none.
int property_machine()
{
    // With no machine names and no machine 0 there is nothing to act on; otherwise the current
    // machine counts only if it exists.
    if (app().machine_names.isEmpty() && !machine_exists(0))
        return -1;
    const int i = get_current_machine();
    return machine_exists(i) ? i : -1;
}

bool sending_editor(int current_machine)
{
    const MachineSettingsRecord& r = machine_record(current_machine);
    // A send with direct_file set does not count as sending the editor, so the editor stays free
    // during it.
    return r.punching && !r.direct_file;
}

}  // namespace

Tolvanex::Tolvanex(StatusBoard& board, LineSender& lines, AutomationOptions options,
                   QObject* parent)
    : QObject(parent), board_(board), lines_(lines), options_(std::move(options))
{
}

Tolvanex::~Tolvanex() = default;

void Tolvanex::fail(const char* name, const QString& message)
{
    // A call not made over D-Bus gets no error; its caller sees only the return value.
    if (calledFromDBus())
        sendErrorReply(QString::fromLatin1(name), message);
}

int Tolvanex::machine_for_call()
{
    const int i = property_machine();
    if (i < 0)
        fail(kErrorNoMachine, QStringLiteral("There is no current machine"));
    return i;
}

bool Tolvanex::text_argument(const QDBusVariant& v, QString* text)
{
    const QVariant value = v.variant();
    // A D-Bus string or a number converts; a type that cannot become QString gets an InvalidArgs
    // error naming the type.
    if (!value.canConvert<QString>()) {
        fail(kErrorInvalidArgs,
             QStringLiteral("Cannot convert a value of type %1 to text").arg(value.typeName()));
        return false;
    }
    *text = value.toString();
    return true;
}

bool Tolvanex::editor_free(int current_machine)
{
    if (!sending_editor(current_machine))
        return true;
    fail(kErrorBusy, QStringLiteral("The machine is sending the editor's program"));
    return false;
}

// ---- methods

void Tolvanex::LoadFile(const QDBusVariant& FileName)
{
    const int i = machine_for_call();
    QString name;
    // The checks short-circuit, so at most one error reply goes out; a missing machine stops
    // before the argument is read.
    if (i < 0 || !text_argument(FileName, &name) || !editor_free(i))
        return;
    const CallerFile f = caller_file(i, name, NameUse::Read, options_.confine_paths);
    // caller_file leaves the path empty on refusal and supplies the error name and text to return.
    if (f.path.isEmpty())
        return fail(f.error_name, f.error);
    if (!QFileInfo(f.path).isFile()) {
        note(i, QStringLiteral("Can't find Filename ") + name);
        return fail(kErrorNotFound, QStringLiteral("Can't find Filename ") + name);
    }
    // Only plain text machines load here; Binary and Mazatrol types are refused after the file is
    // found.
    if (machine_record(i).file_type != FileNormal)
        return fail(kErrorFailed, QStringLiteral("The machine's editor takes no text file "
                                                 "(a Binary or Mazatrol machine)"));
    if (!load_file_into_editor(i, f.path))
        fail(kErrorFailed, QStringLiteral("Cannot read ") + f.path);
}

void Tolvanex::SaveFile(const QDBusVariant& FileName)
{
    const int i = machine_for_call();
    QString name;
    if (i < 0 || !text_argument(FileName, &name))
        return;
    const CallerFile f = caller_file(i, name, NameUse::Save, options_.confine_paths);
    if (f.path.isEmpty())
        return fail(f.error_name, f.error);
    // With confine_paths set the save goes through save_requested_file; otherwise the editor is
    // written straight to the path.
    const SaveOutcome outcome = options_.confine_paths ? save_requested_file(i, f.path)
                                                       : save_editor_to(i, f.path);
    switch (outcome) {
    case SaveOutcome::Saved:
        return;
    case SaveOutcome::PathMissing:
        return fail(kErrorFailed, QStringLiteral("Save Path Does Not Exist: ") + f.path);
    case SaveOutcome::WriteFailed:
        return fail(kErrorFailed, QStringLiteral("Cannot write ") + f.path);
    case SaveOutcome::OutsideRoots:
        // The note names what the caller asked for, not the resolved path.
        return fail(kErrorOutside, outside_request_note(name));
    }
}

void Tolvanex::Send()
{
    const transfer_tally::OriginScope origin(TransferOrigin::Dbus);
    if (const int i = machine_for_call(); i >= 0)
        SendButtonClick(i);
}

void Tolvanex::Receive()
{
    const transfer_tally::OriginScope origin(TransferOrigin::Dbus);
    if (const int i = machine_for_call(); i >= 0)
        ReceiveButtonClick(i);
}

void Tolvanex::Abort()
{
    const int i = machine_for_call();
    if (i < 0)
        return;
    MachineSettingsRecord& r = machine_record(i);
    // abort2 is set first: TransferWatch reads it when the send ends to report the send as
    // cancelled.
    r.abort2 = true;
    cancel_transfer(i);
    // The transfer is cancelled and the send worker woken before the port is closed and reopened,
    // with clear_button_flag set before open_port.
    wake_send_worker(i);
    close_port(i);
    r.clear_button_flag = true;
    open_port(i);
    enable_buttons(i);
    // A machine in auto serve waits for its next request again.
    if (r.auto_dnc_flag) {
        r.auto_receive_flag = false;
        ReceiveButtonClick(i);
    }
}

void Tolvanex::Renumber()
{
    const int i = machine_for_call();
    // A missing renumber callback is reported the same way as a refusal.
    if (i >= 0 && !(options_.renumber && options_.renumber(i)))
        fail(kErrorBusy, QStringLiteral("Nothing renumbered: the machine is sending the editor's program"));
}

void Tolvanex::Clear()
{
    const int i = machine_for_call();
    if (i < 0 || !editor_free(i))
        return;
    clear_editor(i);
    // Both the record's file name and its display are cleared along with the editor.
    machine_record(i).nc_filename.clear();
    clear_filename_display(i);
}

void Tolvanex::Close()
{
    if (options_.close)
        QTimer::singleShot(0, this, [close = options_.close] { close(); });
}

void Tolvanex::Save()
{
    if (const int i = machine_for_call(); i >= 0)
        save_action(i);
}

void Tolvanex::Note(const QDBusVariant& S)
{
    const int i = machine_for_call();
    QString text;
    if (i >= 0 && text_argument(S, &text))
        note(i, text);
}

QDBusVariant Tolvanex::SendLine(const QDBusVariant& S)
{
    const int i = machine_for_call();
    QString text;
    if (i < 0 || !text_argument(S, &text))
        return {};
    // Only a D-Bus call sends: QtDBus ignores the returned value once the reply is delayed, and
    // the LineSender answers the stored message later. A local call returns empty text without
    // sending.
    if (calledFromDBus()) {
        setDelayedReply(true);
        lines_.send(i, text, message());
    }
    return QDBusVariant(QString());
}

int Tolvanex::GetNumberOfLines()
{
    const int i = machine_for_call();
    const MachineView* v = i < 0 ? nullptr : machine_view(i);
    return v ? v->line_count() : 0;
}

QString Tolvanex::GetLine(int Index)
{
    const int i = machine_for_call();
    const MachineView* v = i < 0 ? nullptr : machine_view(i);
    if (!v)
        return {};
    const int line = std::max(Index, 1) - 1;
    return line < v->line_count() ? v->line(line) : QString();
}

void Tolvanex::SetLine(int Index, const QString& Value)
{
    const int i = machine_for_call();
    MachineView* v = i < 0 ? nullptr : machine_view(i);
    if (!v || !editor_free(i))
        return;
    const int line = std::max(Index, 1) - 1;
    QStringList lines = v->lines();
    // Unlike GetLine, a line past the end is an error; Index 5 on a 4-line editor fails, as does
    // any index on an empty one.
    if (line >= lines.size())
        return fail(kErrorInvalidArgs, QStringLiteral("Line %1 does not exist: the editor holds %2 lines")
                                           .arg(Index)
                                           .arg(lines.size()));
    lines[line] = Value;
    v->set_lines(lines);
    v->set_modified(true);
    machine_record(i).memo_modified = true;
}

int Tolvanex::GetWindowHandle()
{
    // Without a window_handle callback the handle reads 0.
    return options_.window_handle ? options_.window_handle() : 0;
}

void Tolvanex::FinishedSending()
{
    if (const int i = machine_for_call(); i >= 0)
        finished_sending(i);
}

// ---- properties

#define TOLVANE_TEXT_FIELD(Name, field)                                  \
    QString Tolvanex::Name() const                                       \
    {                                                                    \
        const int i = property_machine();                                \
        return i < 0 ? QString() : machine_record(i).field;              \
    }                                                                    \
    void Tolvanex::set##Name(const QString& v)                           \
    {                                                                    \
        if (const int i = property_machine(); i >= 0)                    \
            machine_record(i).field = v;                                 \
    }

// Both macros expand to a getter and a setter on one field of the current machine's record.
// Without a machine the getter gives empty text or 0 and the setter does nothing; ints are
// converted in both directions.
#define TOLVANE_INT_FIELD(Name, field)                                   \
    int Tolvanex::Name() const                                           \
    {                                                                    \
        const int i = property_machine();                                \
        return i < 0 ? 0 : int(machine_record(i).field);                 \
    }                                                                    \
    void Tolvanex::set##Name(int v)                                      \
    {                                                                    \
        if (const int i = property_machine(); i >= 0)                    \
            machine_record(i).field = v;                                 \
    }

TOLVANE_TEXT_FIELD(CommentChar, StartCommentChar)
TOLVANE_INT_FIELD(BlockIncrement, RenumberIncrement)
TOLVANE_INT_FIELD(StartBlock, RenumberStart)
TOLVANE_TEXT_FIELD(DefaultSaveDir, DefaultSaveDirectory)
TOLVANE_TEXT_FIELD(DefaultReadDir, DefaultReadDirectory)
TOLVANE_INT_FIELD(CommPort, comm_port)
TOLVANE_INT_FIELD(StopBits, comm_stop_bits)
TOLVANE_INT_FIELD(EndofLine, EOB_type)
TOLVANE_INT_FIELD(Handshake, comm_handshake)
TOLVANE_INT_FIELD(DataBits, comm_data_bits)
TOLVANE_INT_FIELD(Format, punch_format)
TOLVANE_INT_FIELD(BaudRate, comm_baud_rate)
TOLVANE_TEXT_FIELD(AutoSaveString, AutoSaveCommand)
TOLVANE_TEXT_FIELD(ResetString, ResetCommand)
TOLVANE_TEXT_FIELD(SaveFileString, SaveCommand)
TOLVANE_TEXT_FIELD(GetFileString, GetCommand)
TOLVANE_TEXT_FIELD(SendCharAfter, AfterString)
TOLVANE_TEXT_FIELD(SendCharBefore, BeforeString)
TOLVANE_TEXT_FIELD(DefaultFileExt, DefaultExtension)
TOLVANE_INT_FIELD(CharDelay, punch_wait)

#undef TOLVANE_TEXT_FIELD
#undef TOLVANE_INT_FIELD

bool Tolvanex::SkipComments() const
{
    const int i = property_machine();
    return i >= 0 && machine_record(i).StripComments;
}

void Tolvanex::setSkipComments(bool v)
{
    if (const int i = property_machine(); i >= 0)
        machine_record(i).StripComments = v;
}

QString Tolvanex::Parity() const
{
    const int i = property_machine();
    // Parity is one character; a null character reads as empty text.
    if (i < 0 || machine_record(i).comm_parity.isNull())
        return {};
    return QString(machine_record(i).comm_parity);
}

void Tolvanex::setParity(const QString& v)
{
    // Only the first character is kept, so "Even" stores 'E'; empty text leaves the parity as it
    // was.
    if (const int i = property_machine(); i >= 0 && !v.isEmpty())
        machine_record(i).comm_parity = v.front();
}

QString Tolvanex::CurrentMachine() const
{
    const AppState& a = app();
    // With no selection this reads machine 0's name; an index outside the list gives empty text.
    return a.machine_names.value(a.selected_machine < 0 ? 0 : a.selected_machine);
}

void Tolvanex::setCurrentMachine(const QString& v)
{
    const QStringList& names = app().machine_names;
    qsizetype index = names.indexOf(v);
    // An exact match wins; otherwise the first case-insensitive match is taken, and an unknown
    // name changes nothing.
    for (qsizetype k = 0; index < 0 && k < names.size(); ++k)
        if (names[k].compare(v, Qt::CaseInsensitive) == 0)
            index = k;
    if (index >= 0)
        select_machine(int(index));
}

QString Tolvanex::Machines() const
{
    QString text;
    for (const QString& name : app().machine_names)
        text += name + QStringLiteral("\r\n");
    return text;
}

void Tolvanex::setMachines(const QString& v)
{
    AppState& a = app();
    a.machine_names = split_text_lines(v);
    // A selection beyond the new list moves to the first machine, or to -1 when the list is empty.
    if (a.selected_machine >= a.machine_names.size())
        a.selected_machine = a.machine_names.isEmpty() ? -1 : 0;
    // The window fills its dropdown again.
    if (a.view && !a.machine_names.isEmpty())
        a.view->current_machine_changed(get_current_machine());
}

QString Tolvanex::EditorText() const
{
    const int i = property_machine();
    const MachineView* v = i < 0 ? nullptr : machine_view(i);
    return v ? v->lines().join(QStringLiteral("\r\n")) : QString();
}

void Tolvanex::setEditorText(const QString& v)
{
    const int i = property_machine();
    MachineView* view = i < 0 ? nullptr : machine_view(i);
    // The send reads the editor's lines as it goes: they stay as they are.
    if (!view || sending_editor(i))
        return;
    view->set_lines(split_text_lines(v));
    view->set_modified(true);
    machine_record(i).memo_modified = true;
}

QString Tolvanex::Status() const
{
    const int i = property_machine();
    // Reads the text the StatusBoard last recorded, not the frame's label.
    return i < 0 ? QString() : board_.status(i);
}

void Tolvanex::setStatus(const QString& v)
{
    // Writes through the StatusBoard so the frame shows the text and listeners hear of it.
    if (const int i = property_machine(); i >= 0)
        board_.show_status(i, v);
}

QString Tolvanex::FileName() const
{
    const int i = property_machine();
    return i < 0 ? QString() : machine_record(i).nc_filename;
}

void Tolvanex::setFileName(const QString& v)
{
    if (const int i = property_machine(); i >= 0) {
        machine_record(i).nc_filename = v;
        set_and_display_filename(i, v);
    }
}

QString Tolvanex::SelectedFilename() const
{
    if (!app().view)
        return {};
    const QStringList selected = app().view->selected_files();
    // Only a single selected file counts; none or several give empty text.
    return selected.size() == 1 ? selected.front() : QString();
}

}  // namespace tolvane::automation
