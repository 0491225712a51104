/*
 * Checks the Money value type through its public calls: parsing locale text, display, general and
 * storage text, conversion from doubles and QVariants, rate multiplication, integer arithmetic and
 * overflow. The expected values show that Money holds a qint64 count of ten-thousandths, so
 * fromUnits(12345600) is 1234.56 and fromInt(1) equals fromUnits(10000). Most checks are
 * data-driven: each x_data slot declares columns and rows, and QTest runs the matching x slot once
 * per row. Failures arrive as EMoneyError, and moneyErrorOf captures their message so tests
 * compare the exact text.
 */
#include "core/AppErrors.h"
#include "core/Money.h"
#include "TestSupport.h"

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>

#include <limits>

// QTest prints a Money in a failed QCOMPARE through this overload and frees the result with
// delete[], so the storage string is copied with qstrdup rather than pointing into a temporary
// QByteArray.
char *toString(const Money &m)
{
    return qstrdup(qPrintable(m.toStorageString()));
}

namespace {

// Expected message for the text abc; the letters row compares against it directly, which also
// checks that it matches the template built in parseRejects_data.
const QString kNotMoneyAbc = QStringLiteral("«abc» не является денежной суммой");
// Shared expected message for the overflow rows in parsing, storage text, doubles, rates,
// arithmetic and variants.
const QString kOverflow = QStringLiteral("Переполнение денежной суммы");
// No-break space, which the ru_RU rows accept as a group separator in input and expect between
// groups in display output.
const QChar kNbsp(0x00A0);

// Bounds of the unit count: kMax units is 922337203685477.5807 and kMin is -922337203685477.5808.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Sends the name C to QLocale::c() and any other name to the QLocale constructor.
QLocale localeNamed(const QString &name)
{
    return name == QLatin1String("C") ? QLocale::c() : QLocale(name);
}

// The message of the EMoneyError an action throws, or a marker when none is thrown.
template <typename Fn>
QString moneyErrorOf(Fn fn)
{
    // Only EMoneyError is caught; any other exception leaves this helper and fails the test, and a
    // call that returns normally yields the marker.
    try {
        fn();
    } catch (const EMoneyError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace

// Each x_data slot fills a table that QTest feeds, one row at a time, to the slot x of the same
// name; the slots without _data check fixed values.
class TestMoney : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseRejects_data();
    void parseRejects();
    void tryParse();
    void display_data();
    void display();
    void general_data();
    void general();
    void storage_data();
    void storage();
    void storageRejects_data();
    void storageRejects();
    void fromDouble_data();
    void fromDouble();
    void fromDoubleRejects_data();
    void fromDoubleRejects();
    void mulRate_data();
    void mulRate();
    void mulRateOverflow_data();
    void mulRateOverflow();
    void arithmetic();
    void overflow_data();
    void overflow();
    void variant_data();
    void variant();
    void variantRejectsText();
    void databaseValues();
};

// Rows give input text, locale name and expected unit count; ru comma reads 1234,56 as 1234.56,
// which is 12345600 units. ru_RU accepts comma or point as the decimal mark and drops plain or
// no-break blanks between groups.
void TestMoney::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("units");

    const QString nb(kNbsp);
    QTest::newRow("ru comma") << "1234,56" << "ru_RU" << qint64(12345600);
    QTest::newRow("ru point") << "1234.56" << "ru_RU" << qint64(12345600);
    QTest::newRow("ru plain space groups") << "1 234 567,8" << "ru_RU" << qint64(12345678000);
    QTest::newRow("ru no-break space groups") << QString("1" + nb + "234" + nb + "567,8") << "ru_RU" << qint64(12345678000);
    QTest::newRow("ru surrounding blanks") << "  12 " << "ru_RU" << qint64(120000);
    QTest::newRow("ru minus") << "-1,5" << "ru_RU" << qint64(-15000);
    QTest::newRow("ru plus") << "+7" << "ru_RU" << qint64(70000);
    QTest::newRow("ru minus then blank") << "- 7" << "ru_RU" << qint64(-70000);
    QTest::newRow("ru smallest") << "0,0001" << "ru_RU" << qint64(1);
    QTest::newRow("ru leading separator") << ",5" << "ru_RU" << qint64(5000);
    QTest::newRow("ru trailing separator") << "5," << "ru_RU" << qint64(50000);
    // Zeros past the fourth decimal are tolerated, while a nonzero fifth decimal is rejected in
    // parseRejects_data.
    QTest::newRow("ru zeros past four decimals") << "1,50000" << "ru_RU" << qint64(15000);
    QTest::newRow("ru zero") << "0" << "ru_RU" << qint64(0);
    QTest::newRow("ru minus zero") << "-0" << "ru_RU" << qint64(0);
    // Extra leading zeros are accepted, while twenty significant digits overflow in
    // parseRejects_data.
    QTest::newRow("ru leading zeros") << "000000000000000000000012" << "ru_RU" << qint64(120000);
    // The exact bounds parse, grouped or not; one unit further is an overflow row in
    // parseRejects_data.
    QTest::newRow("ru largest") << "922 337 203 685 477,5807" << "ru_RU" << kMax;
    QTest::newRow("ru smallest negative") << "-922337203685477,5808" << "ru_RU" << kMin;
    QTest::newRow("en grouped") << "1,234,567.89" << "en_US" << qint64(12345678900);
    QTest::newRow("en point") << "1234.5" << "en_US" << qint64(12345000);
    // For en_US a lone comma followed by one or four digits is the decimal mark, but followed by
    // three digits it groups, so 1,500 is fifteen hundred; the de_DE rows show the same with the
    // point.
    QTest::newRow("en lone comma is decimal") << "1,5" << "en_US" << qint64(15000);
    QTest::newRow("en comma four decimals") << "1,2345" << "en_US" << qint64(12345);
    QTest::newRow("en comma before three digits groups") << "1,500" << "en_US" << qint64(15000000);
    QTest::newRow("en blanks ignored") << "1 234.5" << "en_US" << qint64(12345000);
    QTest::newRow("C grouped") << "-1,234.5" << "C" << qint64(-12345000);
    QTest::newRow("C smallest") << "0.0001" << "C" << qint64(1);
    QTest::newRow("de grouped") << "1.234.567,89" << "de_DE" << qint64(12345678900);
    QTest::newRow("de lone point is decimal") << "1.5" << "de_DE" << qint64(15000);
    QTest::newRow("de point before three digits groups") << "1.500" << "de_DE" << qint64(15000000);
}

void TestMoney::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(qint64, units);
    // QCOMPARE uses Money equality and, on failure, the toString overload above to print both
    // sides.
    QCOMPARE(Money::parse(text, localeNamed(locale)), Money::fromUnits(units));
}

void TestMoney::parseRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("message");

    // %1 is filled with the rejected text, so each row built by row expects the message to quote
    // its own input.
    const QString notMoney = QStringLiteral("«%1» не является денежной суммой");
    auto row = [&](const char *name, const QString &text, const char *locale) {
        QTest::newRow(name) << text << QString::fromLatin1(locale) << notMoney.arg(text);
    };
    row("empty", "", "ru_RU");
    row("blanks only", "   ", "ru_RU");
    row("sign only", "-", "ru_RU");
    row("separator only", ",", "ru_RU");
    QTest::newRow("letters") << "abc" << "ru_RU" << kNotMoneyAbc;
    row("trailing letter", "12a", "ru_RU");
    row("exponent", "1e5", "ru_RU");
    row("double sign", "--5", "ru_RU");
    row("sign at end", "5-", "ru_RU");
    // With ru_RU a second decimal mark, a point before a comma, or a blank after the decimal mark
    // is rejected rather than read as grouping.
    row("ru two decimal marks", "1,2,3", "ru_RU");
    row("ru mixed marks", "1.234,56", "ru_RU");
    row("ru blank in decimals", "1,2 5", "ru_RU");
    // en_US and de_DE reject a group separator after the decimal mark, a group shorter than three
    // digits and a separator with no digit before it.
    row("en group after decimal", "1.234,5", "en_US");
    row("en short last group", "1,234,5", "en_US");
    row("en group without leading digit", ",500.5", "en_US");
    row("de short group", "1.23,5", "de_DE");
    // A fifth decimal digit gets its own message, distinct from the not-money one.
    QTest::newRow("five decimals") << "1,23456" << "ru_RU"
                                   << QStringLiteral("В сумме «1,23456» больше четырёх знаков после запятой");
    // One unit past either bound, and twenty digits, give the overflow message rather than the
    // not-money one.
    QTest::newRow("one past the largest") << "922337203685477,5808" << "ru_RU" << kOverflow;
    QTest::newRow("one past the smallest") << "-922337203685477,5809" << "ru_RU" << kOverflow;
    QTest::newRow("twenty digits") << "99999999999999999999" << "ru_RU" << kOverflow;
}

void TestMoney::parseRejects()
{
    QFETCH(QString, text);
    QFETCH(QString, locale);
    QFETCH(QString, message);
    // The lambda discards the parsed value; only the thrown message, or the no-error marker, is
    // compared.
    QCOMPARE(moneyErrorOf([&] { Money::parse(text, localeNamed(locale)); }), message);
}

void TestMoney::tryParse()
{
    // m starts at 9 so the first check can see that a failed tryParse leaves the target untouched.
    Money m = Money::fromInt(9);
    QVERIFY(!Money::tryParse(QStringLiteral("abc"), &m));
    QCOMPARE(m, Money::fromInt(9));
    // The default locale is ru_RU in tests.
    QVERIFY(Money::tryParse(QStringLiteral("1 500,25"), &m));
    // 1 500,25 is 1500.25, which is 15002500 units.
    QCOMPARE(m, Money::fromUnits(15002500));
}

void TestMoney::display_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    const QString nb(kNbsp);
    // toDisplayString shows two decimals: 12345678910 units is 1234567.891, shown as 1234567,89
    // with no-break spaces between groups.
    QTest::newRow("grouped, rounds down") << qint64(12345678910) << "ru_RU" << QString("1" + nb + "234" + nb + "567,89");
    QTest::newRow("zero") << qint64(0) << "ru_RU" << "0,00";
    QTest::newRow("thousand") << qint64(10000000) << "ru_RU" << QString("1" + nb + "000,00");
    QTest::newRow("hundreds not grouped") << qint64(1000000) << "ru_RU" << "100,00";
    // Cents round half away from zero: 50 units is 0.005 and shows 0,01, -50 shows -0,01, while 49
    // and -49 show 0,00 with no minus sign.
    QTest::newRow("half away from zero") << qint64(50) << "ru_RU" << "0,01";
    QTest::newRow("negative half away from zero") << qint64(-50) << "ru_RU" << "-0,01";
    QTest::newRow("below half") << qint64(49) << "ru_RU" << "0,00";
    QTest::newRow("negative rounding to zero has no minus") << qint64(-49) << "ru_RU" << "0,00";
    // 9999950 units is 999.995; rounding carries to 1000 and so adds a thousands group.
    QTest::newRow("carry into a new group") << qint64(9999950) << "ru_RU" << QString("1" + nb + "000,00");
    QTest::newRow("negative grouped") << qint64(-12345000) << "ru_RU" << QString("-1" + nb + "234,50");
    // The bounds round to ,58 without overflowing.
    QTest::newRow("largest") << kMax << "ru_RU"
                             << QString("922" + nb + "337" + nb + "203" + nb + "685" + nb + "477,58");
    QTest::newRow("smallest") << kMin << "ru_RU"
                              << QString("-922" + nb + "337" + nb + "203" + nb + "685" + nb + "477,58");
    QTest::newRow("en") << qint64(12345678910) << "en_US" << "1,234,567.89";
    // The C locale also groups thousands with a comma.
    QTest::newRow("C still groups") << qint64(-12345678910) << "C" << "-1,234,567.89";
}

void TestMoney::display()
{
    QFETCH(qint64, units);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(Money::fromUnits(units).toDisplayString(localeNamed(locale)), expected);
}

void TestMoney::general_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    // toGeneralString drops trailing zeros and grouping and keeps up to four decimals: 125000
    // units is 12,5 and 1 unit is 0,0001.
    QTest::newRow("one decimal") << qint64(125000) << "ru_RU" << "12,5";
    QTest::newRow("whole") << qint64(1000000) << "ru_RU" << "100";
    QTest::newRow("smallest unit") << qint64(1) << "ru_RU" << "0,0001";
    QTest::newRow("zero") << qint64(0) << "ru_RU" << "0";
    QTest::newRow("negative") << qint64(-125000) << "ru_RU" << "-12,5";
    QTest::newRow("no grouping") << qint64(12345678900) << "ru_RU" << "1234567,89";
    QTest::newRow("en separator") << qint64(125000) << "en_US" << "12.5";
    // At most 15 significant digits are kept: 1234567890123456 units is 123456789012.3456, shown
    // as 123456789012,346; 9999999999999999 units is 999999999999.9999, which carries to
    // 1000000000000.
    QTest::newRow("16 digits round to 15") << qint64(1234567890123456) << "ru_RU" << "123456789012,346";
    QTest::newRow("rounding carries") << qint64(9999999999999999) << "ru_RU" << "1000000000000";
    QTest::newRow("largest") << kMax << "ru_RU" << "922337203685478";
    QTest::newRow("smallest") << kMin << "ru_RU" << "-922337203685478";
}

void TestMoney::general()
{
    QFETCH(qint64, units);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(Money::fromUnits(units).toGeneralString(localeNamed(locale)), expected);
}

void TestMoney::storage_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<QString>("text");

    // Storage text always has a point and four decimals, with no grouping.
    QTest::newRow("plain") << qint64(12345600) << "1234.5600";
    QTest::newRow("zero") << qint64(0) << "0.0000";
    QTest::newRow("negative below one") << qint64(-1) << "-0.0001";
    QTest::newRow("largest") << kMax << "922337203685477.5807";
    QTest::newRow("smallest") << kMin << "-922337203685477.5808";
}

void TestMoney::storage()
{
    QFETCH(qint64, units);
    QFETCH(QString, text);
    const Money m = Money::fromUnits(units);
    QCOMPARE(m.toStorageString(), text);
    // Parsing the produced text must return the same amount, so storage text round-trips exactly.
    QCOMPARE(Money::fromStorageString(text), m);
}

void TestMoney::storageRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("overflow");

    // fromStorageString accepts only the strict form: no comma, no empty whole or decimal part, no
    // fifth decimal, no blank and no plus; these fail with the not-money message quoting the text,
    // and a value past the largest fails with the overflow message.
    QTest::newRow("empty") << "" << false;
    QTest::newRow("comma") << "1,5" << false;
    QTest::newRow("point without decimals") << "1." << false;
    QTest::newRow("no whole part") << ".5" << false;
    QTest::newRow("five decimals") << "1.23456" << false;
    QTest::newRow("blank") << " 1.0" << false;
    QTest::newRow("plus") << "+1" << false;
    QTest::newRow("text") << "abc" << false;
    QTest::newRow("too large") << "922337203685477.5808" << true;
}

void TestMoney::storageRejects()
{
    QFETCH(QString, text);
    QFETCH(bool, overflow);
    const QString message = moneyErrorOf([&] { Money::fromStorageString(text); });
    QCOMPARE(message, overflow ? kOverflow : QStringLiteral("«%1» не является денежной суммой").arg(text));
}

void TestMoney::fromDouble_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("units");

    // fromDouble rounds to the nearest unit with ties to even: 0.00005 is half a unit and gives 0,
    // 0.00015 gives 2, and 0.00025 gives 2.
    QTest::newRow("12.34 exactly") << 12.34 << qint64(123400);
    QTest::newRow("half to even, down") << 0.00005 << qint64(0);
    QTest::newRow("half to even, up") << 0.00015 << qint64(2);
    QTest::newRow("half to even, down from 2.5") << 0.00025 << qint64(2);
    QTest::newRow("negative half to even") << -0.00015 << qint64(-2);
    QTest::newRow("above half") << 0.000051 << qint64(1);
    // 0.1 + 0.2 is not exactly 0.3 as a double, yet it lands on 3000 units.
    QTest::newRow("sum noise") << 0.1 + 0.2 << qint64(3000);
    QTest::newRow("tiny") << 1e-300 << qint64(0);
    QTest::newRow("negative zero") << -0.0 << qint64(0);
    QTest::newRow("millions") << 1234567.891 << qint64(12345678910);
    QTest::newRow("near the largest") << 922337203685477.0 << qint64(9223372036854770000);
}

void TestMoney::fromDouble()
{
    QFETCH(double, value);
    QFETCH(qint64, units);
    const Money m = Money::fromDouble(value);
    QCOMPARE(m, Money::fromUnits(units));
    QCOMPARE(Money::fromDouble(m.toDouble()), m);
}

void TestMoney::fromDoubleRejects_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("message");

    // Values outside the unit range, including infinity, give the overflow message; -9.3e14 lies
    // below the smallest amount of about -9.22e14. NaN gives the not-money message naming NaN.
    QTest::newRow("too large") << 1e15 << kOverflow;
    QTest::newRow("too small") << -9.3e14 << kOverflow;
    QTest::newRow("huge") << 1e300 << kOverflow;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << kOverflow;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN()
                         << QStringLiteral("«NaN» не является денежной суммой");
}

void TestMoney::fromDoubleRejects()
{
    QFETCH(double, value);
    QFETCH(QString, message);
    QCOMPARE(moneyErrorOf([&] { Money::fromDouble(value); }), message);
}

void TestMoney::mulRate_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<double>("scale");
    QTest::addColumn<qint64>("expected");

    // mulRate multiplies by a double rate and rounds to the nearest unit with ties to even for
    // either sign: 3 units times 0.5 is 1.5 and gives 2, while 1 unit gives 0.
    QTest::newRow("100 x 30") << qint64(1000000) << 30.0 << qint64(30000000);
    QTest::newRow("half to even, down") << qint64(1) << 0.5 << qint64(0);
    QTest::newRow("half to even, up") << qint64(3) << 0.5 << qint64(2);
    QTest::newRow("negative half to even") << qint64(-3) << 0.5 << qint64(-2);
    QTest::newRow("negative rate") << qint64(3) << -0.5 << qint64(-2);
    QTest::newRow("12.3456 x 1.5") << qint64(123456) << 1.5 << qint64(185184);
    // Rates that are not exact doubles still give the decimal result: 1.0000 times 0.1 is 1000
    // units and times 28.1234 is 281234 units.
    QTest::newRow("rate 0.1 is one tenth") << qint64(10000) << 0.1 << qint64(1000);
    QTest::newRow("four-decimal rate") << qint64(10000) << 28.1234 << qint64(281234);
    // 1000 times 1e-7 is one unit, while a rate of 1e-30 gives zero even on the largest amount.
    QTest::newRow("small rate") << qint64(10000000) << 1e-7 << qint64(1);
    QTest::newRow("vanishing rate") << kMax << 1e-30 << qint64(0);
    QTest::newRow("zero rate") << qint64(123) << 0.0 << qint64(0);
    QTest::newRow("largest x 1") << kMax << 1.0 << kMax;
    // -kMax fits, so the largest times -1 succeeds, while the smallest times -1 overflows in
    // mulRateOverflow_data.
    QTest::newRow("largest x -1") << kMax << -1.0 << -kMax;
    QTest::newRow("smallest x 1") << kMin << 1.0 << kMin;
    QTest::newRow("large amount, fractional rate") << qint64(9000000000000000000) << 0.3333 << qint64(2999700000000000000);
}

void TestMoney::mulRate()
{
    QFETCH(qint64, units);
    QFETCH(double, scale);
    QFETCH(qint64, expected);
    QCOMPARE(Money::fromUnits(units).mulRate(scale), Money::fromUnits(expected));
}

void TestMoney::mulRateOverflow_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<double>("scale");

    // Each product lies outside the unit range, or the rate is infinite, and must give the
    // overflow message.
    QTest::newRow("largest x 2") << kMax << 2.0;
    QTest::newRow("smallest x -1") << kMin << -1.0;
    QTest::newRow("huge rate") << qint64(1) << 1e20;
    QTest::newRow("infinite rate") << qint64(1) << std::numeric_limits<double>::infinity();
}

void TestMoney::mulRateOverflow()
{
    QFETCH(qint64, units);
    QFETCH(double, scale);
    QCOMPARE(moneyErrorOf([&] { Money::fromUnits(units).mulRate(scale); }), kOverflow);
}

void TestMoney::arithmetic()
{
    // 0.1 and 0.2 become 1000 and 2000 units, so their sum is exactly 3000 units, equal to
    // fromDouble(0.3).
    const Money a = Money::fromDouble(0.1);
    const Money b = Money::fromDouble(0.2);
    QCOMPARE(a + b, Money::fromDouble(0.3));
    QCOMPARE(a - b, -a);
    QCOMPARE(a * 3, Money::fromUnits(3000));

    // A default-constructed Money is zero.
    Money m;
    QVERIFY(m.isZero());
    m += Money::fromInt(5);
    m -= Money::fromInt(7);
    QCOMPARE(m, Money::fromInt(-2));
    QVERIFY(m.isNegative());
    QCOMPARE(m.abs(), Money::fromInt(2));
    QCOMPARE(m.toDouble(), -2.0);
    QCOMPARE(Money::fromUnits(123400).toDouble(), 12.34);

    QVERIFY(Money::fromUnits(-1) < Money());
    // fromInt(1) is 10000 units, so it exceeds 9999 units and equals 10000.
    QVERIFY(Money::fromInt(1) > Money::fromUnits(9999));
    QVERIFY(Money::fromInt(1) != Money::fromUnits(9999));
    QVERIFY(Money::fromInt(1) >= Money::fromUnits(10000));
}

void TestMoney::overflow_data()
{
    // op selects the operation; b is the second amount for + and -, the integer factor for *, and
    // is ignored by neg, abs and int.
    QTest::addColumn<QString>("op");
    QTest::addColumn<qint64>("a");
    QTest::addColumn<qint64>("b");
    QTest::addColumn<bool>("overflows");

    QTest::newRow("largest + 1") << "+" << kMax << qint64(1) << true;
    QTest::newRow("smallest - 1") << "-" << kMin << qint64(1) << true;
    QTest::newRow("0 - smallest") << "-" << qint64(0) << kMin << true;
    QTest::newRow("largest * 2") << "*" << kMax << qint64(2) << true;
    QTest::newRow("smallest * -1") << "*" << kMin << qint64(-1) << true;
    // kMin has no positive counterpart in qint64, so negating it or taking its absolute value
    // overflows, while negating kMax does not.
    QTest::newRow("negate smallest") << "neg" << kMin << qint64(0) << true;
    QTest::newRow("abs of smallest") << "abs" << kMin << qint64(0) << true;
    // int means fromInt: 922337203685478 whole units times 10000 exceeds kMax, while
    // -922337203685477 stays in range.
    QTest::newRow("too many whole units") << "int" << qint64(922337203685478) << qint64(0) << true;
    // kMax + kMin is -1 and kMin - (-1) moves toward zero, so neither overflows.
    QTest::newRow("largest + smallest") << "+" << kMax << kMin << false;
    QTest::newRow("smallest - -1") << "-" << kMin << qint64(-1) << false;
    QTest::newRow("negate largest") << "neg" << kMax << qint64(0) << false;
    QTest::newRow("most whole units") << "int" << qint64(-922337203685477) << qint64(0) << false;
}

void TestMoney::overflow()
{
    QFETCH(QString, op);
    QFETCH(qint64, a);
    QFETCH(qint64, b);
    QFETCH(bool, overflows);
    const Money x = Money::fromUnits(a);
    const Money y = Money::fromUnits(b);
    const QString message = moneyErrorOf([&] {
        // Results are discarded; only whether the operation throws is observed.
        if (op == QLatin1String("+"))
            (void)(x + y);
        else if (op == QLatin1String("-"))
            (void)(x - y);
        else if (op == QLatin1String("*"))
            (void)(x * b);
        else if (op == QLatin1String("neg"))
            (void)(-x);
        else if (op == QLatin1String("abs"))
            (void)x.abs();
        else
            (void)Money::fromInt(a);
    });
    QCOMPARE(message, overflows ? kOverflow : QStringLiteral("<no error>"));
}

void TestMoney::variant_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<qint64>("units");

    // An invalid variant and null text or integer variants all give zero.
    QTest::newRow("invalid") << QVariant() << qint64(0);
    QTest::newRow("null text, as an empty SUM gives") << QVariant(QMetaType::fromType<QString>()) << qint64(0);
    QTest::newRow("null integer") << QVariant(QMetaType::fromType<qlonglong>()) << qint64(0);
    // Numbers, whole reals and integer text are read as unit counts, not whole currency: 123400
    // becomes 12.34.
    QTest::newRow("qlonglong") << QVariant(qlonglong(123400)) << qint64(123400);
    QTest::newRow("int") << QVariant(int(-5)) << qint64(-5);
    QTest::newRow("whole real") << QVariant(123400.0) << qint64(123400);
    QTest::newRow("integer text") << QVariant(QStringLiteral("123400")) << qint64(123400);
    QTest::newRow("money") << QVariant::fromValue(Money::fromUnits(kMin)) << kMin;
}

void TestMoney::variant()
{
    QFETCH(QVariant, value);
    QFETCH(qint64, units);
    QCOMPARE(moneyFromVariant(value), Money::fromUnits(units));
}

void TestMoney::variantRejectsText()
{
    QCOMPARE(moneyErrorOf([] { moneyFromVariant(QVariant(QStringLiteral("abc"))); }), kNotMoneyAbc);
    // A qulonglong one above kMax does not fit the unit count and gives the overflow message.
    QCOMPARE(moneyErrorOf([] { moneyFromVariant(QVariant(qulonglong(kMax) + 1)); }), kOverflow);
    // Variants holding Money compare by amount, so fromInt(1) and 10000 units are equal.
    QVERIFY(QVariant::fromValue(Money::fromInt(1)) == QVariant::fromValue(Money::fromUnits(10000)));
    QVERIFY(QVariant::fromValue(Money::fromInt(1)) != QVariant::fromValue(Money::fromUnits(10001)));
}

void TestMoney::databaseValues()
{
    // The inner block destroys the QSqlDatabase and QSqlQuery objects before removeDatabase, which
    // Qt expects once no object still uses the named connection.
    const QString name = QStringLiteral("tst_money");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        // :memory: keeps the SQLite database in memory only, so each run starts empty.
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        SQL_VERIFY(q, q.exec(QStringLiteral("CREATE TABLE t (v INTEGER)")));
        SQL_VERIFY(q, q.prepare(QStringLiteral("INSERT INTO t (v) VALUES (?)")));
        // Units are stored as integers: kMax - 10 and 5 sum to kMax - 5, which a double could not
        // hold exactly.
        for (const Money &m : {Money::fromUnits(kMax - 10), Money::fromUnits(5)}) {
            q.addBindValue(m.units());
            SQL_VERIFY(q, q.exec());
        }
        // Exact in SQL: the sum of large values is not squeezed through a double.
        SQL_VERIFY(q, q.exec(QStringLiteral("SELECT SUM(v), (SELECT SUM(v) FROM t WHERE 0) FROM t")));
        QVERIFY(q.next());
        // The second column sums no rows, giving NULL, which moneyFromVariant reads as zero.
        QCOMPARE(moneyFromVariant(q.value(0)), Money::fromUnits(kMax - 5));
        QCOMPARE(moneyFromVariant(q.value(1)), Money());
    }
    QSqlDatabase::removeDatabase(name);
}

// QTEST_GUILESS_MAIN supplies main without a GUI application; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
