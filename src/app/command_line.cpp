/*
 * Reads the window's start-up switches from the first arguments in fixed passes. Empty arguments
 * and any with "/P" are set aside first, then "/MIN" and "/MAX" (any case), then "/I" (exact
 * case). After those come the first bracketed machine name and, last, the first argument left over
 * as the file name.
 */
#include "app/command_line.h"

#include <array>

namespace tolvane {

WindowCommandLine evaluate_command_line(const QStringList& arguments)
{
    WindowCommandLine result;
    // Arguments 1 to 4; an empty (or missing) argument counts as used.
    std::array<QString, 4> arg;
    std::array<bool, 4> used{};
    for (int i = 0; i < 4; ++i) {
        arg[i] = arguments.value(i);
        used[i] = arg[i].isEmpty();
    }
    // A "/P" anywhere in any of the first four arguments marks that argument used.
    for (int i = 0; i < 4; ++i)
        if (arg[i].contains("/P"))
            used[i] = true;
    // The remaining switches and names come from arguments 1 to 3 only.
    for (int i = 0; i < 3; ++i) {
        if (used[i])
            continue;
        const QString upper = arg[i].toUpper();
        if (upper == "/MIN") {
            result.minimised = true;
            used[i] = true;
        } else if (upper == "/MAX") {
            result.maximised = true;
            used[i] = true;
        }
    }
    for (int i = 0; i < 3; ++i)
        if (arg[i] == "/I") {
            result.load_from_vexaro = true;
            used[i] = true;
        }
    for (int i = 0; i < 3; ++i) {
        if (used[i] || !arg[i].contains('<'))
            continue;
        // For example, "<Mill 2>" gives "Mill 2"; without a ">" the name runs to the end, so
        // "<Lathe" gives "Lathe".
        const qsizetype open = arg[i].indexOf('<');
        const qsizetype close = arg[i].indexOf('>', open + 1);
        result.machine_name = arg[i].mid(open + 1, close < 0 ? -1 : close - open - 1);
        used[i] = true;
        break;
    }
    for (int i = 0; i < 3; ++i)
        if (!used[i]) {
            result.file_name = arg[i];
            break;
        }
    return result;
}

}  // namespace tolvane
