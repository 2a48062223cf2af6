// Line text figures: the cost of one call of the text rules on a typical NC
// line, and the cost a line script that uses them adds per line, run on the
// main thread and on a thread of its own (where each rule that looks at
// comments reads the selected machine's delimiters through a hand-over to the
// main thread).

#include "script/library/line_text.h"
#include "script/library/script_design_ops.h"
#include "script/script_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace tolvane;
using script::Value;
using script::ValueList;

namespace {

const QString kLine = QStringLiteral("N120 G01 X12.5 Y-3.25 F200 (FINISH PASS)");

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median microseconds per call of fn over 5 rounds of n calls.
double per_call_us(int n, const std::function<void()>& fn)
{
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            fn();
        rounds.push_back(double(t.nsecsElapsed()) / 1000.0 / n);
    }
    return median(rounds);
}

void rule(const char* label, const std::function<QString()>& fn)
{
    QString out;
    const double us = per_call_us(100000, [&] { out = fn(); });
    std::printf("%-14s %.3f us per call  -> \"%s\"\n", label, us, qPrintable(out.trimmed()));
}

// A line script over `lines` lines, on the calling thread; microseconds per line.
double script_per_line(ScriptEngine& e, QString& io_line, int lines)
{
    return per_call_us(lines / 5, [&] {
        io_line = kLine;
        e.run();
    });
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    register_script_design_ops();
    const CommentDelimiters d;

    std::printf("Text rules on \"%s\":\n", qPrintable(kLine));
    rule("GetValue_S", [&] { return QString::number(line_text::get_value("X", kLine, d)); });
    rule("StripComment_S", [&] { return line_text::strip_comment(kLine, d); });
    rule("StripSpaces_S", [&] { return line_text::strip_spaces(kLine, d); });
    rule("Scale_S", [&] { return line_text::scale_value("X", 2, kLine, d); });
    rule("ChangeV_S", [&] { return line_text::change_value("F", 200, 150, 0, kLine, d); });
    rule("Rotate_S", [&] { return line_text::rotate(30, kLine, d); });

    // The machine's line in transit, as the script sees it.
    QString io_line;
    ScriptEngine engine(0);
    engine.library().add_function("GetIOLine", "", HostResultKind::Variant,
                                  [&](ScriptEngine&, const ValueList&) { return Value(io_line); });
    engine.library().add_function("SetIOLine", "Line: string", HostResultKind::None,
                                  [&](ScriptEngine&, const ValueList& a) {
                                      io_line = a[0].string_value();
                                      return Value();
                                  });
    const QString source = QStringLiteral("SetIOLine Scale_S(\"X\", 2, StripComment_S(GetIOLine))\n");
    if (!engine.load_source(source, ScriptLanguage::Basic, "bench")) {
        std::printf("script does not compile: %s\n", qPrintable(engine.load_error().text()));
        return 1;
    }
    io_line = kLine;
    const int lines = 20000;
    std::printf("\nLine script: %s", qPrintable(source));
    std::printf("  main thread:     %.2f us per line\n", script_per_line(engine, io_line, lines));

    // Off the main thread, with the main thread serving its event loop.
    double worker_us = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        worker_us = script_per_line(engine, io_line, lines);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    std::printf("  its own thread:  %.2f us per line (delimiters read from the main thread without waiting)\n", worker_us);
    std::printf("  result: \"%s\"\n", qPrintable(io_line));
    return 0;
}
