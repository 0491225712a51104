/*
 * Formats a non-money double in fixed notation with up to 15 significant digits, trims trailing
 * zeros, turns "-0" into "0" and swaps '.' for the locale's decimal point.
 */
#include "core/NumberText.h"

#include <algorithm>
#include <cmath>

namespace NumberText {

QString general(double value, const QLocale &locale)
{
    if (!std::isfinite(value))
        return QString();
    if (value == 0)
        return QStringLiteral("0");
    // Fixed notation with as many decimals as 15 significant digits need.
    constexpr int significant = 15;
    // This is the count of digits before the point. For 1234.5 it is floor(3.09) + 1 = 4, leaving
    // 11 decimals. For 0.000012345 it is -5 + 1 = -4, giving 19 decimals.
    const int whole = int(std::floor(std::log10(std::fabs(value)))) + 1;
    const int decimals = std::clamp(significant - whole, 0, 340);
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text.replace(QLatin1Char('.'), locale.decimalPoint());
}

} // namespace NumberText
