/*
 * Drives evaluate_expression and read_letter_value through QtTest data tables. Each *_data slot
 * adds named rows of input text with the expected result, and the matching slot fetches one row at
 * a time, evaluates it and compares. Statuses are compared exactly and values through same_value,
 * which allows a relative tolerance. The stack-depth rows build deeply nested texts with nested().
 * The thread test runs the same texts on four threads against results taken first on one thread,
 * and the letter rows read the value that follows a letter or text in a machine-code line.
 */
#include "script/expression_evaluator.h"
#include "script/letter_value.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace tolvane;

namespace {

// Wraps inner in depth copies of open and close: nested("ABS(", "1", ")", 2) gives "ABS(ABS(1))",
// and depth 0 gives inner alone.
QString nested(const QString& open, const QString& inner, const QString& close, int depth)
{
    return open.repeated(depth) + inner + close.repeated(depth);
}

// Relative comparison with a floor of 1: the allowed gap is 1e-9 times the larger of 1 and |b|. An
// expected 0 allows 1e-9 absolute and an expected 1000 allows 1e-6, so expectations such as
// 1.4142135623730951 or std::exp(-88.0) need agree only to about nine digits.
bool same_value(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
}

}  // namespace

// Each *_data slot pairs with the slot of the same name, which QtTest runs once per row of that
// table.
class TestExpressionEvaluator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void evaluates_data();
    void evaluates();
    void stack_depth_data();
    void stack_depth();
    void independent_across_threads();
    void letter_value_reads_data();
    void letter_value_reads();
};

void TestExpressionEvaluator::evaluates_data()
{
    // The column order fixes the order of each row's << values: text, expected value, expected
    // status.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("status");

    // Preparation.
    QTest::newRow("comma is a decimal point") << "1,5" << 1.5 << 1;
    // Spaces are dropped before parsing, so "1 . 5" reads as 1.5 and "S IN(3 0)" as SIN(30). A
    // text with nothing left, as in the empty and all-space rows, expects status 9 rather than the
    // syntax status 0.
    QTest::newRow("spaces removed inside a number") << "1 . 5" << 1.5 << 1;
    QTest::newRow("spaces removed inside a name") << "S IN(3 0)" << 0.5 << 1;
    QTest::newRow("empty") << "" << 0.0 << 9;
    QTest::newRow("only spaces") << "   " << 0.0 << 9;

    // Precedence, associativity and the "*" "/" status.
    QTest::newRow("product") << "3*4" << 12.0 << 2;
    QTest::newRow("product before sum") << "2+3*4" << 14.0 << 2;
    QTest::newRow("parentheses") << "(2+3)*4" << 20.0 << 2;
    QTest::newRow("quotient") << "10/4" << 2.5 << 2;
    QTest::newRow("subtraction left-assoc") << "10-4-3" << 3.0 << 1;
    // Left association gives (100/10)/5 = 2; grouping from the right would give 100/2 = 50.
    QTest::newRow("division left-assoc") << "100/10/5" << 2.0 << 2;
    // Right association gives 2^(3^2) = 2^9 = 512; grouping from the left would give 8^2 = 64.
    QTest::newRow("power right-assoc") << "2^3^2" << 512.0 << 1;
    QTest::newRow("power before product") << "3*2^2" << 12.0 << 2;
    QTest::newRow("square root by power") << "2^0.5" << 1.4142135623730951 << 1;
    QTest::newRow("sum of products") << "1*2+3*4-10/5" << 12.0 << 2;

    // Unary minus: once, on a primary.
    QTest::newRow("unary minus on a product") << "-3.25*2" << -6.5 << 2;
    // The minus after * starts a new primary, so 2*-3 is accepted, unlike a second unary minus in
    // a row.
    QTest::newRow("minus after an operator") << "2*-3" << -6.0 << 2;
    QTest::newRow("minus before parentheses") << "-(2+3)" << -5.0 << 1;
    QTest::newRow("minus before a function") << "-SIN(30)" << -0.5 << 1;
    // The minus binds to the base of the power here, and the row expects value 0 with status 5,
    // like the zero-base row 0^2 below.
    QTest::newRow("minus on the base of a power") << "-2^2" << 0.0 << 5;
    // A second unary minus and a leading plus are both syntax errors. By contrast, 1--5 is 1 minus
    // (-5) = 6, because the second minus begins a primary after a binary operator.
    QTest::newRow("double minus") << "--5" << 0.0 << 0;
    QTest::newRow("leading plus") << "+5" << 0.0 << 0;
    QTest::newRow("minus after a minus operator") << "1--5" << 6.0 << 1;

    // Numbers.
    QTest::newRow("exponent") << "1E3" << 1000.0 << 1;
    QTest::newRow("negative exponent") << "25E-2" << 0.25 << 1;
    QTest::newRow("signed exponent") << "1.5E+2" << 150.0 << 1;
    QTest::newRow("exponent without digits") << "1E" << 0.0 << 5;
    QTest::newRow("exponent sign without digits") << "1E-" << 0.0 << 5;
    // The exponent takes at most three digits: 1E1234 stops after 1E123, and the leftover 4 is a
    // second number, which gives syntax status 0.
    QTest::newRow("fourth exponent digit is a second number") << "1E1234" << 0.0 << 0;
    // Only an upper-case E starts an exponent; in 1e3 the e is a stray letter.
    QTest::newRow("lower-case exponent") << "1e3" << 0.0 << 0;
    QTest::newRow("leading point") << ".5" << 0.5 << 1;
    // A point with no digits on either side still reads as the number 0 with status 1.
    QTest::newRow("point alone") << "." << 0.0 << 1;
    QTest::newRow("trailing point") << "7." << 7.0 << 1;
    QTest::newRow("two points") << "1.2.3" << 0.0 << 0;
    // Overflow of a literal gives status 5, while underflow in the next row just gives 0 with
    // status 1.
    QTest::newRow("too large for a double") << "1E999" << 0.0 << 5;
    QTest::newRow("too small for a double") << "1E-999" << 0.0 << 1;
    // 400 nines is about 1E400 and overflows like 1E999. The next row is "0." followed by 400
    // zeros and a 1, about 1E-401, and it underflows like 1E-999.
    QTest::newRow("long digit run") << QString(400, QLatin1Char('9')) << 0.0 << 5;
    QTest::newRow("long zero fraction") << "0." + QString(400, QLatin1Char('0')) + "1" << 0.0 << 1;

    // Functions, angles in degrees.
    QTest::newRow("SIN") << "SIN(30)" << 0.5 << 1;
    QTest::newRow("COS") << "COS(60)" << 0.5 << 1;
    QTest::newRow("TAN") << "TAN(45)" << 1.0 << 1;
    QTest::newRow("COTAN") << "COTAN(45)" << 1.0 << 1;
    // The rows named "before" check that the longer names ATAN and SQRT are not taken for TAN and
    // SQR. Angles are in degrees on both sides, so ATAN(1) gives 45.
    QTest::newRow("ATAN before TAN") << "ATAN(1)" << 45.0 << 1;
    QTest::newRow("ABS") << "ABS(-2.5)" << 2.5 << 1;
    QTest::newRow("EXP") << "EXP(1)" << 2.718281828459045 << 1;
    QTest::newRow("LN") << "LN(EXP(2))" << 2.0 << 1;
    QTest::newRow("SQRT before SQR") << "SQRT(16)" << 4.0 << 1;
    QTest::newRow("SQR") << "SQR(-3)" << 9.0 << 1;
    // ROUND sends exact halves to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
    // Other values go to the nearest, so -2.6 gives -3.
    QTest::newRow("ROUND half to even down") << "ROUND(2.5)" << 2.0 << 1;
    QTest::newRow("ROUND half to even up") << "ROUND(3.5)" << 4.0 << 1;
    QTest::newRow("ROUND negative half") << "ROUND(-2.5)" << -2.0 << 1;
    QTest::newRow("ROUND nearest") << "ROUND(-2.6)" << -3.0 << 1;
    QTest::newRow("TRUNC toward zero") << "TRUNC(-2.7)" << -2.0 << 1;
    QTest::newRow("FIX toward zero") << "FIX(-2.7)" << -2.0 << 1;
    QTest::newRow("function of an expression") << "SQRT(3*3+4*4)" << 5.0 << 2;
    // Traced: SQR(2.5) = 6.25, the minus gives -6.25, TRUNC toward zero gives -6, and ABS gives 6.
    QTest::newRow("nested functions") << "ABS(TRUNC(-SQR(2.5)))" << 6.0 << 1;
    QTest::newRow("lower-case function") << "abs(2)" << 0.0 << 0;
    QTest::newRow("unknown word") << "PI" << 0.0 << 0;
    QTest::newRow("function without parentheses") << "SIN30" << 0.0 << 0;
    // A function name must be followed at once by "(" and must be exactly the name, so SIN30 and
    // COSX(1) both give status 0.
    QTest::newRow("longer word after a function name") << "COSX(1)" << 0.0 << 0;

    // Mathematical errors: value 0, status 5 or 6.
    QTest::newRow("division by zero") << "1/0" << 0.0 << 6;
    QTest::newRow("zero base") << "0^2" << 0.0 << 5;
    QTest::newRow("power too large") << "10^40" << 0.0 << 5;
    QTest::newRow("power too small") << "10^-40" << 0.0 << 5;
    QTest::newRow("LN of zero") << "LN(0)" << 0.0 << 5;
    QTest::newRow("SQRT of negative") << "SQRT(-1)" << 0.0 << 5;
    // EXP accepts -88, which is checked against std::exp(-88.0), but refuses 89.
    QTest::newRow("EXP too large") << "EXP(89)" << 0.0 << 5;
    QTest::newRow("EXP at its limit") << "EXP(-88)" << std::exp(-88.0) << 1;
    QTest::newRow("SQR out of range") << "SQR(2E18)" << 0.0 << 5;
    // ROUND and TRUNC refuse ±2E9 and SQR refuses 2E18, although each result would still fit in a
    // double.
    QTest::newRow("ROUND out of range") << "ROUND(2E9)" << 0.0 << 5;
    QTest::newRow("TRUNC out of range") << "TRUNC(-2E9)" << 0.0 << 5;
    QTest::newRow("COTAN of zero") << "COTAN(0)" << 0.0 << 5;
    QTest::newRow("product overflows") << "1E300*1E300" << 0.0 << 6;
    // LN(-1) sits inside a product here, and the row expects status 6, not the 5 that LN(0) gives
    // on its own.
    QTest::newRow("error inside a valid sum") << "1+2*LN(-1)" << 0.0 << 6;

    // Syntax errors: value 0, status 0, whatever mathematical error came first.
    QTest::newRow("letter after a number") << "5X" << 0.0 << 0;
    QTest::newRow("number before parentheses") << "2(3)" << 0.0 << 0;
    QTest::newRow("colon") << "1:2" << 0.0 << 0;
    QTest::newRow("unclosed parenthesis") << "(1" << 0.0 << 0;
    QTest::newRow("stray close") << "1)" << 0.0 << 0;
    QTest::newRow("empty parentheses") << "()" << 0.0 << 0;
    QTest::newRow("leading product") << "*2" << 0.0 << 0;
    // A later syntax error outweighs an earlier mathematical one: 1/0 alone gives 6, but the
    // dangling + makes it 0.
    QTest::newRow("trailing operator after an error") << "1/0+" << 0.0 << 0;
    // A tab is not removed like a space, so it makes a syntax error.
    QTest::newRow("tab") << "1\t+2" << 0.0 << 0;
    QTest::newRow("character outside ASCII") << QString::fromUtf8("1\u00bd") << 0.0 << 0;
    QTest::newRow("NUL") << QString(QChar(0)) << 0.0 << 0;
}

void TestExpressionEvaluator::evaluates()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(int, status);
    const ExpressionResult r = evaluate_expression(text);
    // The status is compared first, so a row with the wrong status reports that before any value
    // mismatch.
    QCOMPARE(r.status, status);
    QVERIFY2(same_value(r.value, value),
             qPrintable(QStringLiteral("got %1, expected %2").arg(r.value, 0, 'g', 17).arg(value)));
}

// Every shifted token takes one of the 20 stack entries.
void TestExpressionEvaluator::stack_depth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("status");

    // k parentheses need k entries, then the inner expression and the
    // shifted ")" one each.
    QTest::newRow("18 parentheses: 20 entries") << nested("(", "1", ")", 18) << 1;
    QTest::newRow("19 parentheses: 21 entries") << nested("(", "1", ")", 19) << 0;
    // Each "ABS(" costs two entries, the name and the parenthesis: 9 × 2 + 2 = 20 and 10 × 2 + 2 =
    // 22. The "-(" row also costs two entries per step.
    QTest::newRow("9 functions: 20 entries") << nested("ABS(", "1", ")", 9) << 1;
    QTest::newRow("10 functions: 22 entries") << nested("ABS(", "1", ")", 10) << 0;
    QTest::newRow("minus and parenthesis: 20 entries") << nested("-(", "1", ")", 9) << 1;
    // Each "1+(" costs three entries: 6 × 3 + 2 = 20 and 7 × 3 + 2 = 23.
    QTest::newRow("sum chain: 20 entries") << nested("1+(", "1", ")", 6) << 1;
    QTest::newRow("sum chain: 23 entries") << nested("1+(", "1", ")", 7) << 0;
    // Right association keeps every operand and ^ shifted until the end. "1^" nine times plus "1"
    // is 19 tokens, and ten times is 21.
    QTest::newRow("power chain: 19 entries") << QStringLiteral("1^").repeated(9) + "1" << 1;
    QTest::newRow("power chain: 21 entries") << QStringLiteral("1^").repeated(10) + "1" << 0;
    // Left association lets each 1+1 reduce before the next + is shifted, so 500 additions never
    // come near 20 entries.
    QTest::newRow("long flat sum stays shallow") << QStringLiteral("1+").repeated(500) + "1" << 1;
}

void TestExpressionEvaluator::stack_depth()
{
    QFETCH(QString, text);
    QFETCH(int, status);
    QCOMPARE(evaluate_expression(text).status, status);
}

// Evaluations keep no shared state: the same texts on several threads at once
// give the same results as one after another.
void TestExpressionEvaluator::independent_across_threads()
{
    // The texts cover a plain success, the error statuses of 1/0 and 1E, a product, nesting and a
    // syntax error.
    const QStringList texts = {"SIN(30)+1", "1/0", "2*-3", "(((1)))", "--5", "1E"};
    std::vector<ExpressionResult> expected;
    // The expected results are taken on this thread before any worker starts.
    for (const QString& t : texts)
        expected.push_back(evaluate_expression(t));

    // It is atomic because all four workers may increment it at once.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The lambda captures everything by reference but t by value, so each worker keeps its own
        // offset after the loop moves on.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // Offsetting by t makes the threads evaluate different texts at the same step.
                // Over 20000 rounds and 6 texts, each thread evaluates each text about 3333 times.
                const int k = (i + t) % texts.size();
                const ExpressionResult r = evaluate_expression(texts[k]);
                // The value is compared with exact != on purpose: the same text must give the
                // identical double, not merely a close one.
                if (r.status != expected[k].status || r.value != expected[k].value)
                    ++mismatches;
            }
        });
    }
    // All threads are joined before the counter is read, so every increment has been counted.
    for (auto& th : threads)
        th.join();
    QCOMPARE(mismatches.load(), 0);
}

void TestExpressionEvaluator::letter_value_reads_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<bool>("tab_counts");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("has_run");
    QTest::addColumn<double>("value");

    QTest::newRow("plain") << "M98P1234" << "P" << false << true << true << 1234.0;
    QTest::newRow("spaces inside") << "M98 P 12 34" << "P" << false << true << true << 1234.0;
    // The run after the letter is evaluated as an expression, so P1000+234 gives 1234 and X1.5*2
    // gives 3.
    QTest::newRow("expression") << "M98 P1000+234" << "P" << false << true << true << 1234.0;
    QTest::newRow("product") << "G1 X1.5*2" << "X" << false << true << true << 3.0;
    // The run stops at the next word or at a comment, so N10G1X5 gives 10 and O12 (FLANGE) gives
    // 12.
    QTest::newRow("stops at the next word") << "N10G1X5" << "N" << false << true << true << 10.0;
    QTest::newRow("stops at a comment") << "O12 (FLANGE)" << "O" << false << true << true << 12.0;
    QTest::newRow("colon program number") << ":345" << ":" << false << true << true << 345.0;
    // The letter may be any text, here "(G*", and it is matched as written.
    QTest::newRow("text as letter") << "(G* 12)" << "(G*" << false << true << true << 12.0;
    QTest::newRow("first occurrence only") << "X1 X2" << "X" << false << true << true << 1.0;
    // Unlike in evaluate_expression, a comma ends the run here instead of acting as a decimal
    // point, so X1,5 gives 1.
    QTest::newRow("comma ends the run") << "X1,5" << "X" << false << true << true << 1.0;
    QTest::newRow("negative") << "Z-0.5" << "Z" << false << true << true << -0.5;
    // letter_found is false when the text is absent, differs in case or is empty. has_run is false
    // when nothing usable follows the letter, as with "N" alone.
    QTest::newRow("letter missing") << "G1 X5" << "N" << false << false << false << 0.0;
    QTest::newRow("case matters") << "x5" << "X" << false << false << false << 0.0;
    QTest::newRow("empty letter") << "X5" << "" << false << false << false << 0.0;
    QTest::newRow("empty run") << "N" << "N" << false << true << false << 0.0;
    // A run that is present but fails, such as X- or X1/0, still sets has_run and gives value 0.
    QTest::newRow("invalid run") << "G1 X-" << "X" << false << true << true << 0.0;
    QTest::newRow("mathematical error") << "X1/0" << "X" << false << true << true << 0.0;
    // With Standard, the tab ends the run before 5 and leaves it empty. With WithTab, the tab
    // joins the run, and as a syntax error in the expression it gives 0.
    QTest::newRow("tab ends the run") << "X\t5" << "X" << false << true << false << 0.0;
    QTest::newRow("tab kept in the run") << "X\t5" << "X" << true << true << true << 0.0;
}

void TestExpressionEvaluator::letter_value_reads()
{
    QFETCH(QString, line);
    QFETCH(QString, letter);
    QFETCH(bool, tab_counts);
    QFETCH(bool, found);
    QFETCH(bool, has_run);
    QFETCH(double, value);
    // tab_counts selects the character set that may form the run.
    const LetterValue v = read_letter_value(
        line, letter, tab_counts ? ValueRunChars::WithTab : ValueRunChars::Standard);
    QCOMPARE(v.letter_found, found);
    QCOMPARE(v.has_run, has_run);
    QVERIFY(same_value(v.value, value));
    // The two-argument letter_value is checked against the same expected value, but only on rows
    // that use the Standard set.
    if (!tab_counts)
        QVERIFY(same_value(letter_value(line, letter), value));
}

// Builds main() with a QCoreApplication and runs every private slot. The .moc include supplies the
// Q_OBJECT code for a class declared in this .cpp file.
QTEST_GUILESS_MAIN(TestExpressionEvaluator)
#include "test_expression_evaluator.moc"
