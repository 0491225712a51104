#pragma once

#include <QLocale>
#include <QMetaType>
#include <QString>
#include <QtGlobal>
#include <compare>
#include <limits>

class QDebug;
class QVariant;

// An exact amount of money: a signed 64-bit count of ten-thousandths.
// Every operation that would leave the range throws EMoneyError instead of
// wrapping, so a balance can never silently turn into garbage.
class Money
{
public:
    static constexpr qint64 UnitsPerWhole = 10000;

    constexpr Money() = default;

    static constexpr Money fromUnits(qint64 tenThousandths) { return Money(tenThousandths); }
    constexpr qint64 units() const { return FUnits; }
    static Money fromInt(qint64 whole);
    // Rounds to the nearest ten-thousandth, halves to even, reading the double
    // as the shortest decimal that gives it back (12.34 is 12.34, not
    // 12.339999...). NaN, infinities and out-of-range values throw.
    static Money fromDouble(double v);
    double toDouble() const;

    // This amount times a rate, rounded to the nearest ten-thousandth with
    // halves to even. The rate is taken as its shortest decimal form.
    Money mulRate(double scale) const;

    static constexpr Money max() { return Money(std::numeric_limits<qint64>::max()); }
    static constexpr Money min() { return Money(std::numeric_limits<qint64>::min()); }

    constexpr bool isZero() const { return FUnits == 0; }
    constexpr bool isNegative() const { return FUnits < 0; }
    Money abs() const;

    Money operator-() const;
    Money operator+(Money other) const;
    Money operator-(Money other) const;
    Money operator*(qint64 factor) const;
    Money &operator+=(Money other) { return *this = *this + other; }
    Money &operator-=(Money other) { return *this = *this - other; }
    constexpr auto operator<=>(const Money &) const = default;

    // The user's typed amount. Accepts an optional leading '-' or '+', the
    // locale's group separator and any blank (U+0020, U+00A0, U+202F) in the
    // whole part, and the locale's decimal separator. '.' and ',' are both
    // taken as the decimal separator as long as that is unambiguous (see
    // Money.cpp). At most four decimals: a fifth non-zero decimal is
    // rejected rather than rounded away. Empty text is an error.
    static Money parse(const QString &text, const QLocale &locale = QLocale());
    static bool tryParse(const QString &text, Money *out, const QLocale &locale = QLocale());

    // ",0.00;-,0.00": grouped thousands, two decimals, halves away from zero.
    // A negative amount that rounds to zero shows without a minus.
    QString toDisplayString(const QLocale &locale = QLocale()) const;
    // Up to 15 significant digits, no trailing zeros, no grouping.
    QString toGeneralString(const QLocale &locale = QLocale()) const;
    // "-1234.5600": four decimals, '.' separator, locale independent.
    QString toStorageString() const;
    // Reads toStorageString's form (fewer decimals allowed). Bad text throws.
    static Money fromStorageString(const QString &text);

private:
    explicit constexpr Money(qint64 units) : FUnits(units) {}
    qint64 FUnits = 0;
};

Q_DECLARE_METATYPE(Money)

// A money value read from the database: an INTEGER column of ten-thousandths.
// Null or invalid gives 0; a variant that already holds a Money returns it.
// Anything that is not a whole number of ten-thousandths throws EMoneyError.
Money moneyFromVariant(const QVariant &v);

QDebug operator<<(QDebug debug, const Money &m);
