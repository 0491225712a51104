/*
 * Keeps a Money value in step with the text of a line edit. Typed text goes through checkTyping,
 * which refuses impossible keystrokes; each accepted change reaches takeText, which parses or
 * calculates it and emits valueChanged. Focus in swaps the display form for the plain edit form,
 * and focus out swaps it back when the text validates. FQuiet marks text the widget sets itself so
 * that it is not parsed again, and FShowingRest marks text that is the display form rather than
 * typed text.
 */
#include "widgets/MoneyEdit.h"

#include "core/AppErrors.h"
#include "widgets/CalculatorDialog.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace {

// Blank characters that checkTyping accepts as digit grouping, in addition to the locale's own
// group separator.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x00A0) || c == QChar(0x202F);
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isOperator(QChar c)
{
    // The minus sign counts as an operator, so isExpression has to skip a leading sign to tell
    // "-5" from "-5-3".
    return QStringLiteral("+-*/()").contains(c) || c == QChar(0x2212) || c == QChar(0x00D7) || c == QChar(0x00F7);
}

// Refuses keystrokes that can never become an amount.
class MoneyValidator : public QValidator
{
public:
    using QValidator::QValidator;
    // The cursor position is ignored, and the check uses the default locale, the same locale that
    // editText and formatAmount use.
    State validate(QString &input, int &) const override { return MoneyEdit::checkTyping(input, QLocale()); }
};

} // namespace

MoneyEdit::MoneyEdit(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new MoneyValidator(this));
    // textChanged also fires for text the widget sets itself; FQuiet is up only inside
    // setTextQuietly, so only user edits and setText calls reach takeText.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (FQuiet)
            return;
        FShowingRest = false;
        takeText(text);
    });
    // The field starts in display form for the default-constructed value.
    showAtRest();
}

void MoneyEdit::setValue(Money value)
{
    // The text is updated even when the value is unchanged, so stale typed text is replaced; the
    // signal goes out only on a real change.
    const bool changed = value != FValue;
    FValue = value;
    if (hasFocus())
        setTextQuietly(editText(FValue));
    else
        showAtRest();
    if (changed)
        emit valueChanged(FValue);
}

void MoneyEdit::setSuffix(const QString &suffix)
{
    FSuffix = suffix;
    // While the user edits, the typed text is left alone; the new affix shows at the next focus
    // out.
    if (FShowingRest)
        showAtRest();
}

void MoneyEdit::setPrefix(const QString &prefix)
{
    FPrefix = prefix;
    if (FShowingRest)
        showAtRest();
}

// Only the part before ';' is read. For ",0.00 р'.'": ',' starts the number and sets grouping, the
// '0' after the '.' twice gives 2 decimals, then ' ', 'р' and the quoted '.' go into the suffix "
// р.". Prefix text collects only until the first number character.
void MoneyEdit::setDisplayFormat(const QString &format)
{
    FDisplayFormat = format;
    QString prefix;
    QString suffix;
    bool numberSeen = false;
    bool inNumber = false;
    bool afterPoint = false;
    bool grouping = false;
    int decimals = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char(';'))
            break;
        QString literal;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // An unclosed quote takes the rest of the pattern as literal text and ends the loop.
            const qsizetype end = format.indexOf(c, i + 1);
            literal = format.mid(i + 1, end < 0 ? -1 : end - i - 1);
            i = end < 0 ? format.size() : end;
        } else if (!numberSeen || inNumber) {
            if (c == QLatin1Char(',') || c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.')) {
                numberSeen = inNumber = true;
                if (c == QLatin1Char('.'))
                    afterPoint = true;
                else if (c == QLatin1Char(',') && !afterPoint)
                    grouping = true;
                else if (afterPoint && c != QLatin1Char(','))
                    ++decimals;
                continue;
            }
            literal = c;
        } else {
            literal = c;
        }
        // The first literal after the number closes it, so any later ',', '0', '#' or '.' is
        // suffix text.
        if (inNumber)
            inNumber = false;
        (numberSeen ? suffix : prefix) += literal;
    }
    // "0.000000" counts 6 decimals here but is clamped to 4.
    FDecimals = qBound(0, decimals, 4);
    FGrouping = grouping;
    FPrefix = prefix;
    FSuffix = suffix;
    if (FShowingRest)
        showAtRest();
}

bool MoneyEdit::isExpression(const QString &text)
{
    const QString s = text.trimmed();
    for (qsizetype i = 0; i < s.size(); ++i)
        if (isOperator(s.at(i)) && (i > 0 || s.at(i) == QLatin1Char('(') || s.at(i) == QLatin1Char(')')))
            return true;
    return false;
}

bool MoneyEdit::validate(QString *error) const
{
    // The display form came from FValue itself, and an empty entry means the default value, so
    // both pass without parsing.
    if (FShowingRest || text().trimmed().isEmpty())
        return true;
    if (isExpression(text()))
        return CalculatorDialog::Calculate(text(), nullptr, error);
    try {
        // Money::parse reports a failure by throwing EMoneyError, whose message becomes the error
        // text.
        Money::parse(text());
        return true;
    } catch (const EMoneyError &e) {
        if (error)
            *error = e.message();
        return false;
    }
}

QString MoneyEdit::editText(Money value, const QLocale &locale)
{
    // Storage form has four decimals; trailing zeros and then a bare point are cut: "-1234.5600"
    // becomes "-1234.56" and then "-1234,56" in a comma locale, and "100.0000" becomes "100".
    QString s = value.toStorageString(); // "-1234.5600"
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s.replace(QLatin1Char('.'), locale.decimalPoint());
}

QString MoneyEdit::formatAmount(Money value, int decimals, bool grouping, const QLocale &locale)
{
    decimals = qBound(0, decimals, 4);
    const qint64 units = value.units();
    // Two's complement negation, so even the lowest qint64 gives its magnitude without signed
    // overflow.
    const quint64 magnitude = units < 0 ? ~quint64(units) + 1 : quint64(units);
    quint64 step = 1;
    for (int i = decimals; i < 4; ++i)
        step *= 10;
    // Halves away from zero, as the display pattern rounds. The sum cannot
    // wrap: magnitude is at most 2^63.
    const quint64 rounded = (magnitude + step / 2) / step;
    quint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const QString digits = QString::number(rounded / scale);
    QString result;
    // -0.004 at 2 decimals has units -40, so rounded is (40 + 50) / 100 = 0 and no minus is shown.
    if (units < 0 && rounded != 0)
        result += locale.negativeSign();
    const QString group = locale.groupSeparator();
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that leaves a multiple of three digits after it:
        // "1234567" becomes 1, 234, 567.
        if (grouping && i > 0 && (digits.size() - i) % 3 == 0)
            result += group;
        result += digits.at(i);
    }
    if (decimals > 0)
        result += locale.decimalPoint()
                  + QStringLiteral("%1").arg(rounded % scale, decimals, 10, QLatin1Char('0'));
    return result;
}

QValidator::State MoneyEdit::checkTyping(const QString &text, const QLocale &locale)
{
    // Arithmetic is checked by character set only. It is Acceptable once the calculator can
    // evaluate it, and Intermediate while it is incomplete, such as "100+".
    if (isExpression(text)) {
        // Arithmetic: numbers, blanks, separators and operators only.
        for (QChar c : text)
            if (!isDigit(c) && !isOperator(c) && !isBlank(c) && c != QLatin1Char('.') && c != QLatin1Char(',') &&
                !locale.decimalPoint().contains(c) && !locale.groupSeparator().contains(c))
                return QValidator::Invalid;
        return CalculatorDialog::Calculate(text, nullptr, nullptr) ? QValidator::Acceptable : QValidator::Intermediate;
    }
    QString s = text.trimmed();
    QString sign;
    const QString neg = locale.negativeSign();
    // Either an ASCII '-' or the locale's negative sign is taken as minus, and the matching length
    // is removed.
    if (s.startsWith(QLatin1Char('-')) || (!neg.isEmpty() && s.startsWith(neg))) {
        sign = QStringLiteral("-");
        s.remove(0, s.startsWith(QLatin1Char('-')) ? 1 : neg.size());
    } else if (s.startsWith(QLatin1Char('+'))) {
        s.remove(0, 1);
    }
    s = s.trimmed();
    // A lone sign is unfinished, not wrong.
    if (s.isEmpty())
        return QValidator::Intermediate;

    const QString dp = locale.decimalPoint();
    const QString gs = locale.groupSeparator();
    // A decimal point of more than one character cannot be matched against a single character, so
    // '.' is used instead.
    const QChar decimalMark = dp.size() == 1 ? dp.at(0) : QLatin1Char('.');
    // When the locale groups with '.' or ',', only its decimal point is a decimal mark. Otherwise
    // both '.' and ',' act as decimal marks, because grouping there is done with blanks.
    const bool punctuationGroups =
        gs.size() == 1 && (gs.at(0) == QLatin1Char('.') || gs.at(0) == QLatin1Char(','));
    QString whole;
    QString fraction;
    bool seenMark = false;
    for (QChar c : s) {
        const bool isDecimal = punctuationGroups
                                   ? c == decimalMark
                                   : (c == QLatin1Char('.') || c == QLatin1Char(',') || c == decimalMark);
        const bool isGroup = isBlank(c) || (punctuationGroups && c == gs.at(0));
        if (isDigit(c)) {
            (seenMark ? fraction : whole) += c;
        } else if (isDecimal) {
            if (seenMark)
                return QValidator::Invalid;
            seenMark = true;
        } else if (isGroup) {
            // Grouping after the decimal mark is refused.
            if (seenMark)
                return QValidator::Invalid;
        } else {
            return QValidator::Invalid;
        }
    }
    // A fifth decimal is below the Money unit and is refused outright.
    if (fraction.size() > 4)
        return QValidator::Invalid;
    // Digits beyond the money range can never become an amount.
    try {
        // The digits are rebuilt in storage form, for example "-" + "0" + ".5" for "-,5", so that
        // out-of-range digits throw here.
        Money::fromStorageString(sign + (whole.isEmpty() ? QStringLiteral("0") : whole)
                                 + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction));
    } catch (const EMoneyError &) {
        return QValidator::Invalid;
    }
    // The shape is possible by now; whether it is already a complete amount is left to tryParse.
    return Money::tryParse(text, nullptr, locale) ? QValidator::Acceptable : QValidator::Intermediate;
}

void MoneyEdit::focusInEvent(QFocusEvent *event)
{
    // Text the user left unfinished stays for correcting.
    if (FShowingRest || validate())
        setTextQuietly(FClearZeroOnFocus && FValue.isZero() ? QString() : editText(FValue));
    QLineEdit::focusInEvent(event);
}

void MoneyEdit::focusOutEvent(QFocusEvent *event)
{
    // The base handler runs first; a popup focus loss then returns early and keeps the edit form.
    QLineEdit::focusOutEvent(event);
    // A popup or a menu of the field itself does not end the typing.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // Invalid text stays as typed, so the owner's validate() still sees it after the field loses
    // focus.
    if (validate())
        showAtRest();
}

void MoneyEdit::keyPressEvent(QKeyEvent *event)
{
    // "=" is no part of an amount: it evaluates the arithmetic typed so far.
    if (event->text() == QLatin1String("=")) {
        Money result;
        if (isExpression(text()) && CalculatorDialog::Calculate(text(), &result, nullptr))
            setText(editText(result));
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void MoneyEdit::setTextQuietly(const QString &text)
{
    // FQuiet is only raised around the setText call, so textChanged does not parse the widget's
    // own text.
    FQuiet = true;
    setText(text);
    FQuiet = false;
    // showAtRest sets FShowingRest again after this call; the order matters, because this line
    // clears it.
    FShowingRest = false;
}

void MoneyEdit::takeText(const QString &text)
{
    // An empty entry leaves m default-constructed, and that becomes the value.
    Money m;
    if (isExpression(text)) {
        // Text that fails to calculate or to parse returns early, so the previous amount stays
        // until the text is complete.
        if (!CalculatorDialog::Calculate(text, &m, nullptr))
            return;
    } else if (!text.trimmed().isEmpty() && !Money::tryParse(text, &m)) {
        return;
    }
    if (m != FValue) {
        FValue = m;
        emit valueChanged(FValue);
    }
}

QString MoneyEdit::restText() const
{
    return FPrefix + formatAmount(FValue, FDecimals, FGrouping) + FSuffix;
}

void MoneyEdit::showAtRest()
{
    setTextQuietly(restText());
    FShowingRest = true;
    // The cursor goes to the start so that the beginning of a long display form is visible.
    setCursorPosition(0);
}
