#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <vector>

// The scripted actions of the simulated control and how they are written: on the
// command line (one word per argument) or in a script file (one action per line).
namespace tolvane::cncsim {

// Splits an option written "--name=value" into its name (left in `option`)
// and value; false when the option carries no value of its own.
bool split_inline_value(QString &option, QString &value);

// How a punch frames the program on the tape.
struct PunchStyle {
    bool dc2 = false;    // DC2 before the data
    bool dc4 = true;     // DC4 after the data
    int nul_leader = 0;  // NUL characters before everything
};

// How the control takes an answer from the server.
struct AnswerStyle {
    double delay = 1.0;    // seconds between the request and the DC1 that starts the server
    double timeout = 10.0; // seconds to wait for the first byte after the DC1
    double quiet = 2.0;    // seconds without a byte that end a program
};

struct ActionDefaults {
    PunchStyle punch;
    AnswerStyle answer;
    double gap = 1.0;  // seconds between a save request and its program
};

enum class ActionKind { Punch, Request, Receive, Save, AutoSave, Log, Reset, Wait, Repeat, Expect,
                        SendBinary, ReceiveBinary };

struct Action {
    ActionKind kind = ActionKind::Wait;
    QString name;     // program name of a request
    QString file;     // file to punch
    QString command;  // request string, e.g. "(G* "
    double seconds = 0;
    double gap = 1.0;
    PunchStyle punch;
    AnswerStyle answer;
    QString text;     // the action as written, for messages
};

// True when word names an action.
bool is_action_word(const QString &word);

// Reads one action from tokens[index...] and moves index past it. Relative file
// names are taken from base_dir.
bool parse_action(const QStringList &tokens, qsizetype &index, const ActionDefaults &defaults,
                  const QDir &base_dir, Action *action, QString *error);

// Splits a script line into words: blanks separate, double or single quotes group
// (a backslash inside double quotes escapes the next character), an unquoted #
// starts a comment.
bool split_script_line(const QString &line, QStringList *words, QString *error);

// Parses all actions of a script text; errors name the line.
bool parse_script(const QString &text, const ActionDefaults &defaults, const QDir &base_dir,
                  std::vector<Action> *actions, QString *error);

// Reads a number of seconds, a count and so on; false with an error naming what.
bool parse_seconds(const QString &text, const QString &what, double *value, QString *error);
bool parse_count(const QString &text, const QString &what, qint64 max, qint64 *value, QString *error);

}  // namespace tolvane::cncsim
