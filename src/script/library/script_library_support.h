#pragma once
// What the library's functions share: running a piece of a function on the
// main thread for the script's machine, the machine's frame, and the hooks
// into the layers above.
//
// A script may run on a thread other than the main thread, while the frame,
// the editor, the file list and the machine's script file belong to the main
// thread. A function hands that part of its work over with on_main(); a
// script fault raised there ends the script on its own thread as usual.

#include "core/main_thread.h"
#include "core/value.h"
#include "script/library/script_transfer_hooks.h"
#include "script/script_engine.h"

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tolvane {

class MachineView;

// Runs fn on the main thread (at once when already there) and returns its
// result. A machine that is closing ends the script instead.
template <class F>
auto on_main(ScriptEngine& engine, F&& fn) -> decltype(fn())
{
    using R = decltype(fn());
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        const bool ran = run_on_main_blocking(engine.tag(), [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        if (!ran)
            script::fault(QStringLiteral("Machine Closing"));
    } else {
        std::optional<R> result;
        const bool ran = run_on_main_blocking(engine.tag(), [&] {
            try {
                result.emplace(fn());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        if (!ran || !result)
            script::fault(QStringLiteral("Machine Closing"));
        return std::move(*result);
    }
}

// The frame of the script's machine. Main thread; a script fault when the
// machine or its frame is gone.
MachineView& script_view(ScriptEngine& engine);

// A hook of script_transfer_hooks(); a script fault naming `function` when
// the hook is not installed (that part of the system is not in this build).
template <class Hook>
const Hook& required_hook(const Hook& hook, const char* function)
{
    if (!hook)
        script::fault(QStringLiteral("%1 Not Available").arg(QLatin1String(function)));
    return hook;
}

// A script's file name as the system reaches it (script_transfer_hooks()
// resolve_path); a script fault with the reason when it is refused. Main
// thread.
QString script_path_or_fault(ScriptEngine& engine, const QString& name, ScriptPathUse use);

// Suspends the script for `milliseconds`, ending early when the engine is
// halted (a Reset, its time budget, the close). On the main thread the
// window and the other machines go on meanwhile: the wait runs the event
// loop, and a helper thread that sleeps on the engine's halt ends it; no
// polling. On any other thread the script's thread simply sleeps.
void script_wait(ScriptEngine& engine, int milliseconds);

// Lets pending events run on the main thread: at once when called there,
// otherwise a round trip through the main thread's queue.
void process_pending_events(ScriptEngine& engine);

// The lines of a text file, LF or CR LF; a final line end starts no empty
// line. False when the file cannot be read.
bool read_text_lines(const QString& path, QStringList* lines);

}  // namespace tolvane
