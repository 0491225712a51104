/*
 * Evaluates arithmetic typed into the money calculator and runs the dialog around it. An Evaluator
 * walks the text by recursive descent (expression, term, factor, number) and holds every value as
 * a 128-bit count of the smallest unit kept. Sums are therefore exact, while products and
 * quotients go through multiplyScaled and divideScaled, which round halves to even. Calculate and
 * CalculateRate wrap the Evaluator, and Calculate also checks the Money range. The dialog
 * evaluates again on every edit through updateResult. btnOkClick, btnEqualsClick, Execute and
 * ExecuteRate use the same evaluation, in amount or rate mode as FRateMode says.
 */
#include "widgets/CalculatorDialog.h"

#include "core/Guarded.h"
#include "core/NumberText.h"
#include "core/Prompter.h"
#include "widgets/AppIcons.h"
#include "widgets/DialogParts.h"
#include "widgets/MoneyEdit.h"

#include <limits>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using i128 = __int128;
using u128 = unsigned __int128;
// Deeper nesting than any person types; keeps the recursion bounded.
constexpr int kMaxDepth = 200;

bool isBlank(QChar c)
{
    // Tab, no-break space and narrow no-break space count as blanks as well as the plain space, so
    // an amount grouped by the locale still parses.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x00A0) || c == QChar(0x202F);
}

bool isDigit(QChar c)
{
    // Only ASCII digits count; any other digit falls through to the bad-character message in
    // factor.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

u128 magnitude(i128 v)
{
    // The negation is done in unsigned arithmetic, so even the most negative i128, whose signed
    // negation would overflow, gives its true magnitude.
    return v < 0 ? -u128(v) : u128(v);
}

// The quotient q with the remainder r of a division by d, rounded (halves to
// even) and signed, when it fits.
bool roundedResult(bool negative, u128 q, u128 r, u128 d, i128 &out)
{
    // q is checked both before and after the round-up, because adding one to exactly the largest
    // i128 would not fit. r > d - r tests r > d/2 without forming 2r, and r == d - r is the exact
    // half, which rounds up only an odd q. With d = 10 and r = 5, q = 2 stays 2 and q = 3 becomes
    // 4. The sign is applied to the rounded magnitude, so negative halves round the same way.
    constexpr u128 largest = u128(std::numeric_limits<i128>::max());
    if (q > largest)
        return false;
    if (r > d - r || (r == d - r && (q & 1)))
        ++q;
    if (q > largest)
        return false;
    out = negative ? -i128(q) : i128(q);
    return true;
}

// a * b / scale rounded, halves to even. The product is never formed whole,
// so numbers held to many decimals multiply without overflowing on the way;
// false when the result itself does not fit.
bool multiplyScaled(i128 a, i128 b, i128 scale, i128 &out)
{
    // Example with scale 10000, 1.5 × 2.25: ua = 15000 (ah 1, al 5000) and ub = 22500 (bh 2, bl
    // 2500). q = 22500 + 10000 = 32500, low = 12500000, and low / s = 1250, so q = 33750 with
    // remainder 0, which is 3.375.
    const u128 ua = magnitude(a), ub = magnitude(b), s = u128(scale);
    const u128 ah = ua / s, al = ua % s, bh = ub / s, bl = ub % s;
    // ua * ub / s = ah * ub + al * bh + al * bl / s; al * bl stays below s * s.
    u128 q, t;
    if (__builtin_mul_overflow(ah, ub, &q) || __builtin_mul_overflow(al, bh, &t) || __builtin_add_overflow(q, t, &q))
        return false;
    // al and bl are each below s, so their product stays below s², and 10^36 still fits in 128
    // bits for the largest scale used here.
    const u128 low = al * bl;
    if (__builtin_add_overflow(q, low / s, &q))
        return false;
    return roundedResult((a < 0) != (b < 0), q, low % s, s, out);
}

// a * scale / b rounded, halves to even, by long division; b is not 0.
bool divideScaled(i128 a, i128 b, i128 scale, i128 &out)
{
    // The integer part of ua / ub is scaled first. The loop then adds one decimal digit per pass
    // until place reaches s, which gives log10(s) digits. Example with scale 10000, 1 / 3: ua =
    // 10000, ub = 30000, q = 0, and four passes each give digit 3 with r = 10000. The result is
    // 3333, and the final remainder is below half, so it stays 0.3333.
    const u128 ua = magnitude(a), ub = magnitude(b), s = u128(scale);
    u128 q;
    if (__builtin_mul_overflow(ua / ub, s, &q))
        return false;
    u128 r = ua % ub;
    u128 fraction = 0;
    for (u128 place = 1; place < s; place *= 10) {
        // The next digit is 10 * r / b. With a divisor near the top of the
        // range 10 * r itself does not fit, so r is added ten times modulo b.
        u128 digit = 0, next = 0;
        for (int i = 0; i < 10; ++i) {
            // Adding r when next has already reached ub - r would cross ub, so ub - r is taken off
            // and a digit is counted instead. After ten passes digit = floor(10r / ub) and next =
            // 10r mod ub, and no value ever exceeds ub.
            if (next >= ub - r) {
                next -= ub - r;
                ++digit;
            } else {
                next += r;
            }
        }
        // fraction stays below s, since it gets log10(s) digits of at most 9 each.
        fraction = fraction * 10 + digit;
        r = next;
    }
    if (__builtin_add_overflow(q, fraction, &q))
        return false;
    // The remainder left after the last digit decides the rounding of the final unit.
    return roundedResult((a < 0) != (b < 0), q, r, ub, out);
}

i128 powerOfTen(int n)
{
    // There is no overflow check: the callers here pass 4 or RateDecimals (18), and both fit in an
    // i128.
    i128 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Recursive descent over numbers held as 128-bit counts of units of the last
// decimal kept: ten-thousandths for amounts, finer for rates.
class Evaluator
{
public:
    // For a rate, decimals beyond those kept round the number instead of
    // being refused, and a result too large is said to be no rate.
    enum Kind { Amount, Rate };
    // s is held by reference, so the text must outlive the Evaluator; both callers build it from
    // their own parameter in the same scope.
    explicit Evaluator(const QString &text, Kind kind = Amount, int decimals = 4)
        : s(text), decimals(decimals), roundExtra(kind == Rate), kUnits(powerOfTen(decimals)),
          tooBigResult(kind == Rate
                           ? QStringLiteral("Слишком большое число: результат не может быть курсом валюты.")
                           : QStringLiteral("Слишком большое число: результат не помещается в денежную сумму."))
    {
        // A decimal point or group separator longer than one character falls back to '.' and to no
        // group mark. '.' is accepted as a decimal in any case.
        const QString dp = locale.decimalPoint();
        decimalMark = dp.size() == 1 ? dp.at(0) : QLatin1Char('.');
        const QString gs = locale.groupSeparator();
        groupMark = gs.size() == 1 ? gs.at(0) : QChar();
    }

    // The whole text must be consumed. A character left over after a complete expression gets a
    // message chosen by what it is, with positions counted from 1.
    bool run(i128 &result)
    {
        skipBlanks();
        if (pos >= s.size())
            return fail(QStringLiteral("Введите выражение."));
        if (!expression(result, 0))
            return false;
        skipBlanks();
        if (pos < s.size()) {
            const QChar c = s.at(pos);
            if (c == QLatin1Char(')'))
                return fail(QStringLiteral("Лишняя закрывающая скобка в позиции %1.").arg(pos + 1));
            if (isDigit(c) || c == QLatin1Char('(') || isDecimal(c))
                return fail(QStringLiteral("Ожидался знак действия в позиции %1.").arg(pos + 1));
            return badCharacter();
        }
        return true;
    }

    // Holds the first failure's message. fail() never overwrites it, so later failures on the way
    // out of the recursion do not replace the first cause.
    QString error;

private:
    const QString &s;
    const int decimals;
    const bool roundExtra;
    const i128 kUnits;
    const QString tooBigResult;
    qsizetype pos = 0;
    QLocale locale;
    QChar decimalMark;
    QChar groupMark;

    bool fail(const QString &message)
    {
        if (error.isEmpty())
            error = message;
        return false;
    }
    bool badCharacter()
    {
        return fail(QStringLiteral("Недопустимый символ «%1» в позиции %2.").arg(s.at(pos)).arg(pos + 1));
    }
    bool overflow() { return fail(tooBigResult); }

    bool isDecimal(QChar c) const { return c == QLatin1Char('.') || c == decimalMark; }
    // A group mark that is also a decimal mark is not treated as grouping, so '.' always reads as
    // the decimal point.
    bool isGroup(QChar c) const { return isBlank(c) || (!groupMark.isNull() && c == groupMark && !isDecimal(c)); }

    void skipBlanks()
    {
        while (pos < s.size() && isBlank(s.at(pos)))
            ++pos;
    }

    // Reads the next operator among those given, or returns a null char.
    QChar takeOperator(const QString &accepted)
    {
        skipBlanks();
        if (pos >= s.size())
            return {};
        QChar c = s.at(pos);
        // The typographic minus, times and division signs are read as the ASCII operators before
        // the accepted set is checked.
        if (c == QChar(0x2212))
            c = QLatin1Char('-');
        else if (c == QChar(0x00D7))
            c = QLatin1Char('*');
        else if (c == QChar(0x00F7))
            c = QLatin1Char('/');
        if (!accepted.contains(c))
            return {};
        ++pos;
        return c;
    }

    // The operators are left-associative, so each + or - applies to the running total: 10-2-3 is
    // 5. Overflow of the exact sum fails with the too-large message.
    bool expression(i128 &out, int depth)
    {
        if (!term(out, depth))
            return false;
        for (;;) {
            const QChar op = takeOperator(QStringLiteral("+-"));
            if (op.isNull())
                return true;
            i128 rhs;
            if (!term(rhs, depth))
                return false;
            const bool bad = op == QLatin1Char('+') ? __builtin_add_overflow(out, rhs, &out)
                                                    : __builtin_sub_overflow(out, rhs, &out);
            if (bad)
                return overflow();
        }
    }

    // Products and quotients chain left to right, and each is rounded at once: with four decimals
    // 1/3*3 gives 0.9999, not 1.
    bool term(i128 &out, int depth)
    {
        if (!factor(out, depth))
            return false;
        for (;;) {
            const QChar op = takeOperator(QStringLiteral("*/"));
            if (op.isNull())
                return true;
            i128 rhs;
            if (!factor(rhs, depth))
                return false;
            if (op == QLatin1Char('*')) {
                if (!multiplyScaled(out, rhs, kUnits, out))
                    return overflow();
            } else {
                // Zero is refused here because divideScaled requires a divisor that is not 0.
                if (rhs == 0)
                    return fail(QStringLiteral("Деление на ноль."));
                if (!divideScaled(out, rhs, kUnits, out))
                    return overflow();
            }
        }
    }

    // Only unary signs and parentheses raise depth, so both "((((…" and "----…" stop at kMaxDepth
    // before the stack runs out.
    bool factor(i128 &out, int depth)
    {
        if (depth > kMaxDepth)
            return fail(QStringLiteral("Слишком сложное выражение."));
        const QChar sign = takeOperator(QStringLiteral("+-"));
        if (!sign.isNull()) {
            if (!factor(out, depth + 1))
                return false;
            if (sign == QLatin1Char('-'))
                out = -out;
            return true;
        }
        skipBlanks();
        if (pos >= s.size())
            return fail(QStringLiteral("Выражение не закончено: ожидалось число."));
        const QChar c = s.at(pos);
        if (c == QLatin1Char('(')) {
            ++pos;
            if (!expression(out, depth + 1))
                return false;
            skipBlanks();
            if (pos >= s.size() || s.at(pos) != QLatin1Char(')'))
                return pos >= s.size() ? fail(QStringLiteral("Не хватает закрывающей скобки."))
                                       : fail(QStringLiteral("Ожидалась закрывающая скобка в позиции %1.").arg(pos + 1));
            ++pos;
            return true;
        }
        if (isDigit(c) || isDecimal(c))
            return number(out);
        // An operator standing where a number belongs gets a message with its position; any other
        // character is reported as a bad character.
        if (c == QLatin1Char(')') || QStringLiteral("*/\u00D7\u00F7").contains(c))
            return fail(QStringLiteral("Ожидалось число в позиции %1.").arg(pos + 1));
        return badCharacter();
    }

    // Digits, optionally grouped by a blank (or the locale's group mark)
    // before each run of exactly three digits, then a decimal mark and up to
    // the decimals kept.
    bool number(i128 &out)
    {
        // whole counts the integer digits and fraction the kept decimals, and out = whole × kUnits
        // + fraction. Example with four decimals, "1 234.5": whole 1234, fraction 5 padded to
        // 5000, out 12345000.
        const qsizetype start = pos;
        i128 whole = 0;
        bool anyDigit = false;
        bool tooBig = false;
        auto addDigit = [&](QChar d) {
            anyDigit = true;
            whole = whole * 10 + (d.unicode() - '0');
            // Far beyond any amount: stop counting before the number wraps.
            if (whole > i128(1) << 100) {
                tooBig = true;
                whole = i128(1) << 100;
            }
        };
        while (pos < s.size()) {
            const QChar c = s.at(pos);
            if (isDigit(c)) {
                addDigit(c);
                ++pos;
            } else if (anyDigit && isGroup(c) && pos + 3 < s.size() && isDigit(s.at(pos + 1))
                       && isDigit(s.at(pos + 2)) && isDigit(s.at(pos + 3))
                       && (pos + 4 >= s.size() || !isDigit(s.at(pos + 4)))) {
                ++pos;
            } else {
                break;
            }
        }
        i128 fraction = 0;
        if (pos < s.size() && isDecimal(s.at(pos))) {
            ++pos;
            int digits = 0;
            bool extra = false;
            int firstDropped = 0;
            bool moreDropped = false; // a digit other than 0 after the first dropped one
            while (pos < s.size() && isDigit(s.at(pos))) {
                anyDigit = true;
                const int digit = s.at(pos).unicode() - '0';
                // Digits up to the count kept are added to fraction. The first digit beyond them
                // is remembered for rounding, and any later non-zero digit only marks that the
                // rest lies above an exact half.
                if (digits < decimals)
                    fraction = fraction * 10 + digit;
                else if (digits == decimals)
                    firstDropped = digit;
                else if (digit != 0)
                    moreDropped = true;
                // Only a non-zero digit past those kept sets extra, so trailing zeros such as
                // 1.50000 are accepted even for amounts.
                if (digits >= decimals && digit != 0)
                    extra = true;
                ++digits;
                ++pos;
            }
            if (extra && !roundExtra)
                return fail(
                    QStringLiteral("В числе «%1» больше четырёх знаков после запятой.").arg(s.mid(start, pos - start)));
            // Fewer typed decimals are padded: ".5" with four kept becomes 5000.
            for (int i = qMin(digits, decimals); i < decimals; ++i)
                fraction *= 10;
            // Halves to even, as every step of the arithmetic rounds.
            if (firstDropped > 5 || (firstDropped == 5 && (moreDropped || (fraction & 1))))
                ++fraction;
        }
        // A lone decimal mark with no digit on either side is not a number.
        if (!anyDigit)
            return fail(QStringLiteral("Ожидалось число в позиции %1.").arg(start + 1));
        if (tooBig || __builtin_mul_overflow(whole, kUnits, &out))
            return fail(QStringLiteral("Слишком большое число «%1».").arg(s.mid(start, pos - start).trimmed()));
        out += fraction;
        return true;
    }
};

// The result with grouped thousands and as many decimals as it has (2 to 4).
QString resultText(Money m)
{
    // The decimals shown follow the trailing zeros of the fractional units. A remainder of 2500
    // shows two decimals, 2530 three and 2531 four; negative remainders give the same test.
    const qint64 rest = m.units() % Money::UnitsPerWhole;
    const int decimals = rest % 100 == 0 ? 2 : (rest % 10 == 0 ? 3 : 4);
    return MoneyEdit::formatAmount(m, decimals, true);
}

} // namespace

bool CalculatorDialog::Calculate(const QString &expression, Money *result, QString *error)
{
    // The amount defaults of four decimals apply. The i128 result is checked against Money's range
    // before it is narrowed to qint64, and result and error may be null.
    Evaluator e(expression);
    i128 units = 0;
    if (!e.run(units)) {
        if (error)
            *error = e.error;
        return false;
    }
    if (units > i128(Money::max().units()) || units < i128(Money::min().units())) {
        if (error)
            *error = QStringLiteral("Слишком большое число: результат не помещается в денежную сумму.");
        return false;
    }
    if (result)
        *result = Money::fromUnits(qint64(units));
    return true;
}

bool CalculatorDialog::CalculateRate(const QString &expression, double *result, QString *error, QString *text)
{
    Evaluator e(expression, Evaluator::Rate, RateDecimals);
    i128 units = 0;
    if (!e.run(units)) {
        if (error)
            *error = e.error;
        return false;
    }
    // The exact count of 10^-18 units is divided in long double and narrowed to double, so the
    // rate carries only double precision. text is formatted from that double, and no range is
    // checked beyond what the Evaluator refuses.
    const double rate = double(static_cast<long double>(units) / static_cast<long double>(powerOfTen(RateDecimals)));
    if (text)
        *text = NumberText::general(rate);
    if (result)
        *result = rate;
    return true;
}

CalculatorDialog::CalculatorDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmCalculator"));
    setWindowTitle(QStringLiteral("Калькулятор"));
    // The custom hint with only the title and close hints leaves just those two on the frame.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    editExpression = new QLineEdit(this);
    editExpression->setObjectName(QStringLiteral("editExpression"));
    editExpression->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editExpression->setPlaceholderText(QStringLiteral("например, 1500+250*2"));
    QFont big = editExpression->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    editExpression->setFont(big);

    lbResult = new QLabel(this);
    lbResult->setObjectName(QStringLiteral("lbResult"));
    lbResult->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbResult->setWordWrap(true);
    // The minimum height leaves room for an error message wrapped onto two lines.
    lbResult->setMinimumHeight(lbResult->fontMetrics().height() * 2);

    auto *keys = new QGridLayout;
    keys->setSpacing(4);
    // The decimal key inserts the locale's decimal point, which the Evaluator accepts alongside
    // '.'.
    const QString dp = QLocale().decimalPoint();
    struct Key {
        const char *name;
        QString caption;
        QString insert;
    };
    // C, ← and = have an empty insert text, so addKey gives them no insert connection; they are
    // wired below by object name, which must match this table.
    const Key layout[4][5] = {
        {{"btnKey7", "7", "7"}, {"btnKey8", "8", "8"}, {"btnKey9", "9", "9"}, {"btnDivide", "÷", "/"}, {"btnClear", "C", {}}},
        {{"btnKey4", "4", "4"}, {"btnKey5", "5", "5"}, {"btnKey6", "6", "6"}, {"btnMultiply", "×", "*"}, {"btnBackspace", "←", {}}},
        {{"btnKey1", "1", "1"}, {"btnKey2", "2", "2"}, {"btnKey3", "3", "3"}, {"btnSubtract", "−", "-"}, {"btnOpen", "(", "("}},
        {{"btnKey0", "0", "0"}, {"btnDecimal", dp, dp}, {"btnEquals", "=", {}}, {"btnAdd", "+", "+"}, {"btnClose", ")", ")"}},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c)
            keys->addWidget(addKey(QLatin1String(layout[r][c].name), layout[r][c].caption, layout[r][c].insert), r, c);
    connect(findChild<QToolButton *>(QStringLiteral("btnClear")), &QToolButton::clicked, editExpression,
            &QLineEdit::clear);
    connect(findChild<QToolButton *>(QStringLiteral("btnBackspace")), &QToolButton::clicked, editExpression,
            &QLineEdit::backspace);
    connect(findChild<QToolButton *>(QStringLiteral("btnEquals")), &QToolButton::clicked, this,
            &CalculatorDialog::btnEqualsClick);

    btnOk = DialogParts::okButton(this);
    btnCancel = DialogParts::cancelButton(this);
    connect(btnOk, &QPushButton::clicked, this, guarded(this, &CalculatorDialog::btnOkClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *main = new QVBoxLayout(this);
    main->addWidget(editExpression);
    main->addWidget(lbResult);
    main->addLayout(keys);
    main->addSpacing(6);
    main->addLayout(DialogParts::buttonRow(btnOk, btnCancel));

    // Every edit of the line evaluates it again into the result label.
    connect(editExpression, &QLineEdit::textChanged, this, &CalculatorDialog::updateResult);
    setValue(Money());
}

QToolButton *CalculatorDialog::addKey(const QString &objectName, const QString &caption, const QString &insert)
{
    auto *b = new QToolButton(this);
    b->setText(caption);
    b->setObjectName(objectName);
    // The keys never take the focus, so typing goes on in the expression line
    // and Enter still means OK.
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(40, 30);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (!insert.isEmpty())
        connect(b, &QToolButton::clicked, this, [this, insert] { editExpression->insert(insert); });
    return b;
}

void CalculatorDialog::setValue(Money value)
{
    // FValue is what value() returns: the start value until OK stores a result.
    FValue = value;
    editExpression->setText(MoneyEdit::editText(value));
    updateResult();
}

void CalculatorDialog::updateResult()
{
    Money m;
    QString error;
    QString rate;
    // A blank line clears the label instead of showing the enter-an-expression error. Otherwise
    // the label shows the rate text in rate mode or the amount through resultText, and an error
    // appears in the error colour.
    if (editExpression->text().trimmed().isEmpty()) {
        lbResult->clear();
    } else if (FRateMode ? CalculateRate(editExpression->text(), nullptr, &error, &rate)
                         : Calculate(editExpression->text(), &m, &error)) {
        lbResult->setStyleSheet(QString());
        lbResult->setText(QStringLiteral("= ") + (FRateMode ? rate : resultText(m)));
    } else {
        lbResult->setStyleSheet(QStringLiteral("color: #a03030;"));
        lbResult->setText(error);
    }
}

void CalculatorDialog::btnOkClick()
{
    Money m;
    QString error;
    // In rate mode only the check matters: m stays an empty Money, and ExecuteRate evaluates the
    // line again for the rate itself.
    if (FRateMode ? !CalculateRate(editExpression->text(), nullptr, &error)
                  : !Calculate(editExpression->text(), &m, &error)) {
        Prompter::message(error, QStringLiteral("Ошибка"), Prompter::Warning);
        editExpression->setFocus();
        return;
    }
    FValue = m;
    accept();
}

void CalculatorDialog::btnEqualsClick()
{
    Money m;
    QString error;
    QString rate;
    if (FRateMode ? !CalculateRate(editExpression->text(), nullptr, &error, &rate)
                  : !Calculate(editExpression->text(), &m, &error)) {
        Prompter::message(error, QStringLiteral("Ошибка"), Prompter::Warning);
        return;
    }
    // The expression is replaced by its result in edit form, so further typing goes on from it.
    editExpression->setText(FRateMode ? rate : MoneyEdit::editText(m));
}

void CalculatorDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    editExpression->setFocus();
}

void CalculatorDialog::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // After QDialog's own focus-in, which selects the whole line: the caret
    // goes after the start value, the amount's or the rate's alike, so that
    // "+50" or "/100" typed next works on it.
    if (visible)
        editExpression->end(false);
}

bool CalculatorDialog::Execute(Money &value, QWidget *parent)
{
    CalculatorDialog dialog(parent);
    dialog.setValue(value);
    // Any answer but Ok leaves value unchanged.
    if (Prompter::instance()->showModal(&dialog) != Prompter::Ok)
        return false;
    // OK only closes on a valid expression; evaluate again for a result that
    // was set without it.
    Money result;
    if (!Calculate(dialog.editExpression->text(), &result, nullptr))
        return false;
    value = result;
    return true;
}

bool CalculatorDialog::ExecuteRate(double &rate, const QString &shown, QWidget *parent)
{
    CalculatorDialog dialog(parent);
    dialog.FRateMode = true;
    dialog.editExpression->setText(shown);
    // This call puts the label into rate mode even when setText emitted no textChanged. The
    // constructor's own evaluation ran in amount mode.
    dialog.updateResult();
    // Confirmed as it started: the field keeps every digit it had.
    if (Prompter::instance()->showModal(&dialog) != Prompter::Ok || dialog.editExpression->text() == shown)
        return false;
    double result = 0;
    // The rate is evaluated again from the accepted text; on failure rate is left alone.
    if (!CalculateRate(dialog.editExpression->text(), &result, nullptr))
        return false;
    rate = result;
    return true;
}
