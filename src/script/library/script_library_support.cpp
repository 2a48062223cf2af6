/*
 * Implements the helpers the script functions share: the single hook table, lookups keyed by the
 * engine's tag, file names resolved through the resolve_path hook, waits that keep the main
 * thread's events running, and reading Latin-1 text files into lines.
 */
#include "script/library/script_library_support.h"

#include "core/machine_table.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <thread>

namespace tolvane {

ScriptTransferHooks& script_transfer_hooks()
{
    static ScriptTransferHooks hooks;
    return hooks;
}

MachineView& script_view(ScriptEngine& engine)
{
    const int i = engine.tag();
    MachineView* view = machine_exists(i) ? machine_view(i) : nullptr;
    if (!view)
        script::fault(QStringLiteral("Machine %1 has no editor").arg(i));
    return *view;
}

QString script_path_or_fault(ScriptEngine& engine, const QString& name, ScriptPathUse use)
{
    if (name.trimmed().isEmpty())
        script::fault(QStringLiteral("No File Name"));
    const auto& resolve = required_hook(script_transfer_hooks().resolve_path, "File Names");
    const ScriptPath p = resolve(engine.tag(), name, use);
    // An empty path means the name was refused; a hook that gives no reason gets a generic message
    // naming the file.
    if (!p.ok())
        script::fault(p.error.isEmpty() ? QStringLiteral("Invalid File Name: ") + name : p.error);
    return p.path;
}

void script_wait(ScriptEngine& engine, int milliseconds)
{
    if (milliseconds <= 0 || engine.halt_requested())
        return;
    // Off the main thread, or with no application object, there is no event loop to keep running,
    // so the thread just sleeps.
    if (!on_main_thread() || !QCoreApplication::instance()) {
        engine.sleep_unless_halted(milliseconds);
        return;
    }
    QEventLoop loop;
    std::thread waker([&engine, &loop, milliseconds] {
        engine.sleep_unless_halted(milliseconds);
        // The loop runs until this call has arrived, so it is still there.
        run_on_main([&loop] { loop.quit(); });
    });
    loop.exec();
    // Joined before returning, so the helper never outlives the loop and the engine it holds
    // references to.
    waker.join();
}

void process_pending_events(ScriptEngine& engine)
{
    if (on_main_thread()) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // Blocks until the main thread has run an empty task, making a round trip through its queue.
    run_on_main_blocking(engine.tag(), [] {});
}

bool read_text_lines(const QString& path, QStringList* lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    QString text = QString::fromLatin1(bytes);  // the system's files: one byte per character
    // Example: "A\r\nB\r\n" loses its final CR LF and then splits into "A" and "B".
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    lines->clear();
    // An empty file gives no lines rather than one empty line.
    if (bytes.isEmpty())
        return true;
    for (QString& line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        lines->append(std::move(line));
    }
    return true;
}

}  // namespace tolvane
