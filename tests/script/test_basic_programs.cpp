// Small Basic programs and what they print, and the errors of faulty ones.

#include "support_script_runner.h"

#include <QtTest>

using namespace tolvane;
using tolvane::test::run_script;

class TestBasicPrograms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programs_data();
    void programs();
    void runtime_errors_data();
    void runtime_errors();
    void compile_errors_data();
    void compile_errors();
};

void TestBasicPrograms::programs_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // control flow
    QTest::newRow("if elseif else") << R"B(
For i = 1 To 4
  If i = 1 Then
    Out "one"
  ElseIf i = 2 Then
    Out "two"
  Else
    Out "many " & i
  End If
Next
)B" << "one|two|many 3|many 4";
    QTest::newRow("one-line if") << "x = 5: If x > 3 Then Out \"big\" Else Out \"small\"\nIf x < 3 Then Out \"no\"\n"
                                 << "big";
    QTest::newRow("for step down") << "For i = 10 To 1 Step -3: Out i: Next" << "10|7|4|1";
    QTest::newRow("for double step") << "For x = 0 To 1 Step 0.25: Out x: Next" << "0|0.25|0.5|0.75|1";
    QTest::newRow("for without passes") << "For i = 5 To 1: Out i: Next: Out \"after \" & i" << "after 5";
    QTest::newRow("for variable after loop") << "For i = 1 To 3: Next i: Out i" << "4";
    QTest::newRow("while wend") << "n = 1: While n < 100: n = n * 3: Wend: Out n" << "243";
    QTest::newRow("do loop until") << "n = 0: Do: n = n + 1: Loop Until n >= 3: Out n" << "3";
    QTest::newRow("do while tests first") << "n = 5: Do While n < 3: n = n + 1: Loop: Out n" << "5";
    QTest::newRow("do until tests first") << "n = 0: Do Until n = 4: n = n + 2: Loop: Out n" << "4";
    QTest::newRow("exit for") << R"B(
For i = 1 To 10
  If i = 4 Then Exit For
  Out i
Next
)B" << "1|2|3";
    QTest::newRow("exit do leaves only the do") << R"B(
For i = 1 To 2
  n = 0
  Do
    n = n + 1
    If n = 3 Then Exit Do
  Loop
  Out i & ":" & n
Next
)B" << "1:3|2:3";
    QTest::newRow("exit for from an inner do") << R"B(
For i = 1 To 5
  Do
    If i = 2 Then Exit For
    Exit Do
  Loop
  Out i
Next
Out "end " & i
)B" << "1|end 2";
    QTest::newRow("select case") << R"B(
Function Kind(v)
  Select Case v
    Case 1, 2
      Kind = "small"
    Case 3 To 5
      Kind = "medium"
    Case "x"
      Kind = "letter"
    Case Is > 100
      Kind = "huge"
    Case Else
      Kind = "other"
  End Select
End Function
Out Kind(2) & "," & Kind(4) & "," & Kind(500) & "," & Kind("x") & "," & Kind(50)
)B" << "small,medium,huge,letter,other";

    // procedures and functions
    QTest::newRow("byref and byval") << R"B(
Sub Bump(ByRef a, ByVal b)
  a = a + 1
  b = b + 1
End Sub
x = 1: y = 1
Bump x, y
Out x & "," & y
Call Bump(x, y)
Out x & "," & y
)B" << "2,1|3,1";
    QTest::newRow("parameters are byref by default") << "Sub SetIt(v)\n v = \"set\"\nEnd Sub\nSetIt z\nOut z\n"
                                                     << "set";
    QTest::newRow("recursion") << R"B(
Function Fact(n)
  If n <= 1 Then
    Fact = 1
  Else
    Fact = n * Fact(n - 1)
  End If
End Function
Out Fact(10)
)B" << "3628800";
    QTest::newRow("exit function") << R"B(
Function FirstEven(a, b, c)
  FirstEven = -1
  If a Mod 2 = 0 Then FirstEven = a: Exit Function
  If b Mod 2 = 0 Then FirstEven = b: Exit Function
  FirstEven = c
End Function
Out FirstEven(3, 8, 5) & FirstEven(1, 3, 5)
)B" << "85";
    QTest::newRow("local shadows global") << R"B(
Dim g
g = "global"
Sub Show()
  Dim g
  g = "local"
  Out g
End Sub
Show
Out g
)B" << "local|global";
    QTest::newRow("function sees globals") << "rate = 3\nFunction Scale(v)\n  Scale = v * rate\nEnd Function\nOut Scale(7)\n"
                                           << "21";
    QTest::newRow("sub called before its definition, name case-free")
        << "DIM Total: total = 2: TOTAL = ToTaL + 1: show TOTAL\nSub Show(V): out v: End Sub\n" << "3";

    QTest::newRow("typed declarations") << R"B(
Dim n As Integer, s As String, d As Double = 1.5
Function Half(v As Double) As String
  Half = v / 2
End Function
Out n & "[" & s & "]" & d & "," & Half(3)
n = 2.5
Out n
)B" << "0[]1.5,1.5|2";
    QTest::newRow("return") << "Function Twice(v)\n  Return v * 2\n  Twice = 0\nEnd Function\nOut Twice(4)\n" << "8";

    // arrays, comments, constants
    QTest::newRow("dim and redim preserve") << R"B(
Dim a(2)
a(0) = "x": a(1) = "y": a(2) = "z"
Out UBound(a) & Join(a, "-")
ReDim Preserve a(3)
a(3) = "w"
Out Join(a, "")
ReDim a(1)
Out "[" & a(0) & "]" & UBound(a)
)B" << "2x-y-z|xyzw|[]1";
    QTest::newRow("arrays are copied on assignment") << "a = Array(1, 2): b = a: b(0) = 9: Out a(0) & b(0)" << "19";
    QTest::newRow("for each over split") << "For Each w In Split(\"G1 X10 Y20\"): Out w: Next" << "G1|X10|Y20";
    QTest::newRow("two dimensions") << "Dim m(1, 2): m(1, 2) = 5: Out m(1, 2) + UBound(m, 2)" << "7";
    QTest::newRow("comments and continuation") << "' a comment\nRem another\nx = 1 + _\n    2 ' trailing\nOut x\n" << "3";
    QTest::newRow("constants") << "Const Limit = 10, Name = \"N\"\nOut Limit * 2 & Name & vbTab & \"|\"" << "20N\t|";

    // operators and number text
    QTest::newRow("arithmetic") << R"B(Out 7 \ 2 & "," & 7 Mod 3 & "," & 2 ^ 10 & "," & -2 ^ 2 & "," & 7 / 2)B"
                                << "3,1,1024,-4,3.5";
    QTest::newRow("logic") << R"B(Out (True And False) & "," & (True Or False) & "," & (Not 0) & "," & (6 And 3) & "," & (True Xor True))B"
                           << "False,True,-1,2,False";
    QTest::newRow("comparisons") << R"B(Out ("abc" < "abd") & "," & (10 = "10") & "," & ("B" = "b") & "," & (Empty = 0) & "," & ("9" < "10"))B"
                                 << "True,True,False,True,False";
    QTest::newRow("plus and concatenation") << R"B(Out "1" + "2" & "," & "1" + 2 & "," & 1 & 2)B" << "12,3,12";
    QTest::newRow("integer overflow goes on in double") << "Out 9223372036854775807 + 1 & \",\" & 2147483647 * 4"
                                                         << "9.22337203685478E+18,8589934588";
    QTest::newRow("number text") << R"B(Out 0.1 + 0.2 & "," & 1 / 3 & "," & 1E20 & "," & 100 * 1.1 & "," & &HFF)B"
                                 << "0.3,0.333333333333333,1E+20,110,255";

    // string functions
    QTest::newRow("len left right mid") << R"B(Out Len("hello") & "," & Left("hello", 2) & "," & Right("hello", 3) & "," & Mid("hello", 2, 3) & "," & Mid("hello", 4) & "," & Left("ab", 5))B"
                                        << "5,he,llo,ell,lo,ab";
    QTest::newRow("instr") << R"B(Out InStr("G01 X10", "X") & "," & InStr(5, "abcabc", "b") & "," & InStr("abc", "z") & "," & InStr(1, "ABC", "b", 1) & "," & InStrRev("a.b.c", "."))B"
                           << "5,5,0,2,4";
    QTest::newRow("case and trim") << R"B(Out UCase("g1x") & LCase("AB") & "[" & Trim("  a b  ") & "][" & LTrim("  a") & "][" & RTrim("a  ") & "]")B"
                                   << "G1Xab[a b][a][a]";
    QTest::newRow("replace") << R"B(Out Replace("X1 X2 X3", "X", "Y") & "," & Replace("aAa", "a", "b", 1, -1, 1) & "," & Replace("abcabc", "b", "", 1, 1))B"
                             << "Y1 Y2 Y3,bbb,acabc";
    QTest::newRow("split and join") << R"B(p = Split("a,b,,c", ","): Out UBound(p) & ":" & Join(p, "+") & ":" & UBound(Split("")))B"
                                    << "3:a+b++c:-1";
    QTest::newRow("space string strreverse") << R"B(Out "[" & Space(3) & "]" & String(3, "*") & String(2, 65) & StrReverse("abc"))B"
                                             << "[   ]***AAcba";
    QTest::newRow("asc chr") << R"B(Out Asc("A") & Chr(66) & Asc("abc"))B" << "65B97";

    // conversions and math
    QTest::newRow("cint clng cdbl") << R"B(Out CInt(2.5) & "," & CInt(3.5) & "," & CInt("12") & "," & CLng(-7.5) & "," & CDbl("1.25") * 2)B"
                                    << "2,4,12,-8,2.5";
    QTest::newRow("cbool cstr") << R"B(Out CBool(0) & "," & CBool("True") & "," & CBool(-3) & "," & CStr(1.5) & "," & CStr(True))B"
                                << "False,True,True,1.5,True";
    QTest::newRow("val") << R"B(Out Val("12.5mm") & "," & Val("  1 2 3") & "," & Val("abc") & "," & Val("&HFF") & "," & Val("-3e2x"))B"
                         << "12.5,123,0,255,-300";
    QTest::newRow("isnumeric isempty") << R"B(Out IsNumeric("12.5") & IsNumeric("1a") & IsNumeric(7) & IsEmpty(q) & IsEmpty(""))B"
                                       << "TrueFalseTrueTrueFalse";
    QTest::newRow("math") << R"B(Out Abs(-3) & "," & Int(-2.5) & "," & Fix(-2.5) & "," & Round(2.5) & "," & Round(3.14159, 2) & "," & Sqr(16) & "," & Round(Sin(0) + Cos(0) + Tan(0), 3) & "," & Round(Atn(1) * 4, 5) & "," & Round(Exp(1), 4) & "," & Round(Log(100) / Log(10), 6))B"
                          << "3,-3,-2,2,3.14,4,1,3.14159,2.7183,2";

    // dates and times
    QTest::newRow("date parts") << "d = DateSerial(2024, 2, 29): Out Year(d) & \"-\" & Month(d) & \"-\" & Day(d) & \" \" & Weekday(d)"
                                << "2024-2-29 5";
    QTest::newRow("time parts") << "t = TimeSerial(13, 5, 9): Out Hour(t) & \":\" & Minute(t) & \":\" & Second(t)" << "13:5:9";
    QTest::newRow("date text") << R"B(Out Year(CDate("2023-07-14")) & Month("2023-07-14 10:20:30") & Hour("2023-07-14 10:20:30"))B"
                               << "2023710";
    QTest::newRow("date shown and read back") << "s = CStr(DateSerial(2021, 12, 31)): Out Day(s) & \" \" & Year(s)" << "31 2021";
    QTest::newRow("now date time timer") << "Out (Year(Now) >= 2024) And (Timer >= 0) And (Date <= Now) And (Time < 1)"
                                         << "True";
}

void TestBasicPrograms::programs()
{
    QFETCH(QString, source);
    QFETCH(QString, output);
    const test::ScriptOutcome r = run_script(source, ScriptLanguage::Basic);
    QVERIFY2(r.loaded, qPrintable(r.error.text()));
    QVERIFY2(r.status == ScriptRunStatus::Finished, qPrintable(r.error.text()));
    QCOMPARE(r.output, output);
}

void TestBasicPrograms::runtime_errors_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");   // line:column: message
    QTest::addColumn<QString>("output");  // what ran before the error

    QTest::newRow("division by zero") << "x = 1\ny = 0\nOut x / y\nOut \"not reached\"\n"
                                      << "3:7: Division by zero" << "";
    QTest::newRow("type mismatch") << "Out \"a\"\nOut \"abc\" * 2" << "2:11: Type mismatch: 'abc'" << "a";
    QTest::newRow("subscript out of range") << "Dim a(2)\na(3) = 1" << "2:1: Subscript out of range" << "";
    QTest::newRow("error inside a sub names its line") << "Sub Fail()\n  Out Mid(\"abc\", 0)\nEnd Sub\nFail\n"
                                                       << "2:7: Invalid procedure call or argument" << "";
    QTest::newRow("cint overflow") << "Out CInt(40000)" << "1:5: Overflow" << "";
    QTest::newRow("endless recursion") << "Function F(n)\n  F = F(n + 1)\nEnd Function\nOut F(1)\n"
                                       << "2:7: Out of stack space (calls nested too deeply)" << "";
    QTest::newRow("not an array") << "x = 5\nOut x(1)" << "2:5: Type mismatch: 'x' is not an array" << "";
}

void TestBasicPrograms::runtime_errors()
{
    QFETCH(QString, source);
    QFETCH(QString, error);
    QFETCH(QString, output);
    const test::ScriptOutcome r = run_script(source, ScriptLanguage::Basic);
    QVERIFY2(r.loaded, qPrintable(r.error.text()));
    QCOMPARE(r.status, ScriptRunStatus::Failed);
    QCOMPARE(test::error_place(r.error), error);
    QCOMPARE(r.error.file, QStringLiteral("test"));
    QCOMPARE(r.output, output);
}

void TestBasicPrograms::compile_errors_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");

    QTest::newRow("missing then") << "x = 2\nIf x > 1\n  Out 1\nEnd If\n" << "2:9: Expected 'Then'";
    QTest::newRow("unterminated string") << "Out \"abc" << "1:5: Unterminated string";
    QTest::newRow("missing next") << "For i = 1 To 3\n  Out i\n" << "3:1: Expected 'Next'";
    QTest::newRow("unknown function") << "Out Foo(1)" << "1:5: Unknown function or array 'Foo'";
    QTest::newRow("wrong argument count") << "Out Left(\"abc\")"
                                          << "1:5: Wrong number of arguments for 'Left': 1 given, 2 expected";
    QTest::newRow("exit for outside a loop") << "Exit For" << "1:1: 'Exit For' outside a For loop";
    QTest::newRow("option explicit") << "Option Explicit\nDim a\na = 1\nb = 2\n" << "4:1: Variable is undefined: 'b'";
    QTest::newRow("sub used as a value") << "Sub S()\nEnd Sub\nx = S" << "3:5: 'S' is a procedure and returns no value";
    QTest::newRow("name defined twice") << "Dim a\nDim A" << "2:5: Name redefined: 'A'";
    QTest::newRow("end if without if") << "End If" << "1:1: Unexpected 'End'";
    QTest::newRow("unknown type") << "Dim x As Foo" << "1:10: Unknown type 'Foo'";
    QTest::newRow("missing end function") << "Function F()\n  F = 1\n" << "3:1: Expected 'End Function'";
    QTest::newRow("stray character") << "x = 1 # 2" << "1:7: Invalid character '#'";
    QTest::newRow("deep parentheses") << QStringLiteral("x = %1 1 %2").arg(QString(5000, QLatin1Char('(')), QString(5000, QLatin1Char(')')))
                                      << QStringLiteral("1:%1: Program too deeply nested").arg(4 + 101);  // two levels per parenthesis
    QString chain = QStringLiteral("x = 1");
    for (int i = 0; i < 3000; ++i) chain += QStringLiteral(" + 1");
    QTest::newRow("very long expression") << chain << "1:4003: Expression too complex";  // at the 1000th operator
    QString nested;
    for (int i = 0; i < 300; ++i) nested += QStringLiteral("If 1 Then\n");
    QTest::newRow("deep blocks") << nested << "201:4: Program too deeply nested";
}

void TestBasicPrograms::compile_errors()
{
    QFETCH(QString, source);
    QFETCH(QString, error);
    const test::ScriptOutcome r = run_script(source, ScriptLanguage::Basic);
    QVERIFY(!r.loaded);
    QCOMPARE(test::error_place(r.error), error);
}

QTEST_GUILESS_MAIN(TestBasicPrograms)
#include "test_basic_programs.moc"
