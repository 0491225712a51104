/*
 * Checks DateUtils conversions: strict ISO text to QDateTime and QDate, dates and date-times back
 * to ISO text, locale-formatted short, weekday and long-time strings, reading a short date back,
 * and SQL date literals. Each `_data` slot builds a table that QTest runs row by row through its
 * matching slot, which fetches the columns by name. Invalid input is expected to give an invalid
 * value or an empty string. The one exception is dateToSQL, which must throw EConvertError on an
 * invalid date.
 */
#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "TestSupport.h"

#include <QTest>

class TestDateUtils : public QObject
{
    Q_OBJECT

private slots:
    void fromIso_data();
    void fromIso();
    void toIso();
    void userFormats_data();
    void userFormats();
    void shortDateReadsBack();
    void dateToSQL();
};

void TestDateUtils::fromIso_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    const QDate d(2006, 1, 15);
    // A date with no time is expected to parse to midnight, so the expected value carries QTime(0,
    // 0) rather than an invalid time.
    QTest::newRow("date only is midnight") << "2006-01-15" << QDateTime(d, QTime(0, 0));
    QTest::newRow("date and time") << "2006-01-15 14:03:22" << QDateTime(d, QTime(14, 3, 22));
    QTest::newRow("T separator") << "2006-01-15T14:03:22" << QDateTime(d, QTime(14, 3, 22));
    // The ".5" fraction is expected as 500 milliseconds.
    QTest::newRow("fraction of a second") << "2006-01-15 14:03:22.5" << QDateTime(d, QTime(14, 3, 22, 500));
    QTest::newRow("leap day") << "2004-02-29" << QDateTime(QDate(2004, 2, 29), QTime(0, 0));
    // This row and every row after it expect an invalid QDateTime. Only a four-digit year,
    // two-digit month and day, seconds when a time is present, and nothing trailing may parse.
    QTest::newRow("empty") << "" << QDateTime();
    QTest::newRow("short month") << "2006-1-15" << QDateTime();
    QTest::newRow("user's format") << "15.01.2006" << QDateTime();
    // 2006 is not a leap year, so February 29 must be rejected, while the 2004 leap day above is
    // accepted.
    QTest::newRow("no such day") << "2006-02-29" << QDateTime();
    QTest::newRow("no such hour") << "2006-01-15 24:00:00" << QDateTime();
    QTest::newRow("minutes only") << "2006-01-15 14:03" << QDateTime();
    QTest::newRow("trailing text") << "2006-01-15x" << QDateTime();
}

void TestDateUtils::fromIso()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime result = DateUtils::fromIso(text);
    // Validity is compared first and values only when valid, so the invalid rows pass once both
    // sides are invalid.
    QCOMPARE(result.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(result, expected);
    // For invalid rows expected.date() is a null QDate, so dateFromIso must also reject every text
    // that fromIso rejects.
    QCOMPARE(DateUtils::dateFromIso(text), expected.date());
}

void TestDateUtils::toIso()
{
    QCOMPARE(DateUtils::toIso(QDate(2005, 2, 5)), QStringLiteral("2005-02-05"));
    // A null date gives an empty string, not some placeholder text.
    QCOMPARE(DateUtils::toIso(QDate()), QString());
    const QDateTime morning(QDate(2005, 2, 5), QTime(9, 5, 7));
    QCOMPARE(DateUtils::toIsoDateTime(morning), QStringLiteral("2005-02-05 09:05:07"));
    // Midnight still carries its "00:00:00" time part in the date-time form.
    QCOMPARE(DateUtils::toIsoDateTime(QDateTime(QDate(2005, 2, 5), QTime(0, 0))),
             QStringLiteral("2005-02-05 00:00:00"));
    QCOMPARE(DateUtils::toIsoDateTime(QDateTime()), QString());
    // Round trip: the written text parses back to the same value, exact because morning has no
    // milliseconds.
    QCOMPARE(DateUtils::fromIso(DateUtils::toIsoDateTime(morning)), morning);
}

void TestDateUtils::userFormats_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("shortDate");
    QTest::addColumn<QString>("weekdayDate");
    QTest::addColumn<QString>("longTime");

    const QDate sunday(2006, 1, 15);
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    // Each row gives a locale, a date and the three expected strings. The long time is always
    // formatted from 14:03:22.
    QTest::newRow("ru Sunday") << ru << sunday << "15.01.2006" << "Вс 15.01.2006" << "14:03:22";
    QTest::newRow("ru Monday") << ru << sunday.addDays(1) << "16.01.2006" << "Пн 16.01.2006" << "14:03:22";
    // en_US writes two-digit years; the century is kept.
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << sunday << "1/15/2006"
                           << "Sun 1/15/2006" << "2:03:22 PM";
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << sunday << "15.01.2006"
                           << "So. 15.01.2006" << "14:03:22";
    // QLocale() is the process default, so this row passes only while the default formats as ru_RU
    // does.
    QTest::newRow("default locale is ru_RU in tests") << QLocale() << sunday << "15.01.2006" << "Вс 15.01.2006"
                                                      << "14:03:22";
}

void TestDateUtils::userFormats()
{
    QFETCH(QLocale, locale);
    QFETCH(QDate, date);
    QFETCH(QString, shortDate);
    QFETCH(QString, weekdayDate);
    QFETCH(QString, longTime);
    QCOMPARE(DateUtils::shortDate(date, locale), shortDate);
    QCOMPARE(DateUtils::weekdayDate(date, locale), weekdayDate);
    QCOMPARE(DateUtils::longTime(QTime(14, 3, 22), locale), longTime);
    // A null date or time gives an empty string in every locale.
    QCOMPARE(DateUtils::shortDate(QDate(), locale), QString());
    QCOMPARE(DateUtils::weekdayDate(QDate(), locale), QString());
    QCOMPARE(DateUtils::longTime(QTime(), locale), QString());
}

void TestDateUtils::shortDateReadsBack()
{
    // With no locale given, fromShortDate is expected to read the same dd.MM.yyyy form the default
    // locale writes.
    QCOMPARE(DateUtils::fromShortDate(QStringLiteral("15.01.2006")), QDate(2006, 1, 15));
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    // Written in en_US and read back in en_US, 1999-12-31 must come back with the same year.
    QCOMPARE(DateUtils::fromShortDate(DateUtils::shortDate(QDate(1999, 12, 31), us), us), QDate(1999, 12, 31));
    // Day 32 is rejected, and so is ISO form, which is not a short date.
    QVERIFY(!DateUtils::fromShortDate(QStringLiteral("32.01.2006")).isValid());
    QVERIFY(!DateUtils::fromShortDate(QStringLiteral("2006-01-15")).isValid());
}

void TestDateUtils::dateToSQL()
{
    QCOMPARE(DateUtils::dateToSQL(QDate(2005, 2, 5)), QStringLiteral("'2005-02-05'"));
    // An invalid date must throw rather than yield any literal.
    QVERIFY_THROWS_EXCEPTION(EConvertError, DateUtils::dateToSQL(QDate()));
}

QTEST_GUILESS_MAIN(TestDateUtils)
#include "tst_dateutils.moc"
