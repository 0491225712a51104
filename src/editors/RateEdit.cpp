/*
 * Parses, checks and steps the text of the rate entry. A single pattern and a count of significant
 * digits decide what may be typed. The C locale converts the text once any comma has become a
 * point, and the shared number formatter writes values back. value() parses the shown text again
 * on each call, so stepping, the step buttons and validation all work from what is on screen, not
 * from a stored number.
 */
#include "editors/RateEdit.h"

#include "core/NumberText.h"

#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

namespace {
// What may be typed: digits with one separator, either kind.
const QRegularExpression &shape()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]*([.,][0-9]*)?$"));
    return re;
}

// Separators are dropped and leading zeros skipped, while trailing zeros still count: "0,0285"
// becomes "00285", giving 3, and "28,50" becomes "2850", giving 4.
int significantDigits(const QString &text)
{
    QString digits = text;
    digits.remove(QLatin1Char(',')).remove(QLatin1Char('.'));
    int first = 0;
    while (first < digits.size() && digits.at(first) == QLatin1Char('0'))
        ++first;
    return int(digits.size()) - first;
}
} // namespace

RateEdit::RateEdit(QWidget *parent) : QAbstractSpinBox(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void RateEdit::setValue(double value)
{
    setText(formatRate(value));
}

void RateEdit::setText(const QString &text)
{
    lineEdit()->setText(text);
}

QString RateEdit::formatRate(double value)
{
    return NumberText::general(value);
}

std::optional<double> RateEdit::parseRate(const QString &typed)
{
    const QString text = typed.trimmed();
    if (!shape().match(text).hasMatch() || significantDigits(text) > SignificantDigits)
        return std::nullopt;
    QString c = text;
    c.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    // After the comma is replaced, the C locale always reads "." as the decimal point, whatever
    // the user's locale is.
    const double v = QLocale::c().toDouble(c, &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

void RateEdit::stepBy(int steps)
{
    const std::optional<double> v = value();
    if (!v)
        return;
    // Stepping works from the parsed text: 1.5 stepped down gives 0.5 and is shown, while 0.5
    // stepped down gives -0.5, which is dropped and leaves the text as it was.
    const double next = *v + steps;
    // A rate stays above zero.
    if (next > 0)
        setValue(next);
    lineEdit()->selectAll();
}

QValidator::State RateEdit::validate(QString &input, int &) const
{
    const QString text = input.trimmed();
    if (!shape().match(text).hasMatch() || significantDigits(text) > SignificantDigits)
        return QValidator::Invalid;
    // Text of the right shape that is still no number, such as an empty field, is Intermediate, so
    // the user can go on typing.
    return parseRate(text) ? QValidator::Acceptable : QValidator::Intermediate;
}

QAbstractSpinBox::StepEnabled RateEdit::stepEnabled() const
{
    if (isReadOnly() || !isEnabled())
        return StepNone;
    const std::optional<double> v = value();
    if (!v)
        return StepNone;
    // Down is offered only above 1, so one step down never reaches zero: 1 allows only up.
    return *v > 1 ? (StepUpEnabled | StepDownEnabled) : StepUpEnabled;
}
