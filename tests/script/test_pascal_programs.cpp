// Small Pascal programs and what they print, and the errors of faulty ones.

#include "support_script_runner.h"

#include <QtTest>

using namespace tolvane;
using tolvane::test::run_script;

// Most test slots reuse programs(): QTest pairs each slot with the _data slot of the same name, so
// QFETCH in programs() reads the source and output columns of whichever table is current.
class TestPascalPrograms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void programs_data();
    void programs();
    void more_functions_data();
    // The source and output rows come from more_functions_data; the same pattern holds for the
    // other slots that forward to programs().
    void more_functions() { programs(); }
    void exceptions_data();
    void exceptions() { programs(); }
    void types_and_records_data();
    void types_and_records() { programs(); }
    void nested_and_forward_data();
    void nested_and_forward() { programs(); }
    void formatting_data();
    void formatting() { programs(); }
    void runtime_errors_data();
    void runtime_errors();
    void compile_errors_data();
    void compile_errors();
};

// Each row gives a Pascal program and its expected output: the Out lines separated by "|", and
// some rows also write "|" inside a single line.
void TestPascalPrograms::programs_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // control flow
    QTest::newRow("if then else") << R"P(
var i: Integer;
begin
  for i := 1 to 3 do
    if i = 2 then Out('two') else begin Out('n' + IntToStr(i)); end;
end.
)P" << "n1|two|n3";
    // downto counts down inclusively: 3, 2, 1.
    QTest::newRow("for downto") << "var i: Integer; begin for i := 3 downto 1 do Out(IntToStr(i)); end." << "3|2|1";
    // n goes 1, 3, 9, 27, 81, 243 and the loop stops at the first value not below 100.
    QTest::newRow("while do") << "var n: Integer; begin n := 1; while n < 100 do n := n * 3; Out(IntToStr(n)); end."
                              << "243";
    // The body runs before the test: n goes 2, 4, 6 and stops at 6, the first value of 5 or more.
    QTest::newRow("repeat until") << "var n: Integer; begin n := 0; repeat n := n + 2; until n >= 5; Out(IntToStr(n)) end."
                                  << "6";
    // A case label can be a comma list or a range, and else catches any other value: 1, 4 and 9
    // fall in the three branches.
    QTest::newRow("case of") << R"P(
function Kind(v: Integer): string;
begin
  case v of
    1, 2: Result := 'small';
    3..5: Result := 'medium';
  else
    Result := 'other';
  end;
end;
begin
  Out(Kind(1) + ',' + Kind(4) + ',' + Kind(9));
end.
)P" << "small,medium,other";
    // continue skips the even numbers, and break comes at 9, the first odd number over 7, leaving
    // 1, 3, 5, 7.
    QTest::newRow("break and continue") << R"P(
var i: Integer;
begin
  for i := 1 to 10 do
  begin
    if i mod 2 = 0 then continue;
    if i > 7 then break;
    Out(IntToStr(i));
  end;
end.
)P" << "1|3|5|7";

    // procedures and functions
    QTest::newRow("var and value parameters") << R"P(
procedure Swap(var a, b: Integer);
var t: Integer;
begin
  t := a; a := b; b := t;
end;
procedure NoSwap(a, b: Integer);
var t: Integer;
begin
  t := a; a := b; b := t;
end;
var x, y: Integer;
begin
  x := 1; y := 2;
  NoSwap(x, y);
  Out(IntToStr(x) + IntToStr(y));
  Swap(x, y);
  Out(IntToStr(x) + IntToStr(y));
end.
)P" << "12|21";
    // Assigning to the function's name or to Result both set the return value; Fib(15) is 610.
    QTest::newRow("recursion, name and Result") << R"P(
function Fib(n: Integer): Integer;
begin
  if n < 2 then Fib := n
  else Result := Fib(n - 1) + Fib(n - 2);
end;
begin Out(IntToStr(Fib(15))) end.
)P" << "610";
    // Exit(value) returns at once with that value: Sign gives -1, 0 and 1, which join into "-101".
    QTest::newRow("exit with a value") << R"P(
function Sign(x: Double): Integer;
begin
  if x < 0 then Exit(-1);
  if x = 0 then Exit(0);
  Result := 1;
end;
begin Out(IntToStr(Sign(-2.5)) + IntToStr(Sign(0)) + IntToStr(Sign(3))) end.
)P" << "-101";
    // A procedure without parameters can be called with or without ().
    QTest::newRow("procedure without parentheses") << "procedure Hello; begin Out('hi') end; begin Hello; Hello(); end."
                                                   << "hi|hi";

    // variables, types, constants
    QTest::newRow("typed variables convert") << "var i: Integer; s: string; d: Double; begin i := 2.5; s := 12; d := '1.5'; Out(IntToStr(i) + s + FloatToStr(d * 2)); end."
                                             << "2123";
    // Typed variables start at 0 for Integer, empty for string and False for Boolean.
    QTest::newRow("typed defaults") << "var i: Integer; s: string; b: Boolean; begin Out(IntToStr(i) + '[' + s + ']'); if not b then Out('false'); end."
                                    << "0[]|false";
    // A variable is accepted without a var declaration.
    QTest::newRow("undeclared variables") << "begin x := 3; y := x * 2; Out(IntToStr(y)) end." << "6";
    QTest::newRow("constants") << "const Limit = 10; Name = 'N'; begin Out(IntToStr(Limit * 2) + Name) end." << "20N";
    // A program header and a uses clause are accepted.
    QTest::newRow("program header and uses") << "program Test; uses Classes; begin Out('ok'); end." << "ok";
    // Keywords and names match regardless of case: Total, total, TOTAL and ToTaL are one variable.
    QTest::newRow("names ignore case") << "VAR Total: INTEGER; BEGIN total := 1; TOTAL := ToTaL + 1; out(inttostr(TOTAL)) END."
                                       << "2";
    // The three comment forms (//, {} and (* *)) are all skipped, even a brace comment just before
    // end.
    QTest::newRow("comments") << "// line\n{ brace }\n(* star *)\nbegin Out('ok') { inside } end." << "ok";
    // With bounds 1..3 the squares sum to 1 + 4 + 9 = 14; Low, High and Length follow the declared
    // range.
    QTest::newRow("static array") << R"P(
var a: array[1..3] of Integer;
    i, total: Integer;
begin
  for i := 1 to 3 do a[i] := i * i;
  total := 0;
  for i := Low(a) to High(a) do total := total + a[i];
  Out(IntToStr(total) + ',' + IntToStr(Length(a)));
end.
)P" << "14,3";
    // Split gives a dynamic array indexed from 0, so 'a b c' has High 2 and p[2] is 'c'; SetLength
    // then grows it to 5.
    QTest::newRow("dynamic array") << "var p: array of string; begin p := Split('a b c', ' '); Out(IntToStr(High(p)) + p[2]); SetLength(p, 5); Out(IntToStr(Length(p))); end."
                                   << "2c|5";

    // operators
    QTest::newRow("integer operators") << "begin Out(IntToStr(7 div 2) + ',' + IntToStr(-7 mod 3) + ',' + FloatToStr(7 / 2) + ',' + IntToStr(6 and 3) + ',' + IntToStr(6 or 3) + ',' + IntToStr(6 xor 3) + ',' + IntToStr(1 shl 4) + ',' + IntToStr(256 shr 2)) end."
                                       << "3,-1,3.5,2,7,5,16,64";
    // and stops at the first False, so s[1] is never read on the empty string, where indexing
    // fails as in the "string index" error row.
    QTest::newRow("and stops early on false") << "var s: string; begin s := ''; if (Length(s) > 0) and (s[1] = 'G') then Out('g') else Out('empty'); end."
                                              << "empty";
    // not binds tighter than and, which binds tighter than or: True and True or False is True.
    QTest::newRow("boolean operators") << "begin if (1 < 2) and not (3 < 2) or False then Out('ok'); end." << "ok";
    // A set may mix single values and ranges; 5 is neither in 1..3 nor equal to 7.
    QTest::newRow("in set") << "var c: string; begin c := 'X'; if c in ['X', 'Y', 'Z'] then Out('axis'); if 5 in [1..3, 7] then Out('no') else Out('out'); end."
                            << "axis|out";

    // library
    QTest::newRow("pascal string functions") << "begin Out(IntToStr(Length('hello')) + Copy('hello', 2, 3) + IntToStr(Pos('l', 'hello')) + UpperCase('ab') + LowerCase('CD') + '[' + Trim('  x'#9) + ']') end."
                                             << "5ell3ABcd[x]";
    // Copy treats start 0 like 1 and stops at the string's end: 'abc' gives "ab", "c", and "" when
    // starting past the end.
    QTest::newRow("copy clips") << "begin Out(Copy('abc', 0, 2) + '|' + Copy('abc', 3, 10) + '|' + Copy('abc', 5, 1) + '|') end."
                                << "ab|c||";
    // Functions from the Basic side of the library can be called from Pascal too.
    QTest::newRow("basic library from pascal") << "begin Out(Replace('a-b', '-', '+') + Left('abc', 1) + Mid('abc', 2, 1) + IntToStr(InStr('abc', 'c'))) end."
                                               << "a+bab3";
    // StrToIntDef returns its default, 7, when 'x' is no number.
    QTest::newRow("number conversions") << "begin Out(IntToStr(StrToInt('42') + 1) + ',' + FloatToStr(StrToFloat('1.5') * 2) + ',' + IntToStr(StrToIntDef('x', 7))) end."
                                        << "43,3,7";
    // s[2] can be assigned; #65 is 'A', a doubled quote writes one quote, and Ord('a') is 97.
    QTest::newRow("characters") << "var s: string; begin s := 'abc'; s[2] := 'X'; Out(s + s[3] + #65 + 'q''t' + Chr(66) + IntToStr(Ord('a'))); end."
                                << "aXccAq'tB97";
    // i goes 5, 6, 16, 14. Delete(s, 2, 1) turns 'G01X10' into 'G1X10', and Insert puts a space at
    // position 3.
    QTest::newRow("inc dec delete insert") << R"P(
var i: Integer; s: string;
begin
  i := 5; Inc(i); Inc(i, 10); Dec(i, 2);
  s := 'G01X10';
  Delete(s, 2, 1);
  Insert(' ', s, 3);
  Out(IntToStr(i) + '|' + s);
end.
)P" << "14|G1 X10";
    // Round sends halves to the even neighbour (2.5 gives 2, 3.5 gives 4), while Int and Trunc cut
    // toward zero (-2.5 gives -2, -2.7 gives -2).
    QTest::newRow("math") << "begin Out(FloatToStr(Sqr(3)) + ',' + FloatToStr(Sqrt(16)) + ',' + FloatToStr(Int(-2.5)) + ',' + IntToStr(Trunc(-2.7)) + ',' + IntToStr(Round(2.5)) + ',' + IntToStr(Round(3.5)) + ',' + FloatToStr(Frac(2.25))) end."
                          << "9,4,-2,-2,2,4,0.25";
}

void TestPascalPrograms::more_functions_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // Power takes fractional exponents (9 to the 0.5 is 3), and Max works on mixed Integer and
    // Double arguments.
    QTest::newRow("power max min") << "begin Out(FloatToStr(Power(2, 10)) + ' ' + FloatToStr(Power(9, 0.5)) + ' ' + IntToStr(Max(3, 7)) + ' ' + FloatToStr(Max(2.5, 1)) + ' ' + IntToStr(Min(-1, 4))); end."
                                   << "1024 3 7 2.5 -1";
    // Ceil and Floor round toward plus and minus infinity, so Ceil(-2.1) is -2 and Floor(-2.1) is
    // -3.
    QTest::newRow("ceil floor") << "begin Out(IntToStr(Ceil(2.1)) + ' ' + IntToStr(Ceil(-2.1)) + ' ' + IntToStr(Floor(2.9)) + ' ' + IntToStr(Floor(-2.1)) + ' ' + IntToStr(Ceil(4))); end."
                                << "3 -2 2 -3 4";
    // Succ and Pred step characters, integers and Booleans: Succ(False) is True, Pred(0) is -1.
    QTest::newRow("succ pred") << "var c: string; begin c := Succ('A'); Out(c + Pred('c') + IntToStr(Succ(9)) + IntToStr(Pred(0)) + BoolToStr(Succ(False), True)); end."
                               << "Bb10-1True";
    // Without a second argument BoolToStr gives -1 and 0; with True it gives the words.
    QTest::newRow("booltostr") << "begin Out(BoolToStr(True) + ' ' + BoolToStr(False) + ' ' + BoolToStr(1 > 2, True)); end."
                               << "-1 0 False";
    // Missing trailing arguments take their defaults: Feed(2) is 2 * 1.5, giving "3 mm". A default
    // may be a constant expression, so Show with no argument prints Base * 2 = 20.
    QTest::newRow("default parameters") << R"P(
const Base = 10;
function Feed(rate: Integer; scale: Double = 1.5; suffix: string = ' mm'): string;
begin
  Result := FloatToStr(rate * scale) + suffix;
end;
procedure Show(n: Integer = Base * 2);
begin
  Out(IntToStr(n));
end;
begin
  Out(Feed(2) + '|' + Feed(2, 3) + '|' + Feed(2, 2, '!'));
  Show;
  Show(1);
end.
)P" << "3 mm|6 mm|4!|20|1";
    // Array elements can be passed as var parameters: 3, 1, 2 becomes 1, 3, 2 and then 1, 2, 3.
    QTest::newRow("array element as var parameter") << R"P(
var a: array[0..2] of Integer;
procedure Swap(var x, y: Integer);
var t: Integer;
begin
  t := x; x := y; y := t;
end;
begin
  a[0] := 3; a[1] := 1; a[2] := 2;
  if a[0] > a[1] then Swap(a[0], a[1]);
  if a[1] > a[2] then Swap(a[1], a[2]);
  Out(IntToStr(a[0]) + IntToStr(a[1]) + IntToStr(a[2]));
end.
)P" << "123";
}

// These rows run through programs(), so each must finish normally with the output shown.
void TestPascalPrograms::exceptions_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // A run-time error inside try jumps to except, skipping the rest of the block, and the program
    // then goes on after end.
    QTest::newRow("except takes a run-time error") << R"P(
var x: Integer;
begin
  try
    x := 0;
    Out(IntToStr(10 div x));
    Out('not reached');
  except
    Out('caught');
  end;
  Out('after');
end.
)P" << "caught|after";
    // E.Message carries the text given to Exception.Create, or the library's message for a failed
    // conversion.
    QTest::newRow("on E: Exception do with the message") << R"P(
begin
  try
    raise Exception.Create('Tool ' + IntToStr(7) + ' missing');
  except
    on E: Exception do Out(E.Message);
  end;
  try
    Out(IntToStr(StrToInt('x1')));
  except
    on Err: Exception do
    begin
      Out('bad: ' + Err.Message);
    end;
  end;
end.
)P" << "Tool 7 missing|bad: 'x1' is not a valid integer value";
    // finally runs whether or not the block raised, and the exception then carries on to the outer
    // handler: "cleanup" appears before "outer failed".
    QTest::newRow("finally runs on both paths") << R"P(
procedure Work(fail: Boolean);
begin
  try
    if fail then raise Exception.Create('failed');
    Out('worked');
  finally
    Out('cleanup');
  end;
end;
begin
  Work(False);
  try
    Work(True);
  except
    on E: Exception do Out('outer ' + E.Message);
  end;
end.
)P" << "worked|cleanup|cleanup|outer failed";
    // A bare raise inside a handler re-raises the same exception. Exit inside try still runs
    // finally, which sets Result to 2 after the earlier 1.
    QTest::newRow("raise again from a handler, exit through finally") << R"P(
function Probe: Integer;
begin
  Result := 1;
  try
    Exit;
  finally
    Result := 2;
  end;
end;
begin
  try
    try
      raise Exception.Create('inner');
    except
      Out('seen');
      raise;
    end;
  except
    on E: Exception do Out('again ' + E.Message);
  end;
  Out(IntToStr(Probe));
end.
)P" << "seen|again inner|2";
}

// Each row shares TPoint, whose fields are two Doubles and a string.
void TestPascalPrograms::types_and_records_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    const QString point = QStringLiteral("type\n  TPoint = record\n    X, Y: Double;\n    Name: string;\n  end;\n");
    // Fields start at their type's default and convert on assignment: '1.5' + 2 gives 3.5, and 42
    // is stored as the text "42".
    QTest::newRow("fields start at their defaults and convert") << point + R"P(
var p: TPoint;
begin
  Out(FloatToStr(p.X) + '[' + p.Name + ']');
  p.X := '1.5'; p.Y := 2; p.Name := 42;
  Out(FloatToStr(p.X + p.Y) + ' ' + p.Name);
end.
)P" << "0[]|3.5 42";
    // Assigning a record copies it, so changing b.X leaves a.X at 1.
    QTest::newRow("record assignment copies") << point + R"P(
var a, b: TPoint;
begin
  a.X := 1;
  b := a;
  b.X := 2;
  Out(FloatToStr(a.X) + FloatToStr(b.X));
end.
)P" << "12";
    // Nested records are copied too: m.B.X and m.A.Name change without touching l.
    QTest::newRow("records in records copy deeply") << point + R"P(
type TLine = record
  A, B: TPoint;
end;
var l, m: TLine;
begin
  l.B.X := 3;
  m := l;
  m.B.X := 4;
  m.A.Name := 'a';
  Out(FloatToStr(l.B.X) + FloatToStr(m.B.X) + '[' + l.A.Name + m.A.Name + ']');
end.
)P" << "34[a]";
    // A var record parameter is changed in place (3 + 10 = 13), while a value parameter is a copy,
    // so Spoil has no effect; a function can fill in a record through Result.
    QTest::newRow("records as value, var parameters and results") << point + R"P(
procedure Move(var p: TPoint; dx: Double);
begin
  p.X := p.X + dx;
end;
procedure Spoil(p: TPoint);
begin
  p.X := -1;
end;
function Make(x, y: Double): TPoint;
begin
  Result.X := x;
  Result.Y := y;
end;
var p: TPoint;
begin
  p := Make(3, 4);
  Move(p, 10);
  Spoil(p);
  Out(FloatToStr(p.X) + ',' + FloatToStr(p.Y));
end.
)P" << "13,4";
    // Chr(88..90) names the axes X, Y and Z. Fields and elements not set keep their defaults:
    // list[0].Pos is 0 and more[0].Name is empty.
    QTest::newRow("arrays of records and records with arrays") << R"P(
type
  TAxis = record
    Name: string;
    Pos: Double;
  end;
  TMachine = record
    Axes: array[1..3] of TAxis;
    Feeds: array[0..1] of Integer;
  end;
var m: TMachine;
    list: array[0..2] of TAxis;
    more: array of TAxis;
    i: Integer;
begin
  for i := 1 to 3 do m.Axes[i].Name := Chr(87 + i);
  m.Axes[2].Pos := 7.5;
  m.Feeds[1] := 200;
  Inc(m.Feeds[1], 5);
  list[1].Pos := 3;
  SetLength(more, 2);
  more[1].Name := 'B';
  Out(m.Axes[1].Name + m.Axes[2].Name + m.Axes[3].Name + ' ' + FloatToStr(m.Axes[2].Pos) + ' ' + IntToStr(m.Feeds[1]));
  Out(FloatToStr(list[0].Pos) + FloatToStr(list[1].Pos) + '[' + more[0].Name + more[1].Name + ']');
end.
)P" << "XYZ 7.5 205|03[B]";
    // Record fields and fields of array elements can be var arguments: X and Y of p swap, and so
    // do the two elements' X.
    QTest::newRow("fields and elements of records as var arguments") << point + R"P(
procedure Swap(var a, b: Double);
var t: Double;
begin
  t := a; a := b; b := t;
end;
var p: TPoint;
    pts: array[0..1] of TPoint;
begin
  p.X := 1; p.Y := 2;
  Swap(p.X, p.Y);
  pts[0].X := 5; pts[1].X := 6;
  Swap(pts[0].X, pts[1].X);
  Out(FloatToStr(p.X) + FloatToStr(p.Y) + ' ' + FloatToStr(pts[0].X) + FloatToStr(pts[1].X));
end.
)P" << "21 65";
    // An alias takes on its base type's conversion: 2.6 assigned to the Integer alias becomes 3,
    // and High of the aliased array is 3.
    QTest::newRow("type aliases and array types") << R"P(
type
  TCount = Integer;
  TText = string;
  TRow = array[1..3] of TCount;
var n: TCount;
    t: TText;
    r: TRow;
begin
  n := 2.6;
  t := 'n=';
  r[3] := n;
  Out(t + IntToStr(n) + IntToStr(High(r)) + IntToStr(r[3]));
end.
)P" << "n=333";
    // Typed constants fill arrays in order and records by field name: 100 + 250 + 400 = 750,
    // Grid[1, 2] is 'b', and 1.5 + -2 = -0.5. A variable may be initialized from a constant's
    // field.
    QTest::newRow("typed constant arrays and records") << point + R"P(
const
  Feeds: array[0..2] of Integer = (100, 250, 400);
  Grid: array[1..2, 1..2] of string = (('a', 'b'), ('c', 'd'));
  Origin: TPoint = (X: 1.5; Y: -2; Name: 'home');
var i, total: Integer;
    y: Double = Origin.Y;
begin
  total := 0;
  for i := Low(Feeds) to High(Feeds) do total := total + Feeds[i];
  Out(IntToStr(total) + Grid[1, 2] + Grid[2, 1] + ' ' + Origin.Name + FloatToStr(Origin.X + Origin.Y) + ' ' + FloatToStr(y));
end.
)P" << "750bc home-0.5 -2";
}

// These rows cover routines declared inside other routines, and routines declared forward.
void TestPascalPrograms::nested_and_forward_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // Add changes Outer's own total: 1 + 2 + 3 + 4 = 10 and Twice gives 20; the second call starts
    // again from 0.
    QTest::newRow("nested routines see the outer locals") << R"P(
procedure Outer(n: Integer);
var total: Integer;
  procedure Add(v: Integer);
  begin
    total := total + v;
  end;
  function Twice: Integer;
  begin
    Result := total * 2;
  end;
var i: Integer;
begin
  total := 0;
  for i := 1 to n do Add(i);
  Out(IntToStr(total) + ' ' + IntToStr(Twice));
end;
begin
  Outer(4);
  Outer(2);
end.
)P" << "10 20|3 6";
    // Each Below reads n from the Depth call that was entered most recently: Depth(3) = 30 + 20 +
    // 10 + 0 = 60.
    QTest::newRow("a nested routine sees the newest call of its outer routine") << R"P(
function Depth(n: Integer): Integer;
  function Below: Integer;
  begin
    if n = 0 then Result := 0 else Result := Depth(n - 1) + 10 * n;
  end;
begin
  Result := Below;
end;
begin Out(IntToStr(Depth(3))); end.
)P" << "60";
    // A routine two levels down can take the outer routine's locals as var arguments, sorting 3,
    // 1, 2 into 123.
    QTest::newRow("outer locals as var arguments, nested twice") << R"P(
procedure Sort3;
var a, b, c: Integer;
  procedure Order;
    procedure Swap(var x, y: Integer);
    var t: Integer;
    begin
      t := x; x := y; y := t;
    end;
  begin
    if a > b then Swap(a, b);
    if b > c then Swap(b, c);
    if a > b then Swap(a, b);
  end;
begin
  a := 3; b := 1; c := 2;
  Order;
  Out(IntToStr(a) + IntToStr(b) + IntToStr(c));
end;
begin Sort3; end.
)P" << "123";
    // forward allows mutual recursion, and the later definition may leave out the parameter list,
    // as Show does.
    QTest::newRow("forward declarations") << R"P(
function IsEven(n: Integer): Boolean; forward;
procedure Show(s: string); forward;
function IsOdd(n: Integer): Boolean;
begin
  if n = 0 then Result := False else Result := IsEven(n - 1);
end;
function IsEven(n: Integer): Boolean;
begin
  if n = 0 then Result := True else Result := IsOdd(n - 1);
end;
procedure Show;
begin
  Out('<' + s + '>');
end;
begin
  Show(BoolToStr(IsEven(10), True) + BoolToStr(IsOdd(10), True));
end.
)P" << "<TrueFalse>";
}

void TestPascalPrograms::formatting_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");

    // Each row puts its expression inside Out in a one-line program.
    const QString out = QStringLiteral("begin Out(%1); end.");
    // Width pads on the left or, with '-', on the right. The precision of %d and %x pads with
    // zeros, and hex is written in capitals: 255 with %.4x gives "00FF".
    QTest::newRow("format integers") << out.arg("Format('%d|%5d|%-5d|%.3d|%x|%.4x|%d', [42, 42, 42, 7, 255, 255, -3])")
                                     << "42|   42|42   |007|FF|00FF|-3";
    // %f without a precision gives two decimals, %.0f takes 2.5 to "3", unlike Round(2.5), and %n
    // adds thousands separators.
    QTest::newRow("format floats") << out.arg("Format('%s=%.2f %8.3f %f %.0f %n', ['X', 3.14159, -2.5, 1, 2.5, 1234567.891])")
                                   << "X=3.14   -2.500 1.00 3 1,234,567.89";
    // %e without a precision writes 15 significant digits and a three-digit exponent.
    QTest::newRow("format scientific and general") << out.arg("Format('%e|%.3e|%g|%g|%.3g', [1234.5, 1234.5, 0.5, 1234.5, 1e20])")
                                                   << "1.23450000000000E+003|1.23E+003|0.5|1234.5|1E20";
    // '*' takes the width from the next argument, and "n:" jumps to argument n, after which plain
    // specifiers go on from there: %0:s is 4, and the %s after it is argument 1, 7. %4:.2s cuts
    // 'xyz' to "xy".
    QTest::newRow("format star, index, percent and strings")
        << out.arg("Format('[%*d] [%-*s] %% %1:s %0:s %s [%4:.2s]', [4, 7, 3, 'a', 'xyz'])")
        << "[   7] [a  ] % 7 4 7 [xy]";
    // A single argument may be passed without brackets.
    QTest::newRow("format with one argument not in brackets") << out.arg("Format('T%.2d', 5)") << "T05";
    // Only checks that "1,234.50" appears somewhere in the %m output; the rest of the money text
    // is not compared.
    QTest::newRow("format money") << out.arg("BoolToStr(Pos('1,234.50', Format('%m', [1234.5])) > 0, True)") << "True";
    // '#' drops digits that aren't needed, so 2 with '0.##' gives "2" with no point and 0.5 with
    // '#.##' gives ".5"; '0' pads, so 42 with '00000' gives "00042".
    QTest::newRow("formatfloat patterns")
        << out.arg("FormatFloat('0.000', 3.14159) + '|' + FormatFloat('#,##0.00', 1234567.891) + '|' + FormatFloat('0.##', 2.5) + '|' + "
                   "FormatFloat('0.##', 2) + '|' + FormatFloat('#.##', 0.5) + '|' + FormatFloat('00000', 42) + '|' + FormatFloat('#,##0', 999)")
        << "3.142|1,234,567.89|2.5|2|.5|00042|999";
    // With three sections the negative section supplies its own brackets and no minus sign, and
    // the third section is used for zero. -0.04 rounds to "0.0" with no minus; quoted text and
    // other characters such as " mm" and '-' are copied as they stand.
    QTest::newRow("formatfloat signs, sections and literals")
        << out.arg("FormatFloat('0.0', -1.25) + '|' + FormatFloat('0.0', -0.04) + '|' + FormatFloat('0.00;(0.00);zero', -1.5) + '|' + "
                   "FormatFloat('0.00;(0.00);zero', 0) + '|' + FormatFloat('0.00;(0.00);zero', 2) + '|' + FormatFloat('\"X\"0.000', 1.5) + '|' + "
                   "FormatFloat('0 mm', 12.4) + '|' + FormatFloat('00-00', 1234)")
        << "-1.3|0.0|(1.50)|zero|2.00|X1.500|12 mm|12-34";
    // "E+" always writes the exponent's sign and "E-" only a minus; 9.999 rounds up to 1.00E+01.
    QTest::newRow("formatfloat exponent") << out.arg("FormatFloat('0.00E+00', 1234.5) + '|' + FormatFloat('0.0E-0', 0.00012) + '|' + FormatFloat('0.00E+00', 9.999)")
                                          << "1.23E+03|1.2E-4|1.00E+01";
    // Formatting works at the ends of the double range, including the smallest subnormal,
    // 4.9E-324. A negative width taken by '*' left-justifies: "[1  ]".
    QTest::newRow("formatting at the ends of the range")
        << out.arg("FormatFloat('0.00E+000', 4.9E-324) + '|' + FormatFloat('0.0E+0', -1.7E308) + '|' + FloatToStrF(1E-320, ffGeneral, 3, 0) + '|' + "
                   "FloatToStrF(0, ffExponent, 3, 2) + '|' + Format('[%*d]', [-3, 1])")
        << "4.94E-324|-1.7E+308|1E-320|0.00E+00|[1  ]";
    // ffGeneral switches to exponent form for 0.0000012345 but not for 0.000012345. ffFixed falls
    // back to exponent form when 123456 needs more digits than the precision of 4.
    QTest::newRow("floattostrf") << out.arg("FloatToStrF(3.14159, ffFixed, 8, 2) + '|' + FloatToStrF(1234567.891, ffNumber, 15, 2) + '|' + "
                                            "FloatToStrF(1234.5, ffExponent, 4, 2) + '|' + FloatToStrF(0.000012345, ffGeneral, 3, 0) + '|' + "
                                            "FloatToStrF(0.0000012345, ffGeneral, 3, 0) + '|' + FloatToStrF(-2.5, ffFixed, 15, 0) + '|' + "
                                            "FloatToStrF(123456, ffFixed, 4, 2)")
                                 << "3.14|1,234,567.89|1.235E+03|0.0000123|1.23E-6|-3|1.235E5";
    // Without rfReplaceAll only the first match changes, and without rfIgnoreCase case must match.
    // Replaced text is not scanned again, so 'aaa' becomes "aaaaaa".
    QTest::newRow("stringreplace with flags")
        << out.arg("StringReplace('X1 x2 X3', 'X', 'U', []) + '|' + StringReplace('X1 x2 X3', 'X', 'U', [rfReplaceAll]) + '|' + "
                   "StringReplace('X1 x2 X3', 'x', 'U', [rfReplaceAll, rfIgnoreCase]) + '|' + StringReplace('x1 X2', 'X', 'U', [rfIgnoreCase]) + '|' + "
                   "StringReplace('aaa', 'a', 'aa', [rfReplaceAll])")
        << "U1 x2 X3|U1 x2 U3|U1 U2 U3|U1 X2|aaaaaa";
    // A set literal can be assigned to a dynamic array: three elements, with s[2] being 8.
    QTest::newRow("set literal as a value") << "var s: array of Integer; begin s := [3, 5, 8]; Out(IntToStr(Length(s)) + IntToStr(s[2])); end."
                                            << "38";
}

// Shared body for every table with source and output columns: the program must load and finish,
// and on failure the error text is shown.
void TestPascalPrograms::programs()
{
    QFETCH(QString, source);
    QFETCH(QString, output);
    const test::ScriptOutcome r = run_script(source, ScriptLanguage::Pascal);
    QVERIFY2(r.loaded, qPrintable(r.error.text()));
    QVERIFY2(r.status == ScriptRunStatus::Finished, qPrintable(r.error.text()));
    QCOMPARE(r.output, output);
}

// error_place gives "line:column: message", with the column pointing at the call, operator or
// statement that failed; for example "4:10" is the div in "  a := a div b;".
void TestPascalPrograms::runtime_errors_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");

    // Column 16 is where StrToInt starts, inside the IntToStr call.
    QTest::newRow("not an integer") << "begin\n  Out(IntToStr(StrToInt('12x')));\nend."
                                    << "2:16: '12x' is not a valid integer value";
    QTest::newRow("division by zero") << "var a, b: Integer;\nbegin\n  a := 1; b := 0;\n  a := a div b;\nend."
                                      << "4:10: Division by zero";
    QTest::newRow("raise without a handler") << "begin\n  Out('a');\n  raise Exception.Create('Stop here');\nend."
                                             << "3:3: Stop here";
    // The index is checked against the declared range 1..3 when the element is written.
    QTest::newRow("array index") << "var a: array[1..3] of Integer;\nbegin\n  a[4] := 1;\nend."
                                 << "3:3: Subscript out of range";
    QTest::newRow("string index") << "var s: string;\nbegin\n  s := 'ab';\n  Out(s[3]);\nend."
                                  << "4:7: Subscript out of range";
    QTest::newRow("format with a wrong argument") << "begin\n  Out(Format('%d mm', ['x']));\nend."
                                                  << "2:7: Format '%d mm' invalid or incompatible with argument";
    QTest::newRow("format with too few arguments") << "begin\n  Out(Format('%d %d', [1]));\nend."
                                                   << "2:7: Format '%d %d' invalid or incompatible with argument";
    // SetLength with 16000000 elements goes over the script memory limit.
    QTest::newRow("array over the memory limit") << "var a: array of Integer;\nbegin\n  SetLength(a, 16000000);\nend."
                                                 << "3:3: Out of script memory";
    // The error is placed at the recursive call that went too deep.
    QTest::newRow("endless recursion") << "procedure P(n: Integer);\nbegin\n  P(n + 1);\nend;\nbegin P(0) end."
                                       << "3:3: Out of stack space (calls nested too deeply)";
}

// The program must load, so these errors come from running it.
void TestPascalPrograms::runtime_errors()
{
    QFETCH(QString, source);
    QFETCH(QString, error);
    const test::ScriptOutcome r = run_script(source, ScriptLanguage::Pascal);
    QVERIFY2(r.loaded, qPrintable(r.error.text()));
    QCOMPARE(r.status, ScriptRunStatus::Failed);
    QCOMPARE(test::error_place(r.error), error);
}

// Each source must fail to load, with the position of the first problem reported.
void TestPascalPrograms::compile_errors_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("error");

    // Column 29 is b, the first required parameter after one with a default.
    QTest::newRow("default before a required parameter") << "procedure P(a: Integer = 1; b: Integer);\nbegin\nend;\nbegin\nend."
                                                          << "1:29: Parameters after one with a default value need one too";
    // With one default, P takes 1 to 2 arguments, so a bare P is too few.
    QTest::newRow("too few arguments for defaults") << "procedure P(a: Integer; b: Integer = 1);\nbegin\nend;\nbegin\n  P;\nend."
                                                    << "5:3: Wrong number of arguments for 'P': 0 given, 1 to 2 expected";

    QTest::newRow("unknown field") << "type T = record A: Integer; end;\nvar r: T;\nbegin\n  r.B := 1;\nend."
                                   << "4:5: 'T' has no field 'B'";
    // Column 4 is the dot after n.
    QTest::newRow("field of a simple variable") << "var n: Integer;\nbegin\n  n.A := 1;\nend." << "3:4: 'n' is not a record";
    // The declared range 0..2 needs three values; column 40 is the closing parenthesis after only
    // two.
    QTest::newRow("constant array of the wrong size") << "const A: array[0..2] of Integer = (1, 2);\nbegin\nend."
                                                      << "1:40: Expected 3 values, found 2";
    // An undefined forward routine is reported where the main program's begin starts.
    QTest::newRow("forward without a definition") << "procedure P; forward;\nbegin\nend."
                                                  << "2:1: 'P' is declared forward but never defined";
    // Column 11 is P in the definition, whose string parameter differs from the Integer one
    // declared forward.
    QTest::newRow("definition differs from forward") << "procedure P(a: Integer); forward;\nprocedure P(a: string);\nbegin\nend;\nbegin\nend."
                                                     << "2:11: 'P' differs from its forward declaration";
    // B is known only inside A, so the main program's call at column 7 is unknown.
    QTest::newRow("nested routine not seen outside") << "procedure A;\n  procedure B; begin end;\nbegin B end;\nbegin B end."
                                                     << "4:7: Unknown procedure 'B'";
    // The missing ';' is reported at the next statement, where the parser finds 'i'.
    QTest::newRow("missing semicolon") << "var i: Integer;\nbegin\n  i := 1\n  i := 2;\nend."
                                       << "4:3: Expected ';' or 'end', found 'i'";
    QTest::newRow("missing end") << "begin\n  Out('x');\n" << "3:1: Expected ';' or 'end', found end of file";
    // Column 9 is the '=' where ':=' was expected.
    QTest::newRow("equals for assignment") << "begin x = 1; end." << "1:9: Expected ':=' for an assignment";
    QTest::newRow("unknown type") << "var x: Foo;" << "1:8: Unknown type 'Foo'";
    QTest::newRow("break outside a loop") << "begin break; end." << "1:7: 'break' outside a loop";
    QTest::newRow("unterminated comment") << "{ never closed\nbegin end." << "1:1: Unterminated comment";
    // Comparisons don't chain: after "1 < 2" the parser expects then and finds the second '<' at
    // column 16.
    QTest::newRow("chained comparison") << "begin if 1 < 2 < 3 then Out('x'); end." << "1:16: Expected 'then'";
    QTest::newRow("wrong argument count") << "procedure P(a: Integer); begin end;\nbegin P(1, 2); end."
                                          << "2:7: Wrong number of arguments for 'P': 2 given, 1 expected";
    // Inc changes its argument, so the literal 5 at column 11 is rejected.
    QTest::newRow("var argument needs a variable") << "begin Inc(5); end." << "1:11: Variable required as argument 1 of 'Inc'";
    // Anything after the final "end." is an error; column 12 is the x.
    QTest::newRow("text after the end") << "begin end. x" << "1:12: Text after the end of the program: 'x'";
}

// A failed load is all that is checked, plus the reported place and message.
void TestPascalPrograms::compile_errors()
{
    QFETCH(QString, source);
    QFETCH(QString, error);
    const test::ScriptOutcome r = run_script(source, ScriptLanguage::Pascal);
    QVERIFY(!r.loaded);
    QCOMPARE(test::error_place(r.error), error);
}

// Generates a main() that runs the tests with a QCoreApplication.
QTEST_GUILESS_MAIN(TestPascalPrograms)
#include "test_pascal_programs.moc"
