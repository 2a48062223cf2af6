// Script engine figures: the cost a typical output line script adds to every
// line (read the IO line from a host function, two string operations, write
// it back through a host function), and the time to load and compile a
// 1000-line script file. Targets: at most 20 us per line, under 50 ms per load.

#include "script/script_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tolvane;
using script::Value;
using script::ValueList;

namespace {

// The host functions and the timing loop share this line. Before each run the loop stores the
// input here, and after the run it holds what the script wrote back.
QString io_line;

void add_io_functions(ScriptEngine& e)
{
    // GetIOLine takes no parameters (empty signature) and returns the current line as a variant
    // value.
    e.library().add_function(QStringLiteral("GetIOLine"), QString(), HostResultKind::Variant,
                             [](ScriptEngine&, const ValueList&) { return Value(io_line); });
    // The signature declares one string parameter, and the handler reads only the first argument.
    e.library().add_function(QStringLiteral("SetIOLine"), QStringLiteral("Line: string"), HostResultKind::None,
                             [](ScriptEngine&, const ValueList& a) {
                                 io_line = a[0].string_value();
                                 return Value();
                             });
}

// The vector is taken by value, so sorting does not reorder the caller's copy. With an even count
// it returns the upper middle; 30 loads give index 15.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The script is compiled once, then run 200,000 times in 5 rounds of 40,000. Each round yields
// microseconds per line, and the median of the five is reported. A compile or run failure prints a
// message and ends the test early.
void line_script(const char* label, const QString& source, ScriptLanguage language)
{
    ScriptEngine e(0);
    add_io_functions(e);
    if (!e.load_source(source, language, QStringLiteral("bench"))) {
        std::printf("%s: does not compile: %s\n", label, qPrintable(e.load_error().text()));
        return;
    }
    const QString line = QStringLiteral("N120 G01 X12.5 Y-3.25 F200 (finish pass)\r\n");
    const int lines = 200000;
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < lines / 5; ++i) {
            // Resetting the line before each run gives every run the same input instead of the
            // previous run's output, which keeps the work per run constant.
            io_line = line;
            if (!e.run().ok()) {
                std::printf("%s: run failed\n", label);
                return;
            }
        }
        // Nanoseconds divided by 1000 give microseconds, then by the lines in the round; for
        // example, 200,000,000 ns over 40,000 lines is 5 us per line.
        rounds.push_back(double(t.nsecsElapsed()) / 1000.0 / (lines / 5));
    }
    // The last run's result is printed with its CRLF trimmed; for the scripts in main it is the
    // line with spaces removed and in upper case.
    std::printf("output line script, %s: %.2f us per line (median of 5 rounds of %d lines; target <= 20 us); result \"%s\"\n",
                label, median(rounds), lines / 5, qPrintable(io_line.trimmed()));
}

// The loop adds 14 lines per pass to the 2 header lines. For 1000 lines it stops after 71 passes
// at 996 lines, three filler lines bring it to 999, and the Join line makes 1000.
QString basic_program(int lines)
{
    QStringList out;
    out << QStringLiteral("' generated benchmark script");
    out << QStringLiteral("Dim total, text, parts");
    int n = 0;
    while (out.size() < lines - 12) {
        ++n;
        out << QStringLiteral("Function Step%1(a, b)").arg(n)
            << QStringLiteral("  Dim k")
            << QStringLiteral("  If a > b Then")
            << QStringLiteral("    Step%1 = a - b * %2").arg(n).arg(n)
            << QStringLiteral("  ElseIf a = b Then")
            << QStringLiteral("    Step%1 = Len(CStr(a)) + InStr(\"X%2\", \"%2\")").arg(n).arg(n)
            << QStringLiteral("  Else")
            << QStringLiteral("    For k = 1 To 3")
            << QStringLiteral("      Step%1 = Step%1 + Mid(\"123456\", k, 1) * %2").arg(n).arg(n)
            << QStringLiteral("    Next")
            << QStringLiteral("  End If")
            << QStringLiteral("End Function")
            << QStringLiteral("total = total + Step%1(%1, %2)").arg(n).arg(n % 7)
            << QStringLiteral("text = Replace(UCase(\"g1 x%1 y%2\"), \" \", \"\") & total").arg(n).arg(n * 2);
    }
    while (out.size() < lines - 1)
        out << QStringLiteral("parts = Split(text, \"X\"): total = total + UBound(parts)");
    out << QStringLiteral("text = Join(parts, \"-\")");
    // Every line, the last included, ends in CRLF, so counting '\n' later gives exactly the line
    // count.
    return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString pascal_program(int lines)
{
    QStringList out;
    out << QStringLiteral("{$LANGUAGE PASCAL}") << QStringLiteral("var total: Double; text: string;");
    int n = 0;
    QStringList main;
    // Both lists are counted because the main statements are appended after the functions. Each
    // pass adds 13 lines, so for 1000 lines it stops after 76 passes at 990.
    while (out.size() + main.size() < lines - 14) {
        ++n;
        out << QStringLiteral("function Step%1(a, b: Integer): Double;").arg(n)
            << QStringLiteral("var k: Integer;")
            << QStringLiteral("begin")
            << QStringLiteral("  if a > b then")
            << QStringLiteral("    Result := a - b * %1").arg(n)
            << QStringLiteral("  else if a = b then")
            << QStringLiteral("    Result := Length(IntToStr(a)) + Pos('%1', 'X%1')").arg(n)
            << QStringLiteral("  else")
            << QStringLiteral("    for k := 1 to 3 do")
            << QStringLiteral("      Result := Result + StrToInt(Copy('123456', k, 1)) * %1;").arg(n)
            << QStringLiteral("end;");
        main << QStringLiteral("  total := total + Step%1(%1, %2);").arg(n).arg(n % 7)
             << QStringLiteral("  text := UpperCase('g1 x%1') + FloatToStr(total);").arg(n);
    }
    // The calls are collected apart and placed in the main block after all function declarations.
    // Here out reaches 991 lines, and eight filler lines plus "end." give 1000.
    out << QStringLiteral("begin") << main;
    while (out.size() < lines - 1) out << QStringLiteral("  text := Trim(text) + ' ';");
    out << QStringLiteral("end.");
    return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The source is written as UTF-8 into a temporary directory that is removed when the function
// returns. The same engine then loads the file 30 times, each load reading and compiling it, and
// the compiled script is run once afterwards.
void load_time(const char* label, const QString& source, const QString& file_name)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(file_name);
    QFile f(path);
    // If the file cannot be created, the function returns without printing anything.
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(source.toUtf8());
    f.close();
    ScriptEngine e(0);
    add_io_functions(e);
    std::vector<double> ms;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        if (!e.load_file(path)) {
            std::printf("%s: does not compile: %s\n", label, qPrintable(e.load_error().text()));
            return;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // Only the script from the last load is run; its outcome is printed as "ok" or the error text.
    const ScriptRunResult r = e.run();
    std::printf("load and compile %d-line %s script: %.2f ms (median of 30 loads; best %.2f ms, worst %.2f ms; target < 50 ms); runs: %s\n",
                int(source.count(QLatin1Char('\n'))), label, median(ms), *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                r.ok() ? "ok" : qPrintable(r.error.text()));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    line_script("Basic", QStringLiteral("line = GetIOLine\r\n"
                                        "line = Replace(line, \" \", \"\")\r\n"
                                        "line = UCase(line)\r\n"
                                        "SetIOLine line\r\n"),
                ScriptLanguage::Basic);
    line_script("Pascal", QStringLiteral("var line: string;\r\n"
                                         "begin\r\n"
                                         "  line := GetIOLine;\r\n"
                                         "  line := Replace(line, ' ', '');\r\n"
                                         "  line := UpperCase(line);\r\n"
                                         "  SetIOLine(line);\r\n"
                                         "end.\r\n"),
                ScriptLanguage::Pascal);
    // Both generators are asked for 1000 lines, so the two load times compare scripts of equal
    // length.
    load_time("Basic", basic_program(1000), QStringLiteral("bench.bas"));
    load_time("Pascal", pascal_program(1000), QStringLiteral("bench.pas"));
    return 0;
}
