// Script functions of the machine's log and print buffer, its script file,
// and starting other programs.

#include "core/app_state.h"
#include "core/machine_table.h"
#include "core/messages.h"
#include "script/host_library.h"
#include "script/library/script_design_ops.h"
#include "script/library/script_library_support.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tolvane {

namespace {

using script::Value;
using script::ValueList;

// MyLog's text: every character below 32 as "[#" + its code + "]".
QString log_text(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (c.unicode() < 32)
            out += QStringLiteral("[#%1]").arg(c.unicode());
        else
            out += c;
    }
    return out;
}

// The files the system keeps in the user data folder; a print buffer saved
// there under a bare name never replaces one of them.
bool system_file_name(const QString& name)
{
    const QString lower = name.toLower();
    const QString suffix = QFileInfo(lower).suffix();
    return lower == QLatin1String("log.nc") || lower == QLatin1String("notfound.nc")
           || suffix == QLatin1String("ini") || suffix == QLatin1String("lang");
}

// Where SavePrint writes: a bare name in the user data folder, any other
// name as the script's other file names (inside the request folders).
QString print_file_path(ScriptEngine& e, const QString& name)
{
    const bool bare = !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
    if (!bare)
        return script_path_or_fault(e, name, ScriptPathUse::Write);
    const QString plain = name.trimmed();
    if (plain.isEmpty() || plain == QLatin1String(".") || plain == QLatin1String(".."))
        script::fault(QStringLiteral("Invalid File Name: ") + name);
    if (system_file_name(plain))
        script::fault(QStringLiteral("Cannot Replace System File: ") + plain);
    return app().user_data_path + plain;
}

// The system's files are written one byte per character with CR LF line ends.
QByteArray file_bytes(const QString& text) { return text.toLatin1(); }

QFile& writable_script_file(ScriptEngine& e)
{
    QFile* f = script_machine(e).script_file.get();
    if (!f || !f->isOpen() || !f->isWritable())
        script::fault(QStringLiteral("Script File Not Open For Writing"));
    return *f;
}

void write_to_script_file(ScriptEngine& e, const QString& text)
{
    on_main(e, [&] {
        QFile& f = writable_script_file(e);
        const QByteArray bytes = file_bytes(text);
        if (f.write(bytes) != bytes.size() || !f.flush())
            script::fault(QStringLiteral("Cannot Write File: ") + f.fileName() + QStringLiteral(" (")
                          + f.errorString() + QLatin1Char(')'));
    });
}

// CreateFile and OpenFile: the machine's script file is closed first, then
// the named file opened; a file that cannot be opened leaves it closed.
void open_script_file(ScriptEngine& e, const QString& name, bool create)
{
    on_main(e, [&] {
        Machine& m = script_machine(e);
        m.script_file.reset();
        const QString path = script_path_or_fault(e, name, create ? ScriptPathUse::Write : ScriptPathUse::Read);
        auto file = std::make_unique<QFile>(path);
        const QIODevice::OpenMode mode = create ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::ReadOnly;
        if ((!create && !QFileInfo(path).isFile()) || !file->open(mode))
            script::fault((create ? QStringLiteral("Cannot Create File: ") : QStringLiteral("Cannot Open File: "))
                          + name);
        m.script_file = std::move(file);
    });
}

}  // namespace

void register_message_functions(HostLibrary& library)
{
    const auto none = HostResultKind::None;
    const auto variant = HostResultKind::Variant;

    library.add_function("MyLog", "S: String", variant, [](ScriptEngine& e, const ValueList& a) {
        const QString text = log_text(a[0].string_value());
        on_main(e, [&] {
            if (MachineView* v = machine_view(get_current_machine()))
                v->append_line(text);
        });
        return Value();
    });
    library.add_function("Print", "S: string", none, [](ScriptEngine& e, const ValueList& a) {
        on_main(e, [&] { script_machine(e).print_buffer.append(a[0].string_value()); });
        return Value();
    });
    library.add_function("ClearPrint", "", none, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] { script_machine(e).print_buffer.clear(); });
        return Value();
    });
    library.add_function("SavePrint", "Filename: string", none, [](ScriptEngine& e, const ValueList& a) {
        const QString name = a[0].string_value();
        on_main(e, [&] {
            const QString path = print_file_path(e, name);
            QByteArray bytes;
            for (const QString& line : script_machine(e).print_buffer)
                bytes += file_bytes(line) + "\r\n";
            // Written whole or not at all: an earlier file of the name stays
            // intact when the write fails.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                script::fault(QStringLiteral("Cannot Write File: ") + path + QStringLiteral(" (")
                              + file.errorString() + QLatin1Char(')'));
        });
        return Value();
    });

    library.add_function("CreateFile", "Filename: string", none, [](ScriptEngine& e, const ValueList& a) {
        open_script_file(e, a[0].string_value(), true);
        return Value();
    });
    library.add_function("OpenFile", "Filename: string", none, [](ScriptEngine& e, const ValueList& a) {
        open_script_file(e, a[0].string_value(), false);
        return Value();
    });
    library.add_function("WriteToFile", "S: string", none, [](ScriptEngine& e, const ValueList& a) {
        write_to_script_file(e, a[0].string_value());
        return Value();
    });
    library.add_function("WritelnToFile", "S: string", none, [](ScriptEngine& e, const ValueList& a) {
        write_to_script_file(e, a[0].string_value() + QStringLiteral("\r\n"));
        return Value();
    });
    library.add_function("CloseFile", "", none, [](ScriptEngine& e, const ValueList&) {
        on_main(e, [&] { script_machine(e).script_file.reset(); });
        return Value();
    });
    library.add_function("ExecuteFile", "Filename: string; Param: string", none,
                         [](ScriptEngine& e, const ValueList& a) {
                             const QString program = a[0].string_value();
                             const QString param = a[1].string_value();
                             if (program.trimmed().isEmpty())
                                 script::fault(QStringLiteral("No File Name"));
                             // The parameter is one argument of its own, never
                             // shell text; the program does not wait.
                             const QStringList args = param.isEmpty() ? QStringList() : QStringList{param};
                             on_main(e, [&] { run_program(program, args, QString()); });
                             return Value();
                         });
}

}  // namespace tolvane
