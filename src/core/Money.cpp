/*
 * Money keeps an amount as a signed 64-bit count of ten-thousandths, and each operation that would
 * leave that range throws EMoneyError instead of wrapping. Doubles pass through their shortest
 * decimal form and are scaled in 128-bit integers with half-to-even rounding, so 0.1 becomes
 * exactly one tenth. Text enters through a locale-aware parse, a strict storage form or a
 * QVariant, and leaves as display, general or storage strings, each built from sign and magnitude
 * handled apart.
 */
#include "core/Money.h"

#include "core/AppErrors.h"

#include <QDebug>
#include <QVariant>

#include <charconv>
#include <cmath>

namespace {

// Products of an amount and a rate need up to ~120 bits.
using u128 = unsigned __int128;

// The largest magnitude of a positive amount; a negative one may reach 2^63.
constexpr quint64 kMaxMagnitude = quint64(std::numeric_limits<qint64>::max());

[[noreturn]] void throwOverflow()
{
    throw EMoneyError(QStringLiteral("Переполнение денежной суммы"));
}

[[noreturn]] void throwNotMoney(const QString &text)
{
    throw EMoneyError(QStringLiteral("«%1» не является денежной суммой").arg(text));
}

// A sign and a magnitude back to a count of units, checking the range.
qint64 toSigned(bool negative, u128 magnitude)
{
    // The extra one admits the qint64 minimum: magnitude 2^63 with negative set becomes ~m + 1,
    // whose bit pattern is -2^63.
    if (magnitude > u128(kMaxMagnitude) + (negative ? 1 : 0))
        throwOverflow();
    const quint64 m = quint64(magnitude);
    return negative ? qint64(~m + 1) : qint64(m);
}

quint64 magnitudeOf(qint64 units)
{
    // Negates in unsigned arithmetic, so -2^63 gives 2^63 without signed overflow.
    return units < 0 ? ~quint64(units) + 1 : quint64(units);
}

// magnitude × 10^exponent rounded to an integer, halves to even.
// magnitude must stay below 10^38 so that the halving test cannot overflow.
u128 scaleHalfEven(u128 magnitude, int exponent)
{
    if (magnitude == 0)
        return 0;
    const u128 ceiling = u128(1) << 64; // anything above cannot fit in qint64
    if (exponent >= 0) {
        // Checking before each step keeps magnitude at most 2^64, so multiplying by ten still fits
        // in 128 bits. A result between 2^63 and 2^64 is left for toSigned to reject.
        for (int i = 0; i < exponent; ++i) {
            if (magnitude > ceiling)
                throwOverflow();
            magnitude *= 10;
        }
        return magnitude;
    }
    if (-exponent > 38)
        return 0; // magnitude / 10^39 is below one half
    u128 divisor = 1;
    for (int i = 0; i < -exponent; ++i)
        divisor *= 10;
    u128 quotient = magnitude / divisor;
    const u128 twice = (magnitude % divisor) * 2;
    // Rounds half to even. For 125 × 10^-1 the quotient is 12 and twice the remainder is 10, equal
    // to the divisor; 12 is even, so it stays 12. 135 gives 14.
    if (twice > divisor || (twice == divisor && (quotient & 1)))
        ++quotient;
    return quotient;
}

// A double as the shortest decimal that reads back to it: value = digits × 10^exponent.
// That is the number a user or the rate feed wrote, not its binary approximation.
struct Decimal {
    bool negative = false;
    quint64 digits = 0;
    int exponent = 0;
};

Decimal shortestDecimal(double v)
{
    if (!std::isfinite(v)) {
        if (std::isnan(v))
            throwNotMoney(QStringLiteral("NaN"));
        throwOverflow();
    }
    char buf[64];
    // Without a precision, scientific to_chars writes the shortest digits that read back to v, at
    // most 17, so they fit in quint64. For example, 1.5 is "1.5e+00": digits 15, one fraction
    // digit, exponent -1.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // Form: [-]d[.ddd]e±xx
    Decimal d;
    const char *p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    int fractionDigits = 0;
    bool inFraction = false;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p == '.') {
            inFraction = true;
            continue;
        }
        d.digits = d.digits * 10 + quint64(*p - '0');
        if (inFraction)
            ++fractionDigits;
    }
    int exponent = 0;
    // from_chars rejects a leading '+', so it is skipped; p sits on the 'e'.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, exponent);
    d.exponent = exponent - fractionDigits;
    return d;
}

bool isBlank(QChar c)
{
    return c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F);
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QString fourDigits(quint64 v)
{
    return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0'));
}

} // namespace

Money Money::fromInt(qint64 whole)
{
    qint64 units;
    if (__builtin_mul_overflow(whole, UnitsPerWhole, &units))
        throwOverflow();
    return Money(units);
}

Money Money::fromDouble(double v)
{
    const Decimal d = shortestDecimal(v);
    // Adding four to the exponent turns wholes into units: 1.5 is 15 × 10^-1, scaled by 10^3 to
    // 15000 units.
    return Money(toSigned(d.negative, scaleHalfEven(d.digits, d.exponent + 4)));
}

double Money::toDouble() const
{
    return double(FUnits) / double(UnitsPerWhole);
}

// Exact: |units| (< 2^63) times the rate's shortest decimal digits (< 10^17)
// fits in 128 bits, so the only rounding is the final one to a ten-thousandth.
Money Money::mulRate(double scale) const
{
    const Decimal d = shortestDecimal(scale);
    const u128 product = u128(magnitudeOf(FUnits)) * d.digits;
    // The result is negative when exactly one of amount and rate is. For example, 10000 units
    // times 0.1 (digits 1, exponent -1) is 10000 scaled by 10^-1, giving 1000 units.
    return Money(toSigned((FUnits < 0) != d.negative, scaleHalfEven(product, d.exponent)));
}

Money Money::abs() const
{
    return FUnits < 0 ? -*this : *this;
}

Money Money::operator-() const
{
    if (FUnits == std::numeric_limits<qint64>::min())
        throwOverflow();
    return Money(-FUnits);
}

Money Money::operator+(Money other) const
{
    qint64 r;
    if (__builtin_add_overflow(FUnits, other.FUnits, &r))
        throwOverflow();
    return Money(r);
}

Money Money::operator-(Money other) const
{
    qint64 r;
    if (__builtin_sub_overflow(FUnits, other.FUnits, &r))
        throwOverflow();
    return Money(r);
}

Money Money::operator*(qint64 factor) const
{
    qint64 r;
    if (__builtin_mul_overflow(FUnits, factor, &r))
        throwOverflow();
    return Money(r);
}

// Which mark is the decimal separator:
// - a locale that groups with blanks (ru_RU, fr_FR): '.', ',' and the locale's
//   own separator all mean the decimal point, and only one may appear;
// - a locale that groups with '.' or ',' (en_US, C, de_DE): the locale's decimal
//   separator wins when present; otherwise a single group mark that is not
//   followed by exactly three digits is taken as the decimal point ("1,5" in
//   en_US is 1.5, "1,500" is 1500). Group marks must then sit every three digits.
// Blanks are ignored in the whole part under every locale.
Money Money::parse(const QString &text, const QLocale &locale)
{
    // The sign may be an ASCII '-' or '+' or the locale's own sign string; blanks between it and
    // the digits are trimmed afterwards.
    QString s = text.trimmed();
    bool negative = false;
    if (!s.isEmpty()) {
        const QString neg = locale.negativeSign();
        const QString pos = locale.positiveSign();
        if (s.startsWith(QLatin1Char('-')) || (!neg.isEmpty() && s.startsWith(neg))) {
            negative = true;
            s.remove(0, s.startsWith(QLatin1Char('-')) ? 1 : neg.size());
        } else if (s.startsWith(QLatin1Char('+')) || (!pos.isEmpty() && s.startsWith(pos))) {
            s.remove(0, s.startsWith(QLatin1Char('+')) ? 1 : pos.size());
        }
        s = s.trimmed();
    }
    if (s.isEmpty())
        throwNotMoney(text);

    const QString dp = locale.decimalPoint();
    const QString gs = locale.groupSeparator();
    // A decimal point longer than one character falls back to '.', which isMark accepts anyway.
    const QChar decimalMark = dp.size() == 1 ? dp.at(0) : QLatin1Char('.');
    const bool punctuationGroups =
        gs.size() == 1 && (gs.at(0) == QLatin1Char('.') || gs.at(0) == QLatin1Char(','));
    const QChar groupMark = punctuationGroups ? gs.at(0) : QChar();

    auto isMark = [&](QChar c) {
        return c == QLatin1Char('.') || c == QLatin1Char(',') || c == decimalMark;
    };

    qsizetype decimalAt = -1;
    // Under a blank-grouping locale, any '.', ',' or the locale's mark is the decimal point, and a
    // second one makes the text invalid, as in "1.000,5".
    if (!punctuationGroups) {
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (isMark(s.at(i))) {
                if (decimalAt >= 0)
                    throwNotMoney(text);
                decimalAt = i;
            }
        }
    } else {
        QList<qsizetype> groups;
        for (qsizetype i = 0; i < s.size(); ++i) {
            const QChar c = s.at(i);
            if (c == groupMark) {
                groups << i;
            } else if (isMark(c)) {
                if (decimalAt >= 0)
                    throwNotMoney(text);
                decimalAt = i;
            }
        }
        auto digitsAfter = [&](qsizetype at) {
            qsizetype n = 0;
            while (at + 1 + n < s.size() && isAsciiDigit(s.at(at + 1 + n)))
                ++n;
            return n;
        };
        // Under en_US, "1,5" has one ',' followed by a single digit, so it becomes the decimal
        // point and reads as 1.5. "1,500" ends in exactly three digits after its ',', so the ','
        // stays a group mark and reads as 1500.
        if (decimalAt < 0 && groups.size() == 1
            && !(digitsAfter(groups.first()) == 3 && groups.first() + 4 == s.size())) {
            decimalAt = groups.takeFirst();
        }
        for (qsizetype g : groups) {
            if (decimalAt >= 0 && g > decimalAt)
                throwNotMoney(text);
            // Each remaining group mark needs a digit before it and exactly three digits after it,
            // and none may follow the decimal point. "12,34,567" fails at its first ','.
            if (g == 0 || !isAsciiDigit(s.at(g - 1)) || digitsAfter(g) != 3)
                throwNotMoney(text);
            const qsizetype next = g + 4;
            // Four places on must be the end, the decimal point or another group mark, so "1,234
            // 567" is rejected even though blanks are otherwise ignored.
            if (next < s.size() && next != decimalAt && s.at(next) != groupMark)
                throwNotMoney(text);
        }
    }

    const QStringView whole = decimalAt < 0 ? QStringView(s) : QStringView(s).left(decimalAt);
    const QStringView fraction = decimalAt < 0 ? QStringView() : QStringView(s).mid(decimalAt + 1);

    u128 magnitude = 0;
    bool anyDigit = false;
    bool tooBig = false;
    for (QChar c : whole) {
        if (isAsciiDigit(c)) {
            anyDigit = true;
            magnitude = magnitude * 10 + quint64(c.unicode() - '0');
            // Clamping to one past the maximum keeps further × 10 steps within 128 bits however
            // long the digit run is.
            if (magnitude > kMaxMagnitude) {
                tooBig = true; // keep reading: bad text is reported before overflow
                magnitude = u128(kMaxMagnitude) + 1;
            }
        } else if (!(isBlank(c) || c == groupMark)) {
            throwNotMoney(text);
        }
    }
    quint64 fractionUnits = 0;
    int fractionDigits = 0;
    bool extraDecimals = false;
    for (QChar c : fraction) {
        if (!isAsciiDigit(c))
            throwNotMoney(text);
        anyDigit = true;
        // Only the first four fraction digits count; further digits are accepted only as zeros, so
        // "1.50000" parses and "1.00001" throws.
        if (fractionDigits < 4)
            fractionUnits = fractionUnits * 10 + quint64(c.unicode() - '0');
        else if (c != QLatin1Char('0'))
            extraDecimals = true;
        ++fractionDigits;
    }
    if (!anyDigit)
        throwNotMoney(text);
    if (extraDecimals)
        throw EMoneyError(
            QStringLiteral("В сумме «%1» больше четырёх знаков после запятой").arg(text));
    for (int i = fractionDigits; i < 4; ++i)
        fractionUnits *= 10;
    if (tooBig)
        throwOverflow();
    // Computed in 128 bits; toSigned rejects a result beyond the qint64 range.
    return Money(toSigned(negative, magnitude * UnitsPerWhole + fractionUnits));
}

bool Money::tryParse(const QString &text, Money *out, const QLocale &locale)
{
    try {
        const Money m = parse(text, locale);
        // Only EMoneyError is caught. On failure *out is left untouched, and a null out just tests
        // the text.
        if (out)
            *out = m;
        return true;
    } catch (const EMoneyError &) {
        return false;
    }
}

QString Money::toDisplayString(const QLocale &locale) const
{
    // Halves away from zero, as the display pattern rounds.
    const quint64 cents = (magnitudeOf(FUnits) + 50) / 100;
    // Units are first rounded to hundredths: 1234567 units become (1234567 + 50) / 100 = 12346,
    // shown as 123 and 46. Groups go every three digits from the right, so "1234567" becomes "1",
    // "234", "567" joined by the separator.
    const QString digits = QString::number(cents / 100);
    const QString group = locale.groupSeparator();
    QString result;
    // A negative amount that rounds to zero, such as -40 units, is shown without a minus sign.
    if (FUnits < 0 && cents != 0)
        result += QLatin1Char('-');
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result += group;
        result += digits.at(i);
    }
    result += locale.decimalPoint();
    result += QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
    return result;
}

QString Money::toGeneralString(const QLocale &locale) const
{
    quint64 m = magnitudeOf(FUnits);
    // Money has at most 19 digits; keep 15 significant ones, halves away from zero.
    const qsizetype length = QString::number(m).size();
    // Beyond 15 digits the low ones are rounded away. With 19 digits, p is 10^4, and a remainder r
    // rounds up when r ≥ p - r, the same as 2r ≥ p, so a remainder of 5000 rounds up.
    if (length > 15) {
        quint64 p = 1;
        for (qsizetype i = 15; i < length; ++i)
            p *= 10;
        m = (m / p + ((m % p) >= p - (m % p) ? 1 : 0)) * p;
    }
    QString result;
    if (FUnits < 0)
        result += QLatin1Char('-');
    result += QString::number(m / UnitsPerWhole);
    QString fraction = fourDigits(m % UnitsPerWhole);
    // Trailing zeros are dropped, and an all-zero fraction drops the decimal point too: 15000
    // units print "1.5" and 10000 print "1".
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        result += locale.decimalPoint() + fraction;
    return result;
}

QString Money::toStorageString() const
{
    // The output has a '.' regardless of locale, a leading '-' for negatives and exactly four
    // fraction digits: -15000 units give "-1.5000".
    const quint64 m = magnitudeOf(FUnits);
    return (FUnits < 0 ? QStringLiteral("-") : QString()) + QString::number(m / UnitsPerWhole)
           + QLatin1Char('.') + fourDigits(m % UnitsPerWhole);
}

Money Money::fromStorageString(const QString &text)
{
    // Accepts an optional '-', one or more digits, and optionally '.' followed by one to four
    // digits with nothing after. "7", "1.5" and "-1.5000" parse; "+1", " 1" and "1." throw.
    qsizetype i = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        ++i;
    u128 magnitude = 0;
    int wholeDigits = 0;
    for (; i < text.size() && isAsciiDigit(text.at(i)); ++i, ++wholeDigits) {
        magnitude = magnitude * 10 + (text.at(i).unicode() - '0');
        // The per-digit check keeps magnitude at or below the maximum before the multiplication by
        // UnitsPerWhole, which fits in 128 bits; toSigned checks the final range.
        if (magnitude > kMaxMagnitude)
            throwOverflow();
    }
    if (wholeDigits == 0)
        throwNotMoney(text);
    magnitude *= UnitsPerWhole;
    if (i < text.size()) {
        if (text.at(i) != QLatin1Char('.'))
            throwNotMoney(text);
        ++i;
        int fractionDigits = 0;
        quint64 fraction = 0;
        for (; i < text.size() && isAsciiDigit(text.at(i)); ++i, ++fractionDigits)
            fraction = fraction * 10 + (text.at(i).unicode() - '0');
        if (fractionDigits == 0 || fractionDigits > 4 || i != text.size())
            throwNotMoney(text);
        for (int k = fractionDigits; k < 4; ++k)
            fraction *= 10;
        magnitude += fraction;
    }
    return Money(toSigned(negative, magnitude));
}

Money moneyFromVariant(const QVariant &v)
{
    // An invalid or null variant yields a default-constructed Money instead of throwing.
    if (!v.isValid() || v.isNull())
        return Money();
    if (v.metaType() == QMetaType::fromType<Money>())
        return v.value<Money>();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
        // Integer variants are read as a count of units, not of wholes.
        return Money::fromUnits(v.toLongLong());
    case QMetaType::ULongLong:
    case QMetaType::ULong: {
        const qulonglong u = v.toULongLong();
        if (u > kMaxMagnitude)
            throwOverflow();
        return Money::fromUnits(qint64(u));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        // A whole count stored as a real; round off float noise, halves to even.
        const double d = std::nearbyint(v.toDouble());
        if (std::isnan(d))
            throwNotMoney(v.toString());
        // The bounds are ±2^63 as exact doubles; a value at or above 2^63 has no qint64
        // counterpart.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
            throwOverflow();
        return Money::fromUnits(qint64(d));
    }
    default: {
        bool ok = false;
        // Other types, strings included, must read as a plain integer count of units, so "1.5"
        // throws.
        const qlonglong units = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throwNotMoney(v.toString());
        return Money::fromUnits(units);
    }
    }
}

QDebug operator<<(QDebug debug, const Money &m)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "Money(" << m.toStorageString() << ')';
    return debug;
}
