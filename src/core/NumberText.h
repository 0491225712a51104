#pragma once

#include <QLocale>
#include <QString>

// Numbers that are not money (currency rates) as the user reads and types them.
namespace NumberText {

// The general number format: up to 15 significant digits, the locale's
// decimal separator, no grouping, no trailing zeros, and never exponent form
// (0.000012345 gives "0,000012345" under ru_RU, not "1,2345E-05"). Infinity
// and NaN give empty text.
QString general(double value, const QLocale &locale = QLocale());

} // namespace NumberText
