/*
 * Turns the simulator's action language into Action values, from command-line tokens or from
 * script text. parse_script cuts text into lines, split_script_line breaks each line into words,
 * and parse_action repeatedly consumes one action from the words. Each action goes through its
 * word looked up in kSpecs, a fixed number of positional arguments, then the "--" options that
 * spec allows, then per-kind checks of files, names and times. Every Action starts from the
 * caller's ActionDefaults and keeps the tokens it was written with for messages. Several actions
 * may stand on one line.
 */
#include "action_list.h"

#include <QFileInfo>

#include <cmath>


namespace tolvane::cncsim {

bool split_inline_value(QString &option, QString &value)
{
    const qsizetype eq = option.indexOf(QLatin1Char('='));
    // No '=' at all, or '=' as the first character (eq 0), leaves the option untouched. "--nul=3"
    // becomes option "--nul" with value "3"; "--nul=" gives an empty value and still returns true.
    if (eq <= 0)
        return false;
    value = option.mid(eq + 1);
    option.truncate(eq);
    return true;
}

namespace {

struct ActionSpec {
    const char *word;
    ActionKind kind;
    int positional;      // NAME / FILE / SECONDS arguments
    bool punch_options;  // --dc2 --no-dc4 --nul
    bool answer_options; // --delay --timeout --quiet
    bool command;        // --command
    // Prefix of the request line placed before the program name; empty for kinds that never punch
    // a request.
    const char *default_command;
};

// The rows follow the order of ActionKind. kUsage in parse_action is indexed by the kind, so both
// tables must keep that order.
constexpr ActionSpec kSpecs[] = {
    {"punch", ActionKind::Punch, 1, true, false, false, ""},
    {"request", ActionKind::Request, 1, true, true, true, "(G* "},
    {"receive", ActionKind::Receive, 0, false, true, false, ""},
    {"save", ActionKind::Save, 2, true, false, true, "(S*"},
    {"autosave", ActionKind::AutoSave, 2, true, false, true, "(A*"},
    {"log", ActionKind::Log, 0, true, true, true, "(L*"},
    {"reset", ActionKind::Reset, 0, true, false, true, "(X*"},
    {"wait", ActionKind::Wait, 1, false, false, false, ""},
    {"repeat", ActionKind::Repeat, 1, false, false, false, ""},
    {"expect", ActionKind::Expect, 0, false, false, false, ""},
    {"send-binary", ActionKind::SendBinary, 1, false, false, false, ""},
    {"receive-binary", ActionKind::ReceiveBinary, 1, false, true, false, ""},
};

// Exact, case-sensitive match against each row; an unknown word gives nullptr.
const ActionSpec *find_spec(const QString &word)
{
    for (const ActionSpec &entry : kSpecs) {
        if (word == QLatin1String(entry.word))
            return &entry;
    }
    return nullptr;
}

bool readable_file(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("cannot read the file %1").arg(path);
        return false;
    }
    return true;
}

}  // namespace

bool parse_seconds(const QString &text, const QString &what, double *value, QString *error)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Rejects text that is not a number, NaN, infinity, negatives and values above 1e6. "0.5"
    // passes, while "-1" and "1e7" fail.
    if (!ok || !std::isfinite(v) || v < 0 || v > 1e6) {
        *error = QStringLiteral("%1 wants a number of seconds from 0 up, not '%2'").arg(what, text);
        return false;
    }
    *value = v;
    return true;
}

bool parse_count(const QString &text, const QString &what, qint64 max, qint64 *value, QString *error)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // Only whole numbers from 0 to max pass. For --nul, max is 100000, so "100001" fails.
    if (!ok || v < 0 || v > max) {
        *error = QStringLiteral("%1 wants a whole number from 0 to %2, not '%3'").arg(what).arg(max).arg(text);
        return false;
    }
    *value = v;
    return true;
}

bool is_action_word(const QString &word)
{
    return find_spec(word) != nullptr;
}

bool parse_action(const QStringList &tokens, qsizetype &index, const ActionDefaults &defaults,
                  const QDir &base_dir, Action *action, QString *error)
{
    const QString word = tokens.value(index);
    const ActionSpec *entry = find_spec(word);
    if (!entry) {
        *error = QStringLiteral("'%1' is not an action (punch, request, receive, save, autosave, log, "
                                "reset, wait, repeat, expect, send-binary, receive-binary)").arg(word);
        return false;
    }
    // The first token is remembered, so a.text later holds exactly the tokens this action
    // consumed.
    const qsizetype first = index;
    ++index;

    Action a;
    a.kind = entry->kind;
    // Starts from the spec's request prefix and the caller's defaults; options below may override
    // any of them.
    a.command = QString::fromLatin1(entry->default_command);
    a.punch = defaults.punch;
    a.answer = defaults.answer;
    a.gap = defaults.gap;

    QStringList args;
    for (int i = 0; i < entry->positional; ++i) {
        if (index >= tokens.size()) {
            // Indexed by ActionKind, so the usage text matches the word that was found.
            static const char *const kUsage[] = {"punch FILE", "request NAME", "receive", "save NAME FILE",
                                                 "autosave NAME FILE", "log", "reset", "wait SECONDS",
                                                 "repeat SECONDS", "expect", "send-binary FILE",
                                                 "receive-binary FILE"};
            *error = QStringLiteral("%1 is written: %2").arg(word,
                QLatin1String(kUsage[static_cast<int>(entry->kind)]));
            return false;
        }
        args << tokens[index++];
    }

    // Options of the action: everything up to the next word that is not an option.
    while (index < tokens.size() && tokens[index].startsWith(QLatin1String("--"))) {
        QString option = tokens[index++];
        QString value;
        const bool has_inline_value = split_inline_value(option, value);
        // Takes the value written after '=', or else the next token. A missing value at the end of
        // the tokens is an error.
        auto take_value = [&]() -> bool {
            if (has_inline_value)
                return true;
            if (index >= tokens.size()) {
                *error = QStringLiteral("%1 %2 wants a value").arg(word, option);
                return false;
            }
            value = tokens[index++];
            return true;
        };
        const QString what = word + QLatin1Char(' ') + option;
        // Flags take no value, so "--dc2=1" falls through to the "has no option" error.
        if (entry->punch_options && option == QLatin1String("--dc2") && !has_inline_value) {
            a.punch.dc2 = true;
        } else if (entry->punch_options && option == QLatin1String("--no-dc4") && !has_inline_value) {
            a.punch.dc4 = false;
        } else if (entry->punch_options && option == QLatin1String("--nul")) {
            qint64 n = 0;
            if (!take_value() || !parse_count(value, what, 100000, &n, error))
                return false;
            a.punch.nul_leader = static_cast<int>(n);
        } else if (entry->answer_options && option == QLatin1String("--delay")) {
            if (!take_value() || !parse_seconds(value, what, &a.answer.delay, error))
                return false;
        } else if (entry->answer_options && option == QLatin1String("--timeout")) {
            if (!take_value() || !parse_seconds(value, what, &a.answer.timeout, error))
                return false;
        } else if (entry->answer_options && option == QLatin1String("--quiet")) {
            if (!take_value() || !parse_seconds(value, what, &a.answer.quiet, error))
                return false;
        } else if (entry->command && option == QLatin1String("--command")) {
            if (!take_value())
                return false;
            if (value.isEmpty()) {
                *error = QStringLiteral("%1 wants a request string").arg(what);
                return false;
            }
            a.command = value;
        } else if (entry->kind == ActionKind::Save && option == QLatin1String("--gap")) {
            if (!take_value() || !parse_seconds(value, what, &a.gap, error))
                return false;
        } else {
            *error = QStringLiteral("%1 has no option %2").arg(word, option);
            return false;
        }
    }

    switch (a.kind) {
    case ActionKind::Punch:
    case ActionKind::SendBinary:
        // Relative names are resolved against base_dir; absolute paths stay as written.
        a.file = base_dir.filePath(args[0]);
        if (!readable_file(a.file, error))
            return false;
        break;
    case ActionKind::Request:
        a.name = args[0];
        break;
    case ActionKind::Save:
    case ActionKind::AutoSave:
        a.name = args[0];
        a.file = base_dir.filePath(args[1]);
        if (!readable_file(a.file, error))
            return false;
        break;
    case ActionKind::ReceiveBinary:
        // The receive-binary target is written later, so it is not checked for readability.
        a.file = base_dir.filePath(args[0]);
        break;
    case ActionKind::Wait:
    case ActionKind::Repeat:
        if (!parse_seconds(args[0], word, &a.seconds, error))
            return false;
        // A repeat of 0 seconds would restart the action list without any pause, so only times
        // above zero pass.
        if (a.kind == ActionKind::Repeat && a.seconds <= 0) {
            *error = QStringLiteral("repeat wants a time above 0 seconds");
            return false;
        }
        break;
    default:
        break;
    }
    // The name is punched inside a single request line, so a line break in it is refused.
    if ((a.kind == ActionKind::Request || a.kind == ActionKind::Save || a.kind == ActionKind::AutoSave)
        && (a.name.contains(QLatin1Char('\n')) || a.name.contains(QLatin1Char('\r')))) {
        *error = QStringLiteral("%1: a program name is one line").arg(word);
        return false;
    }
    a.text = tokens.mid(first, index - first).join(QLatin1Char(' '));
    *action = a;
    return true;
}

// A small state machine over the characters. For example, save "O 1" 'a b.nc' # x gives save, O 1
// and a b.nc. "a\"b" gives a"b, and an empty pair "" still yields an empty word, because in_word
// is set. Quotes may join a word, so ab"c d" gives "abc d".
bool split_script_line(const QString &line, QStringList *words, QString *error)
{
    words->clear();
    QString current;
    bool in_word = false;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            } else if (quote == QLatin1Char('"') && c == QLatin1Char('\\') && i + 1 < line.size()) {
                current += line[++i];
            } else {
                current += c;
            }
            continue;
        }
        // Checked before spaces, so an unquoted # ends the line even inside a word: abc#d gives
        // abc.
        if (c == QLatin1Char('#'))
            break;
        if (c.isSpace()) {
            if (in_word)
                *words << current;
            current.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            quote = c;
        else
            current += c;
    }
    if (!quote.isNull()) {
        *error = QStringLiteral("a quote is not closed");
        return false;
    }
    if (in_word)
        *words << current;
    return true;
}

bool parse_script(const QString &text, const ActionDefaults &defaults, const QDir &base_dir,
                  std::vector<Action> *actions, QString *error)
{
    // A CR left by CR LF line ends counts as a space in split_script_line, so such files parse
    // like LF files.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QStringList words;
        QString line_error;
        bool ok = split_script_line(lines[n], &words, &line_error);
        qsizetype index = 0;
        while (ok && index < words.size()) {
            Action action;
            // Parses actions until the line's words run out. Actions already appended stay in the
            // vector when a later one fails.
            ok = parse_action(words, index, defaults, base_dir, &action, &line_error);
            if (ok)
                actions->push_back(action);
        }
        if (!ok) {
            *error = QStringLiteral("line %1: %2").arg(n + 1).arg(line_error);
            return false;
        }
    }
    return true;
}

}  // namespace tolvane::cncsim
