// Small Basic programs and what they print, and the errors of faulty ones.

#include "support_script_runner.h"

#include "core/app_state.h"
#include "core/profile_file.h"

#include <QtTest>

using namespace tolvane;
using tolvane::test::run_script;

// Every data table of source and output runs through the same programs() body.
class TestBasicPrograms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programs_data();
    void programs();
    void error_handling_data();
    // These slots just call programs(). That works because each matching _data slot gives the same
    // two columns, source and output, which programs() fetches.
    void error_handling() { programs(); }
    void null_values_data();
    void null_values() { programs(); }
    void argument_passing_data();
    void argument_passing() { programs(); }
    void more_functions_data();
    void more_functions() { programs(); }
    void memory_total_data();
    void memory_total();
    void memory_limit_setting_data();
    void memory_limit_setting();
    void library_function_of_the_same_name();
    void runtime_errors_data();
    void runtime_errors();
    void compile_errors_data();
    void compile_errors();
};

// The output column is the Out lines joined with '|', so each '|' marks one Out call.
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
    // The single-line If holds its Else on the same line. The second If is false and prints
    // nothing, so only "big" appears.
    QTest::newRow("one-line if") << "x = 5: If x > 3 Then Out \"big\" Else Out \"small\"\nIf x < 3 Then Out \"no\"\n"
                                 << "big";
    QTest::newRow("for step down") << "For i = 10 To 1 Step -3: Out i: Next" << "10|7|4|1";
    // A step of 0.25 is exact in binary, so the loop reaches 1 itself and prints it.
    QTest::newRow("for double step") << "For x = 0 To 1 Step 0.25: Out x: Next" << "0|0.25|0.5|0.75|1";
    // A loop whose start is already past its end makes no pass, and i keeps its start value 5.
    QTest::newRow("for without passes") << "For i = 5 To 1: Out i: Next: Out \"after \" & i" << "after 5";
    // After the loop, i holds the last value plus the step: 3 + 1 = 4.
    QTest::newRow("for variable after loop") << "For i = 1 To 3: Next i: Out i" << "4";
    // n goes 1, 3, 9, 27, 81, 243, and the test n < 100 stops the loop at 243.
    QTest::newRow("while wend") << "n = 1: While n < 100: n = n * 3: Wend: Out n" << "243";
    QTest::newRow("do loop until") << "n = 0: Do: n = n + 1: Loop Until n >= 3: Out n" << "3";
    // Do While tests before the first pass, so with n = 5 the body never runs.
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
    // Exit For inside a Do leaves both loops, so i keeps the value 2 that "end" then prints.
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
    // Cases are tried in order, and the first match wins. 2 matches "1, 2", 4 matches "3 To 5",
    // 500 matches "Is > 100" and "x" matches the text case. 50 matches none and falls to Else.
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
    // A parameter without ByVal is by reference, so z receives "set".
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
    // FirstEven(3, 8, 5) stops at b and gives 8, while FirstEven(1, 3, 5) reaches the end and
    // gives 5. Joined with &, that is "85".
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
    // Names ignore case, so Total, total, TOTAL and ToTaL are one variable. A Sub may be called
    // above its definition.
    QTest::newRow("sub called before its definition, name case-free")
        << "DIM Total: total = 2: TOTAL = ToTaL + 1: show TOTAL\nSub Show(V): out v: End Sub\n" << "3";

    // Undeclared defaults are 0 for Integer and "" for String. Half's Double result 1.5 becomes
    // the String "1.5". Storing 2.5 in the Integer n gives 2, the same half-to-even rounding CInt
    // uses.
    QTest::newRow("typed declarations") << R"B(
Dim n As Integer, s As String, d As Double = 1.5
Function Half(v As Double) As String
  Half = v / 2
End Function
Out n & "[" & s & "]" & d & "," & Half(3)
n = 2.5
Out n
)B" << "0[]1.5,1.5|2";
    // Return leaves the function at once, so the later Twice = 0 never runs.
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
    // b = a makes a copy, so writing b(0) = 9 leaves a(0) at 1. Joined, that is "19".
    QTest::newRow("arrays are copied on assignment") << "a = Array(1, 2): b = a: b(0) = 9: Out a(0) & b(0)" << "19";
    QTest::newRow("for each over split") << "For Each w In Split(\"G1 X10 Y20\"): Out w: Next" << "G1|X10|Y20";
    // m(1, 2) is 5 and UBound(m, 2) is 2, giving 7.
    QTest::newRow("two dimensions") << "Dim m(1, 2): m(1, 2) = 5: Out m(1, 2) + UBound(m, 2)" << "7";
    QTest::newRow("comments and continuation") << "' a comment\nRem another\nx = 1 + _\n    2 ' trailing\nOut x\n" << "3";
    // The constant list may mix numbers and strings, and vbTab comes out as a real tab.
    QTest::newRow("constants") << "Const Limit = 10, Name = \"N\"\nOut Limit * 2 & Name & vbTab & \"|\"" << "20N\t|";

    // operators and number text
    QTest::newRow("arithmetic") << R"B(Out 7 \ 2 & "," & 7 Mod 3 & "," & 2 ^ 10 & "," & -2 ^ 2 & "," & 7 / 2)B"
                                << "3,1,1024,-4,3.5";
    // Not 0 is -1 (True), and And on the numbers 6 and 3 works bit by bit, giving 2.
    QTest::newRow("logic") << R"B(Out (True And False) & "," & (True Or False) & "," & (Not 0) & "," & (6 And 3) & "," & (True Xor True))B"
                           << "False,True,-1,2,False";
    // Comparing two strings is done on their text, so "9" < "10" is False. A number compared with
    // numeric text compares as numbers, so 10 = "10" is True. The default comparison is
    // case-sensitive.
    QTest::newRow("comparisons") << R"B(Out ("abc" < "abd") & "," & (10 = "10") & "," & ("B" = "b") & "," & (Empty = 0) & "," & ("9" < "10"))B"
                                 << "True,True,False,True,False";
    // + binds tighter than &. "1" + "2" joins to "12", "1" + 2 adds to 3, and 1 & 2 joins to "12".
    QTest::newRow("plus and concatenation") << R"B(Out "1" + "2" & "," & "1" + 2 & "," & 1 & 2)B" << "12,3,12";
    // Going past the 64-bit maximum switches to Double, shown with 15 significant digits.
    // 2147483647 * 4 fits in 64 bits and stays exact.
    QTest::newRow("integer overflow goes on in double") << "Out 9223372036854775807 + 1 & \",\" & 2147483647 * 4"
                                                         << "9.22337203685478E+18,8589934588";
    // Numbers print with 15 significant digits, so 0.1 + 0.2 shows as 0.3 and 100 * 1.1 as 110.
    // &HFF reads as hexadecimal 255.
    QTest::newRow("number text") << R"B(Out 0.1 + 0.2 & "," & 1 / 3 & "," & 1E20 & "," & 100 * 1.1 & "," & &HFF)B"
                                 << "0.3,0.333333333333333,1E+20,110,255";

    // string functions
    QTest::newRow("len left right mid") << R"B(Out Len("hello") & "," & Left("hello", 2) & "," & Right("hello", 3) & "," & Mid("hello", 2, 3) & "," & Mid("hello", 4) & "," & Left("ab", 5))B"
                                        << "5,he,llo,ell,lo,ab";
    // InStr(5, "abcabc", "b") starts its search at 5 and finds the b there. A last argument of 1
    // matches without regard to case, finding "B" at 2. InStrRev finds the last "." at 4.
    QTest::newRow("instr") << R"B(Out InStr("G01 X10", "X") & "," & InStr(5, "abcabc", "b") & "," & InStr("abc", "z") & "," & InStr(1, "ABC", "b", 1) & "," & InStrRev("a.b.c", "."))B"
                           << "5,5,0,2,4";
    QTest::newRow("case and trim") << R"B(Out UCase("g1x") & LCase("AB") & "[" & Trim("  a b  ") & "][" & LTrim("  a") & "][" & RTrim("a  ") & "]")B"
                                   << "G1Xab[a b][a][a]";
    // A final argument of 1 makes Replace ignore case, so all three a's change. A count of 1
    // changes only the first b.
    QTest::newRow("replace") << R"B(Out Replace("X1 X2 X3", "X", "Y") & "," & Replace("aAa", "a", "b", 1, -1, 1) & "," & Replace("abcabc", "b", "", 1, 1))B"
                             << "Y1 Y2 Y3,bbb,acabc";
    // Empty parts stay, so "a,b,,c" has four parts and UBound 3. Split("") gives an empty array
    // with UBound -1.
    QTest::newRow("split and join") << R"B(p = Split("a,b,,c", ","): Out UBound(p) & ":" & Join(p, "+") & ":" & UBound(Split("")))B"
                                    << "3:a+b++c:-1";
    // String with a number as its second argument uses that character code, and 65 gives "A".
    QTest::newRow("space string strreverse") << R"B(Out "[" & Space(3) & "]" & String(3, "*") & String(2, 65) & StrReverse("abc"))B"
                                             << "[   ]***AAcba";
    QTest::newRow("asc chr") << R"B(Out Asc("A") & Chr(66) & Asc("abc"))B" << "65B97";

    // conversions and math
    QTest::newRow("cint clng cdbl") << R"B(Out CInt(2.5) & "," & CInt(3.5) & "," & CInt("12") & "," & CLng(-7.5) & "," & CDbl("1.25") * 2)B"
                                    << "2,4,12,-8,2.5";
    // CBool makes any non-zero number True, and CStr(True) gives "True".
    QTest::newRow("cbool cstr") << R"B(Out CBool(0) & "," & CBool("True") & "," & CBool(-3) & "," & CStr(1.5) & "," & CStr(True))B"
                                << "False,True,True,1.5,True";
    // Val skips blanks and stops at the first character it cannot read. "  1 2 3" gives 123,
    // "-3e2x" gives -300, and text with no number gives 0.
    QTest::newRow("val") << R"B(Out Val("12.5mm") & "," & Val("  1 2 3") & "," & Val("abc") & "," & Val("&HFF") & "," & Val("-3e2x"))B"
                         << "12.5,123,0,255,-300";
    QTest::newRow("isnumeric isempty") << R"B(Out IsNumeric("12.5") & IsNumeric("1a") & IsNumeric(7) & IsEmpty(q) & IsEmpty(""))B"
                                       << "TrueFalseTrueTrueFalse";
    // Int rounds down (-2.5 to -3) and Fix cuts toward zero (-2.5 to -2). Round and CInt round a
    // half to even, so 2.5 becomes 2 and 3.5 becomes 4.
    QTest::newRow("math") << R"B(Out Abs(-3) & "," & Int(-2.5) & "," & Fix(-2.5) & "," & Round(2.5) & "," & Round(3.14159, 2) & "," & Sqr(16) & "," & Round(Sin(0) + Cos(0) + Tan(0), 3) & "," & Round(Atn(1) * 4, 5) & "," & Round(Exp(1), 4) & "," & Round(Log(100) / Log(10), 6))B"
                          << "3,-3,-2,2,3.14,4,1,3.14159,2.7183,2";

    // dates and times
    QTest::newRow("date parts") << "d = DateSerial(2024, 2, 29): Out Year(d) & \"-\" & Month(d) & \"-\" & Day(d) & \" \" & Weekday(d)"
                                << "2024-2-29 5";
    QTest::newRow("time parts") << "t = TimeSerial(13, 5, 9): Out Hour(t) & \":\" & Minute(t) & \":\" & Second(t)" << "13:5:9";
    QTest::newRow("date text") << R"B(Out Year(CDate("2023-07-14")) & Month("2023-07-14 10:20:30") & Hour("2023-07-14 10:20:30"))B"
                               << "2023710";
    // A date converted to text can be read back by Day and Year.
    QTest::newRow("date shown and read back") << "s = CStr(DateSerial(2021, 12, 31)): Out Day(s) & \" \" & Year(s)" << "31 2021";
    // This row depends on the clock, so it checks only relations and never exact values.
    QTest::newRow("now date time timer") << "Out (Year(Now) >= 2024) And (Timer >= 0) And (Date <= Now) And (Time < 1)"
                                         << "True";
}

// Each entry in the table becomes a program. Dim a(2) makes a(5) out of range, and Resume Next
// skips the failing assignment, so x stays Empty. For example, "1 / 0" expects "11 True True".
void TestBasicPrograms::error_handling_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // Err.Number of the runtime's errors, as VBScript numbers them.
    const struct { const char* name; const char* expr; int number; } errors[] = {
        {"division by zero", "1 / 0", 11}, {"integer division by zero", "5 \\ 0", 11},
        {"mod by zero", "5 Mod 0", 11}, {"type mismatch", "\"abc\" * 2", 13},
        {"overflow", "CInt(40000)", 6}, {"subscript out of range", "a(5)", 9},
        {"invalid call", "Mid(\"abc\", 0)", 5}, {"invalid use of null", "CStr(Null)", 94},
        {"bad date", "CDate(\"soon\")", 13},
    };
    // The expression is placed into the program text, and the number into the expected output.
    for (const auto& e : errors)
        QTest::newRow(e.name) << QStringLiteral("Dim a(2)\nOn Error Resume Next\nx = %1\nOut Err.Number & \" \" & (Err.Description <> \"\") & \" \" & IsEmpty(x)\n")
                                     .arg(QLatin1String(e.expr))
                              << QStringLiteral("%1 True True").arg(e.number);

    QTest::newRow("resume next goes on with the next statement") << R"B(
On Error Resume Next
Out "a"
x = 1 / 0
Out "b " & Err.Number
Err.Clear
Out "c " & Err.Number & "[" & Err.Description & "]"
)B" << "a|b 11|c 0[]";
    // An error skips only its own statement. At i = 2, y keeps -6 from the pass before, and Out
    // still runs.
    QTest::newRow("an error inside a block skips one statement only") << R"B(
On Error Resume Next
For i = 1 To 3
  y = 6 / (i - 2)
  Out i & ":" & y
Next
)B" << "1:-6|2:-6|3:6";
    // GoTo 0 clears Err as well, so n keeps 11 while Err.Number reads 0.
    QTest::newRow("goto 0 ends it and clears err") << R"B(
On Error Resume Next
x = 1 / 0
n = Err.Number
On Error GoTo 0
Out n & " " & Err.Number
)B" << "11 0";
    // Err by itself stands for its number, and a non-zero number counts as true in If.
    QTest::newRow("err alone is its number") << "On Error Resume Next\nx = CLng(\"q\")\nIf Err Then Out \"failed \" & Err\n"
                                             << "failed 13";
    // A lower-case err that is assigned becomes an ordinary variable.
    QTest::newRow("a variable named err stays a variable") << "err = 5\nOut err + 1" << "6";
    // A raise that gives only a number, such as 9, picks up the runtime's own text for that
    // number.
    QTest::newRow("raise with number, source and description") << R"B(
On Error Resume Next
Err.Raise 1001, "Probe", "Probe not ready"
Out Err.Number & "|" & Err.Source & "|" & Err.Description
Err.Raise(9)
Out Err.Number & "|" & Err.Description
)B" << "1001|Probe|Probe not ready|9|Subscript out of range";
    // Inner has no handler of its own, so it stops at the error. Control goes back to the caller's
    // Resume Next, which carries on after the call.
    QTest::newRow("an error in a routine without a handler returns to the caller's") << R"B(
Sub Inner()
  Out "inner"
  x = 1 / 0
  Out "inner not reached"
End Sub
On Error Resume Next
Inner
Out "after " & Err.Number
)B" << "inner|after 11";
    // Safe(0) meets its error inside its own handler, so the caller sees a clean result of -1.
    QTest::newRow("a routine's own handler does not reach its caller") << R"B(
Function Safe(v)
  On Error Resume Next
  Safe = 10 / v
  If Err.Number <> 0 Then Safe = -1
End Function
Out Safe(2) & " " & Safe(0)
)B" << "5 -1";
    // Check 3 raises nothing and Err stays 0. Check -2 raises 5000 with a text built from the
    // argument.
    QTest::newRow("a raised error in a routine reaches the caller") << R"B(
Sub Check(v)
  If v < 0 Then Err.Raise 5000, "Check", "negative: " & v
End Sub
On Error Resume Next
Check 3
Out Err.Number
Check -2
Out Err.Number & " " & Err.Description
)B" << "0|5000 negative: -2";
}

void TestBasicPrograms::null_values_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // A variable that was never assigned is Empty, not Null.
    QTest::newRow("null is not empty") << "x = Null\nOut IsNull(x) & IsEmpty(x) & IsNull(Empty) & IsNull(y)"
                                       << "TrueFalseFalseFalse";
    // VarType gives 1 for Null and 0 for Empty, and the row joins them with the type names.
    QTest::newRow("type of null") << "Out TypeName(Null) & VarType(Null) & TypeName(Empty) & VarType(Empty)" << "Null1Empty0";
    QTest::newRow("null through arithmetic") << "Out IsNull(Null + 1) & IsNull(2 * Null) & IsNull(-Null) & IsNull(Null \\ 2) & IsNull(Null + \"a\")"
                                             << "TrueTrueTrueTrueTrue";
    // In &, Null acts as "" next to other text, yet Null & Null stays Null.
    QTest::newRow("null in concatenation") << "Out Null & \"x\" & Null & 1: Out IsNull(Null & Null)" << "x1|True";
    // Null And False is False and True Or Null is True, because the known side decides the result.
    // Every other mix stays Null.
    QTest::newRow("null in comparisons and logic")
        << "Out IsNull(Null = Null) & IsNull(Null < 1) & (Null And False) & (True Or Null) & IsNull(Null And True) & IsNull(Not Null)"
        << "TrueTrueFalseTrueTrueTrue";
    // A Null condition counts as false everywhere: If takes Else, Do While makes no pass, and
    // Select falls to Case Else.
    QTest::newRow("a null condition counts as false") << R"B(
If Null Then Out "then" Else Out "else"
n = 0
Do While Null
  n = n + 1
Loop
Select Case Null
  Case 1: Out "one"
  Case Else: Out "none"
End Select
Out n
)B" << "else|none|0";
    QTest::newRow("len and format of null") << "Out IsNull(Len(Null)) & IsNull(FormatNumber(Null)) & IsNumeric(Null)"
                                            << "TrueTrueFalse";
    // Converting Null to a number raises error 94.
    QTest::newRow("null where a value is needed") << "On Error Resume Next\nx = CLng(Null)\nOut Err.Number & \" \" & Err.Description"
                                                  << "94 Invalid use of Null";
}

void TestBasicPrograms::argument_passing_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // A shared opening: Bump takes v by reference by default, Twice takes it ByRef explicitly, and
    // x starts at 1.
    const QString bump = QStringLiteral("Sub Bump(v)\n  v = v + 1\nEnd Sub\nFunction Twice(ByRef v)\n  v = v * 2\n  Twice = v\nEnd Function\nx = 1\n");
    QTest::newRow("by reference") << bump + "Bump x\nCall Bump(x)\nOut x" << "3";
    // Extra parentheses turn the argument into an expression, which passes a copy, so x stays 1.
    QTest::newRow("call with the argument in its own parentheses") << bump + "Call Bump((x))\nOut x" << "1";
    // Without Call, both Bump (x) and Bump(x) treat (x) as a parenthesised expression, so x stays
    // 1.
    QTest::newRow("sub called with one parenthesised argument") << bump + "Bump (x)\nBump(x)\nOut x" << "1";
    // y = Twice(x) doubles x to 2, and y is 2, giving "22". The statement Twice (x) gets a copy,
    // so x stays 2. Twice((x)) also gets a copy: z is 4 while x stays 2, giving "24".
    QTest::newRow("function value by reference, statement by value")
        << bump + "y = Twice(x)\nOut x & y\nTwice (x)\nOut x\nz = Twice((x))\nOut x & z" << "22|2|24";
    QTest::newRow("by value parameter") << "Sub Keep(ByVal v)\n  v = 0\nEnd Sub\nx = 5\nKeep x\nOut x" << "5";
    // Elements passed to Swap are changed in place, so the bubble sort works. In the last call
    // (v(3)) is a copy, so v(0) takes 9 and v(3) stays 9.
    QTest::newRow("array elements by reference") << R"B(
Sub Swap(a, b)
  Dim t
  t = a: a = b: b = t
End Sub
Dim v(3)
v(0) = 4: v(1) = 2: v(2) = 9: v(3) = 1
For i = 0 To 2
  For j = 0 To 2 - i
    If v(j) > v(j + 1) Then Swap v(j), v(j + 1)
  Next
Next
Out Join(v, ",")
Swap v(0), (v(3))
Out Join(v, ",")
)B" << "1,2,4,9|9,2,4,9";
    // The index expression runs once, so k is 1 and only a(1) is set. Joined with ".", that gives
    // "1.set..".
    QTest::newRow("element index evaluated once") << R"B(
Function NextIndex()
  k = k + 1
  NextIndex = k
End Function
Sub SetIt(v)
  v = "set"
End Sub
Dim a(3)
k = 0
SetIt a(NextIndex())
Out k & Join(a, ".")
)B" << "1.set..";
    // Public and Private constants at the top level are seen inside a function.
    QTest::newRow("public and private constants") << R"B(
Public Const Feed = 200
Private Const Tool = "T1", Spindle = 1200
Function Describe()
  Describe = Tool & " F" & Feed & " S" & Spindle
End Function
Out Describe()
)B" << "T1 F200 S1200";
}

void TestBasicPrograms::more_functions_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // -32768 still fits an Integer, but 40000 does not and becomes a Long. VarType gives 2, 3 and
    // 5, printed together as "235".
    QTest::newRow("typename and vartype of numbers")
        << "Out TypeName(5) & \" \" & TypeName(-32768) & \" \" & TypeName(40000) & \" \" & TypeName(2.5) & \" \" & TypeName(\"s\") & \" \" & VarType(5) & VarType(40000) & VarType(2.5)"
        << "Integer Integer Long Double String 235";
    // Erase clears the elements but keeps the bounds, so UBound stays 2. The copy in b keeps "1z".
    QTest::newRow("erase") << R"B(
Dim a(2)
a(0) = 1: a(2) = "z"
b = a
Erase a
Out UBound(a) & "[" & Join(a, "") & "]" & Join(b, "")
)B" << "2[]1z";
    // Filter matches parts of the text and is case-sensitive by default. vbTextCompare also finds
    // "g1 Y2". False keeps the parts that do not match. No match gives UBound -1.
    QTest::newRow("filter") << R"B(
p = Split("G1 X1,G0 X2,M3,g1 Y2", ",")
Out Join(Filter(p, "G1"), ";")
Out Join(Filter(p, "G1", True, vbTextCompare), ";")
Out Join(Filter(p, "G", False), ";") & UBound(Filter(p, "Q"))
)B" << "G1 X1|G1 X1;g1 Y2|M3;g1 Y2-1";
    // The extra arguments are the digits, the leading zero, parentheses for negatives and
    // grouping. A leading-zero value of 0 gives ".250", -1 for parentheses gives "(12.5)", and
    // grouping off drops the commas. -0.5 with no digits becomes -1, and -0.001 with two digits
    // shows "0.00" with no sign.
    QTest::newRow("formatnumber") << R"B(
Out FormatNumber(1234.5678) & " " & FormatNumber(1234.5678, 1) & " " & FormatNumber(2.345, 2) & " " & FormatNumber(-0.5, 0)
Out FormatNumber(0.25, 3, 0) & " " & FormatNumber(-12.5, 1, -1, -1) & " " & FormatNumber(1234567, 0, -1, 0, 0) & " " & FormatNumber(-0.001, 2)
)B" << "1,234.57 1,234.6 2.35 -1|.250 (12.5) 1234567 0.00";
    // Only the digits "1,234.50" are checked inside FormatCurrency's text.
    QTest::newRow("formatpercent and formatcurrency")
        << "Out FormatPercent(0.256) & \" \" & FormatPercent(0.256, 0) & \" \" & FormatPercent(-1.5, 1)\nOut InStr(FormatCurrency(1234.5), \"1,234.50\") > 0"
        << "25.60% 26% -150.0%|True";
    // Adding a month to 31 January 2024 gives 29 February, the last day of that month. "ww" adds 7
    // days and "q" adds 3 months. 90 minutes gives 1:30, one hour back lands at 23 the day before,
    // and 75 seconds leaves second 15.
    QTest::newRow("dateadd") << R"B(
d = DateSerial(2024, 1, 31)
Out Month(DateAdd("m", 1, d)) & "/" & Day(DateAdd("m", 1, d))
Out Year(DateAdd("yyyy", -1, d)) & " " & Day(DateAdd("d", 3, d)) & " " & Month(DateAdd("q", 1, d)) & " " & Day(DateAdd("ww", 1, d))
t = DateAdd("n", 90, d)
Out Hour(t) & ":" & Minute(t) & " " & Hour(DateAdd("h", -1, d)) & " " & Second(DateAdd("s", 75, d))
)B" << "2/29|2023 3 4 7|1:30 23 15";
    // DateDiff counts the boundaries crossed, not the full spans. Two days across New Year give 1
    // for the year, the month and the quarter. Swapping the dates gives -2. "w" over 14 days gives
    // 2. 10:59 to 11:00 gives 1 hour, and one whole day gives 86400 seconds.
    QTest::newRow("datediff") << R"B(
a = DateSerial(2023, 12, 31): b = DateSerial(2024, 1, 2)
Out DateDiff("d", a, b) & " " & DateDiff("yyyy", a, b) & " " & DateDiff("m", a, b) & " " & DateDiff("q", a, b) & " " & DateDiff("d", b, a)
Out DateDiff("w", DateSerial(2024, 1, 1), DateSerial(2024, 1, 15)) & " " & DateDiff("ww", DateSerial(2024, 1, 6), DateSerial(2024, 1, 7))
Out DateDiff("h", a + TimeSerial(10, 59, 0), a + TimeSerial(11, 0, 0)) & " " & DateDiff("n", a, a + TimeSerial(1, 30, 0)) & " " & DateDiff("s", a, a + 1)
)B" << "2 1 1 1 -2|2 1|1 90 86400";
    // A second argument of True gives the short month name.
    QTest::newRow("monthname") << "Out MonthName(1) & \" \" & MonthName(12, True)" << "January Dec";
    // 29 February 2023 is not a real date. A plain number such as 12 does not count as a date.
    QTest::newRow("isdate") << "Out IsDate(\"2024-02-29\") & IsDate(\"2023-02-29\") & IsDate(\"hello\") & IsDate(Now) & IsDate(12)"
                            << "TrueFalseFalseTrueFalse";
}

// The script must load and then end with status Finished. If either check fails, the error text is
// printed.
void TestBasicPrograms::programs()
{
    QFETCH(QString, source);
    QFETCH(QString, output);
    const test::ScriptOutcome r = run_script(source, ScriptLanguage::Basic);
    QVERIFY2(r.loaded, qPrintable(r.error.text()));
    QVERIFY2(r.status == ScriptRunStatus::Finished, qPrintable(r.error.text()));
    QCOMPARE(r.output, output);
}

void TestBasicPrograms::memory_total_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");   // line:column: message, or empty when the run finishes
    QTest::addColumn<QString>("output");

    // Each case runs with a total of 64 MB.
    QTest::newRow("one large array") << "Out 1\nReDim a(16000000)\nOut 2" << "2:7: Out of script memory" << "1";
    // Each ReDim gives back the array before it, so only one array of 200,001 elements is counted
    // at any time.
    QTest::newRow("arrays given back are not counted") << R"B(
For i = 1 To 40
  ReDim part(200000)
  part(0) = i
Next
Out part(0)
)B" << "" << "40";
    QTest::newRow("many arrays held together") << R"B(
Dim all(40)
For i = 0 To 40
  ReDim part(100000)
  all(i) = part
Next
Out "not reached"
)B" << "4:9: Out of script memory" << "";
    // Each s & i is a new string of about a million characters. The total runs out at the & in
    // column 15.
    QTest::newRow("many long strings held together") << R"B(
s = String(1000000, "x")
Dim keep(40)
For i = 0 To 40
  keep(i) = s & i
Next
)B" << "5:15: Out of script memory" << "";
    // The same string stored in 101 elements is counted once, so the run finishes.
    QTest::newRow("one string shared by many elements") << R"B(
s = String(1000000, "x")
Dim keep(100)
For i = 0 To 100
  keep(i) = s
Next
Out Len(keep(100))
)B" << "" << "1000000";
    // The error points at c(0) in column 8, not at c = a. So the copy starts to count when an
    // element of it is written.
    QTest::newRow("copies of an array count") << R"B(
ReDim a(400000)
b = a: b(0) = 1
c = a: c(0) = 1
)B" << "4:8: Out of script memory" << "";
    // 3,000,000 commas split into 3,000,001 empty parts, which is too many.
    QTest::newRow("split into too many parts") << "s = String(3000000, \",\")\na = Split(s, \",\")"
                                               << "2:5: Out of script memory" << "";
    // Running out of memory ends the run even under Resume Next.
    QTest::newRow("not caught by resume next") << "On Error Resume Next\nReDim a(2000000)\nOut \"not reached\""
                                                << "2:7: Out of script memory" << "";
}

// This test builds its own engine, because it needs a memory cap that run_script does not set.
void TestBasicPrograms::memory_total()
{
    QFETCH(QString, source);
    QFETCH(QString, error);
    QFETCH(QString, output);
    ScriptEngine engine(1);
    ScriptLimits limits = engine.limits();
    limits.max_statements = 1000000;
    // 64u << 20 is 67,108,864 bytes, or 64 MB.
    limits.max_memory_bytes = 64u << 20;
    engine.set_limits(limits);
    QStringList lines;
    engine.library().add_function(QStringLiteral("Out"), QStringLiteral("S: string"), HostResultKind::None,
                                  [&lines](ScriptEngine&, const script::ValueList& args) {
                                      lines << args[0].string_value();
                                      return script::Value();
                                  });
    QVERIFY2(engine.load_source(source, ScriptLanguage::Basic, QStringLiteral("test")), qPrintable(engine.load_error().text()));
    const ScriptRunResult r = engine.run();
    // A finished run must match an empty expected error. Otherwise its "line:column: message" is
    // compared.
    QCOMPARE(r.ok() ? QString() : test::error_place(r.error), error);
    QCOMPARE(lines.join(QLatin1Char('|')), output);
    // The engine is ready for the next run.
    QVERIFY(engine.load_source(QStringLiteral("Out \"again\""), ScriptLanguage::Basic));
    QVERIFY(engine.run().ok());
}

// [Tolvane] ScriptMemoryLimit= in MB, and the engines that take it.
void TestBasicPrograms::memory_limit_setting_data()
{
    // An empty ini line keeps the default of 256. The value 0 sets no limit at all, and text that
    // is not a number keeps the default and reports an error.
    QTest::addColumn<QString>("ini");
    QTest::addColumn<int>("limit_mb");
    QTest::addColumn<QString>("load_error");
    QTest::addColumn<bool>("large_array_runs");  // ReDim of about 11 MB

    QTest::newRow("default") << "" << 256 << "" << true;
    QTest::newRow("smaller") << "ScriptMemoryLimit=8" << 8 << "" << false;
    QTest::newRow("none") << "ScriptMemoryLimit=0" << 0 << "" << true;
    QTest::newRow("not a number keeps the default") << "ScriptMemoryLimit=lots" << 256
                                                    << "Tolvane.ScriptMemoryLimit: not a number of 0 or more: lots" << true;
}

// The test writes a dnc.ini holding just this section and reads the settings from it. It then puts
// the limit into the application-wide value and checks it on an engine that has no cap of its own.
void TestBasicPrograms::memory_limit_setting()
{
    QFETCH(QString, ini);
    QFETCH(int, limit_mb);
    QFETCH(QString, load_error);
    QFETCH(bool, large_array_runs);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("dnc.ini")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(("[Tolvane]\n" + ini + "\n").toUtf8());
    file.close();
    QStringList errors;
    const ServiceSettings settings = read_service_settings(ProfileFile(file.fileName()), &errors);
    QCOMPARE(settings.script_memory_limit_mb, limit_mb);
    QCOMPARE(errors.join(QLatin1Char('\n')), load_error);

    const int saved = app().script_memory_limit_mb.load();
    app().script_memory_limit_mb.store(settings.script_memory_limit_mb);
    ScriptEngine engine(1);  // without a limit of its own: the setting's
    // 200,001 elements come to about 11 MB. That goes past the 8 MB limit but fits under 256 MB or
    // no limit.
    QVERIFY(engine.load_source(QStringLiteral("ReDim a(200000)\na(200000) = 1"), ScriptLanguage::Basic));
    const ScriptRunResult r = engine.run();
    // The old limit is put back before the checks, since a failing QCOMPARE returns at once and
    // would otherwise leave the changed limit behind for later tests.
    app().script_memory_limit_mb.store(saved);
    QCOMPARE(r.ok(), large_array_runs);
    if (!r.ok()) QCOMPARE(r.error.message, QStringLiteral("Out of script memory"));
}

// The system's function library has a FormatNumber of its own (one
// argument); the language's stays reachable with more arguments and as
// VBFormatNumber.
void TestBasicPrograms::library_function_of_the_same_name()
{
    ScriptEngine engine(1);
    QStringList lines;
    engine.library().add_function(QStringLiteral("Out"), QStringLiteral("S: string"), HostResultKind::None,
                                  [&lines](ScriptEngine&, const script::ValueList& args) {
                                      lines << args[0].string_value();
                                      return script::Value();
                                  });
    engine.library().add_function(QStringLiteral("FormatNumber"), QStringLiteral("Value: Double"), HostResultKind::Variant,
                                  [](ScriptEngine&, const script::ValueList& args) {
                                      return script::Value(QStringLiteral("lib ") + QString::number(args[0].to_double()));
                                  });
    // With one argument, the library's FormatNumber answers "lib 2.5". With more arguments, the
    // language's version runs: 2.5 with one digit gives "2.5", and 1234.5 with no digits or
    // grouping gives "1235". VBFormatNumber always reaches the language's version, with its
    // default of two digits: "2.50".
    const QString source = QStringLiteral(
        "Out FormatNumber(2.5)\nOut FormatNumber(2.5, 1)\nOut FormatNumber(1234.5, 0, 0, 0, 0)\nOut VBFormatNumber(2.5)\n");
    QVERIFY2(engine.load_source(source, ScriptLanguage::Basic, QStringLiteral("test")), qPrintable(engine.load_error().text()));
    QVERIFY(engine.run().ok());
    QCOMPARE(lines.join(QLatin1Char('|')), QStringLiteral("lib 2.5|2.5|1235|2.50"));
    // Without the library's, one argument reaches the language's.
    ScriptEngine plain(2);
    plain.library().add_function(QStringLiteral("Out"), QStringLiteral("S: string"), HostResultKind::None,
                                 [&lines](ScriptEngine&, const script::ValueList& args) {
                                     lines << args[0].string_value();
                                     return script::Value();
                                 });
    // The list is reused, so it is cleared first to keep the earlier lines out.
    lines.clear();
    QVERIFY(plain.load_source(QStringLiteral("Out FormatNumber(2.5)"), ScriptLanguage::Basic));
    QVERIFY(plain.run().ok());
    QCOMPARE(lines.join(QLatin1Char('|')), QStringLiteral("2.50"));
}

void TestBasicPrograms::runtime_errors_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");   // line:column: message
    QTest::addColumn<QString>("output");  // what ran before the error

    // The error points at the / in column 7, and nothing was printed before it.
    QTest::newRow("division by zero") << "x = 1\ny = 0\nOut x / y\nOut \"not reached\"\n"
                                      << "3:7: Division by zero" << "";
    // Column 11 is the * operator. The text is quoted in the message.
    QTest::newRow("type mismatch") << "Out \"a\"\nOut \"abc\" * 2" << "2:11: Type mismatch: 'abc'" << "a";
    QTest::newRow("subscript out of range") << "Dim a(2)\na(3) = 1" << "2:1: Subscript out of range" << "";
    QTest::newRow("error inside a sub names its line") << "Sub Fail()\n  Out Mid(\"abc\", 0)\nEnd Sub\nFail\n"
                                                       << "2:7: Invalid procedure call or argument" << "";
    QTest::newRow("cint overflow") << "Out CInt(40000)" << "1:5: Overflow" << "";
    QTest::newRow("endless recursion") << "Function F(n)\n  F = F(n + 1)\nEnd Function\nOut F(1)\n"
                                       << "2:7: Out of stack space (calls nested too deeply)" << "";
    QTest::newRow("not an array") << "x = 5\nOut x(1)" << "2:5: Type mismatch: 'x' is not an array" << "";
    QTest::newRow("on error goto 0 ends resume next") << "On Error Resume Next\nOn Error GoTo 0\nx = 1 / 0"
                                                      << "3:7: Division by zero" << "";
    // With no handler, a raised error's own text becomes the message.
    QTest::newRow("raised error without a handler") << "Out 1\nErr.Raise 1001, \"Me\", \"Tool missing\"" << "2:1: Tool missing" << "1";
    // With no text given, Err.Raise 6 uses the runtime's own text for 6.
    QTest::newRow("raised error without a description") << "Err.Raise 6" << "1:1: Overflow" << "";
    // Resume Next cannot swallow the statement limit or the stack limit, so both end the run.
    QTest::newRow("statement limit is not swallowed") << "On Error Resume Next\nDo\nLoop"
                                                      << "2:1: Statement limit exceeded" << "";
    QTest::newRow("stack limit is not swallowed")
        << "Function F(n)\n  On Error Resume Next\n  F = F(n + 1)\nEnd Function\nOut F(1)\n"
        << "3:7: Out of stack space (calls nested too deeply)" << "";
}

// The run must fail with the expected place. The error's file is "test", the name run_script
// passes when loading. Any output is what ran before the error.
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

    // Column 9 is just past "If x > 1", where Then should have been.
    QTest::newRow("missing then") << "x = 2\nIf x > 1\n  Out 1\nEnd If\n" << "2:9: Expected 'Then'";
    QTest::newRow("unterminated string") << "Out \"abc" << "1:5: Unterminated string";
    QTest::newRow("missing next") << "For i = 1 To 3\n  Out i\n" << "3:1: Expected 'Next'";
    QTest::newRow("unknown function") << "Out Foo(1)" << "1:5: Unknown function or array 'Foo'";
    QTest::newRow("wrong argument count") << "Out Left(\"abc\")"
                                          << "1:5: Wrong number of arguments for 'Left': 1 given, 2 expected";
    QTest::newRow("exit for outside a loop") << "Exit For" << "1:1: 'Exit For' outside a For loop";
    QTest::newRow("option explicit") << "Option Explicit\nDim a\na = 1\nb = 2\n" << "4:1: Variable is undefined: 'b'";
    QTest::newRow("sub used as a value") << "Sub S()\nEnd Sub\nx = S" << "3:5: 'S' is a procedure and returns no value";
    // Names ignore case, and the message uses the second spelling.
    QTest::newRow("name defined twice") << "Dim a\nDim A" << "2:5: Name redefined: 'A'";
    QTest::newRow("end if without if") << "End If" << "1:1: Unexpected 'End'";
    QTest::newRow("unknown type") << "Dim x As Foo" << "1:10: Unknown type 'Foo'";
    QTest::newRow("missing end function") << "Function F()\n  F = 1\n" << "3:1: Expected 'End Function'";
    QTest::newRow("stray character") << "x = 1 # 2" << "1:7: Invalid character '#'";
    QTest::newRow("on error goto a label") << "On Error GoTo Handler" << "1:15: Only 'On Error GoTo 0' is supported";
    QTest::newRow("unknown err member") << "Out Err.Line" << "1:9: Err has no property 'Line'";
    // "x = " fills 4 columns, so column 105 is the 101st '('.
    QTest::newRow("deep parentheses") << QStringLiteral("x = %1 1 %2").arg(QString(5000, QLatin1Char('(')), QString(5000, QLatin1Char(')')))
                                      << QStringLiteral("1:%1: Program too deeply nested").arg(4 + 101);  // two levels per parenthesis
    QString chain = QStringLiteral("x = 1");
    for (int i = 0; i < 3000; ++i) chain += QStringLiteral(" + 1");
    // "x = 1" is 5 characters and each " + 1" adds 4, so the n-th '+' is at column 4n + 3. For n =
    // 1000, that is column 4003.
    QTest::newRow("very long expression") << chain << "1:4003: Expression too complex";  // at the 1000th operator
    QString nested;
    for (int i = 0; i < 300; ++i) nested += QStringLiteral("If 1 Then\n");
    // Each line opens one more If. The error points at the condition, column 4, of the 201st If.
    QTest::newRow("deep blocks") << nested << "201:4: Program too deeply nested";
}

// The load must fail. run_script then returns the load error, whose place is compared.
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
