/*
 * Turns the argument list into SimOptions: leading options set the line settings and the action
 * defaults, the remaining words are parsed as actions, and a script file's actions are appended
 * after them. Option parsing stops at the first action word, so every default is final before any
 * action copies it. --help and --mazak end parsing at once and leave the rest unread. Any Expect
 * action, from the command line or a script file, switches on report mode. help_text returns the
 * usage text that describes each option.
 */
#include "sim_options.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tolvane::cncsim {

// An explicit --drain value wins, 0 included; otherwise the rate follows the baud. For example,
// 4800 baud gives 480 characters per second in 8N1, and about 436.4 with --iso's 11 bits. With
// neither set, the result is 0, which the header describes as taking bytes at once.
double SimOptions::effective_drain_cps() const
{
    if (drain_cps >= 0)
        return drain_cps;
    return baud > 0 ? static_cast<double>(baud) / bits_per_char() : 0.0;
}

bool parse_command_line(const QStringList &arguments, SimOptions *o, QString *error)
{
    // i lives outside the loop because the action parsing below starts where the option loop
    // stopped.
    qsizetype i = 0;
    for (; i < arguments.size(); ++i) {
        QString option = arguments[i];
        // The first action word ends the options; everything from here on belongs to actions.
        if (is_action_word(option))
            break;
        if (option == QLatin1String("-h") || option == QLatin1String("--help")) {
            // Help wins over everything: later arguments, even bad ones, are not looked at.
            o->help = true;
            return true;
        }
        if (option == QLatin1String("--mazak")) {
            // Everything after --mazak is kept unparsed for the Mazak control, and no actions or
            // script are read.
            o->mazak = true;
            o->mazak_arguments = arguments.mid(i + 1);
            return true;
        }
        // A single-dash word other than -h lands here, as does a stray file name before any
        // action.
        if (!option.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("'%1' is neither an option nor an action (see --help)").arg(option);
            return false;
        }
        QString value;
        // split_inline_value decides whether the value came inside the option word itself;
        // take_value and flag both branch on that result.
        const bool has_inline_value = split_inline_value(option, value);
        // Uses the inline value when there is one; otherwise it consumes the next argument and
        // advances i, so the loop's ++i then skips past that value. For '--baud 9600', i moves
        // onto '9600' here.
        auto take_value = [&]() -> bool {
            if (has_inline_value)
                return true;
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 wants a value").arg(option);
                return false;
            }
            value = arguments[++i];
            return true;
        };
        // Switches take no value, so an inline one is an error; set_to lets an option like
        // --no-wait-open clear a default instead of setting it.
        auto flag = [&](bool *target, bool set_to) -> bool {
            if (has_inline_value) {
                *error = QStringLiteral("%1 takes no value").arg(option);
                return false;
            }
            *target = set_to;
            return true;
        };
        // count carries a parsed integer from parse_count into the int fields; it stays 0 when
        // parsing fails, but ok is then false and the function returns before the value matters.
        qint64 count = 0;
        bool ok = true;
        if (option == QLatin1String("--link")) {
            ok = take_value();
            o->link = value;
        } else if (option == QLatin1String("--baud")) {
            ok = take_value() && parse_count(value, option, 4000000, &count, error);
            o->baud = static_cast<int>(count);
        } else if (option == QLatin1String("--iso")) {
            ok = flag(&o->iso, true);
        } else if (option == QLatin1String("--eol")) {
            ok = take_value();
            if (ok && value != QLatin1String("crlf") && value != QLatin1String("lf")) {
                *error = QStringLiteral("--eol is crlf or lf, not '%1'").arg(value);
                ok = false;
            }
            // 'lf' gives crlf false; a wrong word has already set ok to false, so this assignment
            // never survives into a successful parse.
            o->crlf = value == QLatin1String("crlf");
        } else if (option == QLatin1String("--save-dir")) {
            ok = take_value();
            o->save_dir = value;
        } else if (option == QLatin1String("--wire-log")) {
            ok = take_value();
            o->wire_log = value;
        } else if (option == QLatin1String("--rx-buffer")) {
            ok = take_value() && parse_count(value, option, 1000000, &count, error);
            o->rx_buffer = static_cast<int>(count);
        } else if (option == QLatin1String("--drain")) {
            // effective_drain_cps uses whatever --drain stores as it is; only a value below 0,
            // such as the default -1, falls back to the baud rate.
            ok = take_value() && parse_seconds(value, option, &o->drain_cps, error);
        } else if (option == QLatin1String("--script")) {
            ok = take_value();
            o->script = value;
        } else if (option == QLatin1String("--expect")) {
            ok = flag(&o->report_mode, true);
        } else if (option == QLatin1String("--no-wait-open")) {
            ok = flag(&o->wait_open, false);
        } else if (option == QLatin1String("--settle")) {
            ok = take_value() && parse_seconds(value, option, &o->settle, error);
        } else if (option == QLatin1String("--dc2")) {
            // --dc2, --no-dc4 and --nul change defaults.punch, which every action parsed later
            // starts from.
            ok = flag(&o->defaults.punch.dc2, true);
        } else if (option == QLatin1String("--no-dc4")) {
            ok = flag(&o->defaults.punch.dc4, false);
        } else if (option == QLatin1String("--nul")) {
            ok = take_value() && parse_count(value, option, 100000, &count, error);
            o->defaults.punch.nul_leader = static_cast<int>(count);
        } else if (option == QLatin1String("--delay")) {
            ok = take_value() && parse_seconds(value, option, &o->defaults.answer.delay, error);
        } else if (option == QLatin1String("--timeout")) {
            ok = take_value() && parse_seconds(value, option, &o->defaults.answer.timeout, error);
        } else if (option == QLatin1String("--quiet")) {
            ok = take_value() && parse_seconds(value, option, &o->defaults.answer.quiet, error);
        } else if (option == QLatin1String("--gap")) {
            ok = take_value() && parse_seconds(value, option, &o->defaults.gap, error);
        } else {
            *error = QStringLiteral("unknown option %1 (see --help)").arg(option);
            return false;
        }
        // Any failed value check ends parsing; error has been filled in by the branch itself or
        // handed to the helper it called.
        if (!ok)
            return false;
        // Path options must not be empty: an empty next argument or an empty inline value is
        // refused here, after the value was taken.
        if (option == QLatin1String("--link") || option == QLatin1String("--save-dir")
            || option == QLatin1String("--script") || option == QLatin1String("--wire-log")) {
            if (value.isEmpty()) {
                *error = QStringLiteral("%1 wants a path").arg(option);
                return false;
            }
        }
    }

    // Relative file names in command-line actions are resolved against the current directory;
    // those in a script are resolved against the script's folder.
    const QDir here = QDir::current();
    // There is no increment here: the loop relies on parse_action moving i past each action word
    // and its arguments. Every action is parsed with the finished defaults.
    while (i < arguments.size()) {
        Action action;
        if (!parse_action(arguments, i, o->defaults, here, &action, error))
            return false;
        o->actions.push_back(action);
    }

    // A script file is read now, so its mistakes show before the line is opened;
    // its relative file names are taken from the script's own folder.
    if (!o->script.isEmpty() && o->script != QLatin1String("-")) {
        // '-' is skipped above; per the help text, standard input is read line by line later, so
        // those actions are not in o->actions now.
        QFile file(o->script);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read the script %1: %2").arg(o->script, file.errorString());
            return false;
        }
        QString script_error;
        // Script actions are appended after the command-line ones and use the same defaults, so
        // options given on the command line also apply inside the script.
        if (!parse_script(QString::fromUtf8(file.readAll()), o->defaults, QFileInfo(o->script).absoluteDir(),
                          &o->actions, &script_error)) {
            *error = QStringLiteral("%1: %2").arg(o->script, script_error);
            return false;
        }
    }
    // This runs after the script is read, so an expect line in a script file also turns on report
    // mode; actions from a script read on standard input are not seen here.
    for (const Action &action : o->actions) {
        if (action.kind == ActionKind::Expect)
            o->report_mode = true;
    }
    return true;
}

QString help_text()
{
    // A raw string literal keeps the text's layout and quotes as written; the static array lives
    // for the whole run.
    static const char kHelp[] = R"HELP(Usage: cncsim [OPTIONS] [ACTION [ARGUMENTS] [ACTION OPTIONS]]...

A virtual CNC control on a pseudo-terminal. It prints the path of the line's
serial end (/dev/pts/N) as the first line of standard output; open that path
as the server's serial port. It then waits until the server opens the port and
plays the actions in order, the way an operator works the control's keyboard.

Line options
  --link PATH        also make a symlink PATH to the serial end (an existing
                     symlink there is replaced; removed again at the end)
  --baud N           pace what the control sends at the character time of N
                     baud: 10 bits per character, 11 with --iso (7E2);
                     0 sends unpaced (default 0)
  --iso              ISO code: even parity in bit 7 of everything sent;
                     parity is checked and removed from what is received
  --eol crlf|lf      line end of punched lines (default crlf)
  --rx-buffer N      receive buffer of the control in bytes (default 256):
                     DC3 holds the server when it is half full, DC1 releases
                     it when it has drained to a quarter; 0 = no holding
  --drain CPS        characters per second the control takes out of that
                     buffer (default: the --baud character rate; with
                     neither, the buffer empties at once and never holds)
  --save-dir DIR     keep received programs there, byte for byte, as
                     O<number>.nc when the first lines hold a program number
                     (O1234 or :1234), otherwise received-NNN.nc (the folder
                     is made when missing; without it nothing is saved)
  --no-wait-open     start at once instead of waiting for the server to open
                     the serial end
  --settle SECONDS   pause after the server opened the line (default 0.2)
  --wire-log PREFIX  copy every byte read from the server to PREFIX.in and
                     every byte written to it to PREFIX.out

Running
  --script FILE      read more actions from FILE, one per line, after those
                     on the command line; words are split at blanks, quotes
                     group, # starts a comment, relative file names are taken
                     from the script's folder. FILE "-" reads standard input
                     line by line and runs each action as it arrives.
  --expect           report mode: print every event as one line on standard
                     output (see Report lines) and stop at the first failure
  -h, --help         this text

Action defaults (each action below may override them)
  --dc2 --no-dc4 --nul N   punch framing (default: no DC2, DC4 at the end,
                           no NUL leader)
  --delay SECONDS    wait before the DC1 that starts the server (default 1)
  --timeout SECONDS  wait for the first byte of an answer, and longest hold
                     by the server while punching (default 10)
  --quiet SECONDS    a program also ends after this long without a byte
                     (default 2)
  --gap SECONDS      pause between a save request and its program (default 1)

Actions
  punch FILE [--dc2] [--no-dc4] [--nul N]
      Punch the file: NUL leader, DC2, its lines each ended with CR LF,
      then DC4. A DC3 from the server holds the punch until its DC1.
  request NAME [--command TEXT] [punch and answer options]
      Punch the request program "%", TEXT NAME ")", "%" (TEXT default
      "(G* ", so: (G* NAME)), then take the answer: wait --delay, send DC1,
      receive until DC4, the line of the second %, ETX/EOT or --quiet,
      holding the server with DC3/DC1 around the receive buffer.
  receive [--delay S] [--timeout S] [--quiet S]
      Take a program from the server as above, without a request.
  save NAME FILE [--command TEXT] [--gap S] [punch options]
      Punch the save request (S*NAME), wait --gap, punch FILE.
  autosave NAME FILE [--command TEXT] [punch options]
      Punch FILE with the line (A*NAME) after its first % line.
  log [--command TEXT] [punch and answer options]
      Ask for the saved-files log with (L*) and take the answer.
  reset [--command TEXT] [punch options]
      Punch the reset request (X*).
  wait SECONDS
      Pause; bytes arriving meanwhile are read and dropped.
  repeat SECONDS
      After SECONDS, start again with the first action (for a demo; runs
      until stopped).
  expect
      The same as --expect.
  send-binary FILE
      Send the file's bytes as they are: no line ends, no DC4, no flow
      control (a server machine of the Binary file type), paced by --baud.
  receive-binary FILE [--timeout S] [--quiet S]
      Keep every byte that arrives in FILE, unchanged, until --quiet seconds
      pass without one; the first byte must come within --timeout.

Report lines (report mode)
  connected                     the server opened the line
  punched N bytes               a punch has gone out
  xoff / xon                    the server sent DC3 / DC1 while we punched
  start                         DC1 sent to start the server's send
  hold / release                DC3 / DC1 sent around the receive buffer
  end dc4|percent|etx|eot|quiet how the received program ended
  received N bytes[, saved PATH] the program; PATH is where it is kept
  sent N bytes                  a binary file has gone out
  overflow N bytes              more arrived than the receive buffer holds (a
                                warning: the server kept sending after DC3,
                                or the computer was too busy to read in time)
  parity-errors N               received bytes with odd parity (--iso)
  timeout WHAT                  an answer or a held punch timed out
  error TEXT                    any other failure
  interrupted                   stopped by a signal
  done                          every action succeeded

Exit status: 0 when every action succeeded; 1 when one failed (a timeout,
parity errors, a file that cannot be read or written; report mode stops
there) or report mode was interrupted; 2 for a mistake on the command line
or in a script. SIGTERM, SIGINT and SIGHUP end the simulator cleanly.

Examples
  cncsim --link /tmp/cnc1 --save-dir /tmp/in request O1234
  cncsim --iso --baud 4800 --expect punch part.nc save PART5 part5.nc
  cncsim --script demo.cnc     (a file with: request O1000 / wait 5 / repeat 30)
)HELP";
    // A new QString is decoded from the UTF-8 text on each call.
    return QString::fromUtf8(kHelp);
}

}  // namespace tolvane::cncsim
