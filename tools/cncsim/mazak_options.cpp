/*
 * Turns the words after --mazak into a MazakOptions. It reads a run of leading "--" options first,
 * each taking exactly one value, then a sequence of actions. Each action may be followed by its
 * own "--" options, which apply only to that action. Counts and seconds go through parse_count and
 * parse_seconds, which write the error text when they reject a value. Any failure returns false at
 * once and leaves the options partly filled.
 */
#include "mazak_options.h"

#include "action_list.h"

#include <QFileInfo>

namespace tolvane::cncsim {

namespace {

// Splits at the first '=', so "stop-after=5" gives the name "stop-after" and block 5. parse_count
// gets 1000000 as its limit.
bool parse_fault(const QString& text, MazakAction* action, QString* error)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    const QString name = text.left(eq);
    qint64 block = 0;
    // The eq < 0 test short-circuits, so a text with no '=' is never parsed as a count and gets
    // its own message. With a bad count, the message from parse_count stands.
    if (eq < 0 || !parse_count(text.mid(eq + 1), QStringLiteral("--fault"), 1000000, &block, error)) {
        if (eq < 0)
            *error = QStringLiteral("--fault wants NAME=BLOCK, not '%1'").arg(text);
        return false;
    }
    if (name == QLatin1String("bad-block"))
        action->fault = MazakFault::BadBlock;
    else if (name == QLatin1String("stop-mid-block"))
        action->fault = MazakFault::StopMidBlock;
    else if (name == QLatin1String("stop-after"))
        action->fault = MazakFault::StopAfter;
    else if (name == QLatin1String("drop-line"))
        action->fault = MazakFault::DropLine;
    else {
        *error = QStringLiteral("unknown fault '%1' (bad-block, stop-mid-block, stop-after, drop-line)").arg(name);
        return false;
    }
    action->fault_block = int(block);
    return true;
}

}  // namespace

bool parse_mazak_arguments(const QStringList& arguments, MazakOptions* o, QString* error)
{
    qsizetype i = 0;
    // Consumes the word after the one at i by advancing i. The caller's later ++i therefore steps
    // past the value. At the last word it reports that the option wants a value.
    auto value = [&](QString* out) {
        if (i + 1 >= arguments.size()) {
            *error = QStringLiteral("%1 wants a value").arg(arguments[i]);
            return false;
        }
        *out = arguments[++i];
        return true;
    };
    QString v;
    // Leading options end at the first word not starting with "--". Every one is taken to have a
    // value, so value() runs before the name is checked, and an unknown option at the very end is
    // reported as wanting a value.
    for (; i < arguments.size() && arguments[i].startsWith(QLatin1String("--")); ++i) {
        const QString option = arguments[i];
        qint64 count = 0;
        bool ok = value(&v);
        if (!ok)
            return false;
        if (option == QLatin1String("--type")) {
            // parse_count allows up to 3, and the test narrows that to 2 or 3. If parse_count
            // accepted 0 or 1, it set no message, so the general one below is given.
            ok = parse_count(v, option, 3, &count, error) && (count == 2 || count == 3);
            if (!ok && error->isEmpty())
                *error = QStringLiteral("--type is 2 (Mazatrol) or 3 (Mazatrol T1)");
            o->file_type = int(count);
        } else if (option == QLatin1String("--control")) {
            o->control = v;
        } else if (option == QLatin1String("--save-dir")) {
            o->save_dir = v;
        } else if (option == QLatin1String("--timeout")) {
            ok = parse_seconds(v, option, &o->answer_timeout, error);
        } else if (option == QLatin1String("--end-quiet")) {
            ok = parse_seconds(v, option, &o->end_quiet, error);
        } else if (option == QLatin1String("--drop")) {
            ok = parse_seconds(v, option, &o->drop_seconds, error);
        } else if (option == QLatin1String("--repeat")) {
            ok = parse_seconds(v, option, &o->repeat_seconds, error);
            // The flag records that --repeat was given at all, separately from its seconds.
            o->repeat = true;
        } else {
            *error = QStringLiteral("unknown Mazak option %1 (see --help)").arg(option);
            return false;
        }
        if (!ok)
            return false;
    }
    // Everything after the leading options is actions. action.text keeps the words as written, for
    // example "punch a.maz".
    while (i < arguments.size()) {
        MazakAction action;
        const QString word = arguments[i++];
        action.text = word;
        if (word == QLatin1String("punch") || word == QLatin1String("wait")) {
            if (i >= arguments.size()) {
                *error = QStringLiteral("%1 wants an argument").arg(word);
                return false;
            }
            const QString argument = arguments[i++];
            action.text += QLatin1Char(' ') + argument;
            if (word == QLatin1String("wait")) {
                action.kind = MazakActionKind::Wait;
                if (!parse_seconds(argument, word, &action.seconds, error))
                    return false;
            } else {
                action.kind = MazakActionKind::Punch;
                // The path is made absolute at parse time, so a later change of working directory
                // does not change which file is punched. The file must already exist as a regular
                // file.
                action.file = QFileInfo(argument).absoluteFilePath();
                if (!QFileInfo(action.file).isFile()) {
                    *error = QStringLiteral("cannot read the file %1").arg(argument);
                    return false;
                }
            }
        } else if (word == QLatin1String("read")) {
            action.kind = MazakActionKind::Read;
            // The NAME is optional. The next word counts as the name only if it is neither an
            // option nor an action word, so "read punch x" reads without a name and then punches
            // x.
            if (i < arguments.size() && !arguments[i].startsWith(QLatin1String("--"))
                && arguments[i] != QLatin1String("punch") && arguments[i] != QLatin1String("read")
                && arguments[i] != QLatin1String("wait"))
                action.file = arguments[i++];
        } else {
            *error = QStringLiteral("'%1' is not a Mazak action (punch FILE, read [NAME], wait SECONDS)").arg(word);
            return false;
        }
        // Here i points at the option itself. value() leaves i on the value, and ++i moves past
        // it.
        while (i < arguments.size() && arguments[i].startsWith(QLatin1String("--"))) {
            const QString option = arguments[i];
            if (!value(&v))
                return false;
            ++i;
            qint64 count = 0;
            // --fault belongs to punch and read, and --close-after only to read. Any other
            // pairing, including a leading option such as --timeout written after an action, is
            // rejected as not belonging.
            if (option == QLatin1String("--fault") && action.kind != MazakActionKind::Wait) {
                if (!parse_fault(v, &action, error))
                    return false;
            } else if (option == QLatin1String("--close-after") && action.kind == MazakActionKind::Read) {
                if (!parse_count(v, option, 1000000, &count, error))
                    return false;
                action.close_after = int(count);
            } else {
                *error = QStringLiteral("%1 does not belong to %2").arg(option, word);
                return false;
            }
        }
        // Actions are kept in command-line order.
        o->actions.push_back(action);
    }
    return true;
}

QString mazak_help_text()
{
    return QStringLiteral(R"HELP(
Mazak mode: cncsim [LINE OPTIONS] --mazak [MAZAK OPTIONS] ACTION...
plays a Mazak control that exchanges Mazatrol programs block by block
(every text ends with EOT; the server answers "p08").

  --type 2|3           Mazatrol (2, default) or Mazatrol T1 (3)
  --control NAME       the control type it is (M32, T32, M2, ...): a program
                       of another type read from the server raises an alarm
                       (the control stops answering)
  --save-dir DIR       where programs read from the server are kept
  --timeout S          seconds to wait for the server's answer (3)
  --end-quiet S        silence after a block request that ends a read (1)
  --drop S             seconds a dropped line stays away (1)
  --repeat S           start again after S seconds (demo loops)

  punch FILE           sends the program FILE (CNCLINK layout) to the server
  read [NAME]          reads a program from the server into DIR/NAME
                       (read-001.maz, ... without NAME)
      --close-after N  ends the read with "pA" after N blocks
  wait S               pauses
  Faults, after punch or read: --fault bad-block=N | stop-mid-block=N |
                       stop-after=N | drop-line=N
)HELP");
}

}  // namespace tolvane::cncsim
