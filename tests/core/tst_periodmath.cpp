// The period arithmetic: ISO weeks, month and year lengths, leap years, and
// how moving one bound moves the other.
#include "core/PeriodMath.h"

#include <QtTest>

using namespace PeriodMath;

// Two data-driven tests: forIndex maps a period index and a working date to a range, and
// boundMoved checks how moving one bound sets the other and the index.
class TestPeriodMath : public QObject
{
    Q_OBJECT
private slots:
    void forIndex_data();
    void forIndex();
    void boundMoved_data();
    void boundMoved();
};

void TestPeriodMath::forIndex_data()
{
    // Index 0 is a day, 1 a Monday-to-Sunday week, 2 a month, 3 a year, 4 the free range and 5 all
    // time.
    QTest::addColumn<int>("index");
    QTest::addColumn<QDate>("work");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    const QDate wed(2006, 3, 15);
    QTest::newRow("day") << 0 << wed << wed << wed;
    QTest::newRow("week of a Wednesday") << 1 << wed << QDate(2006, 3, 13) << QDate(2006, 3, 19);
    QTest::newRow("week of a Sunday") << 1 << QDate(2006, 3, 19) << QDate(2006, 3, 13) << QDate(2006, 3, 19);
    QTest::newRow("week of a Monday") << 1 << QDate(2006, 3, 13) << QDate(2006, 3, 13) << QDate(2006, 3, 19);
    // 1 January 2006 is a Sunday, so its week starts on 26 December 2005 in the previous year.
    QTest::newRow("week across a year") << 1 << QDate(2006, 1, 1) << QDate(2005, 12, 26) << QDate(2006, 1, 1);
    QTest::newRow("month") << 2 << wed << QDate(2006, 3, 1) << QDate(2006, 3, 31);
    QTest::newRow("leap February") << 2 << QDate(2008, 2, 10) << QDate(2008, 2, 1) << QDate(2008, 2, 29);
    QTest::newRow("plain February") << 2 << QDate(2006, 2, 10) << QDate(2006, 2, 1) << QDate(2006, 2, 28);
    QTest::newRow("year") << 3 << wed << QDate(2006, 1, 1) << QDate(2006, 12, 31);
    QTest::newRow("leap year") << 3 << QDate(2008, 2, 10) << QDate(2008, 1, 1) << QDate(2008, 12, 31);
    // Index 4 returns the free-range bounds passed to forIndex, 1 to 9 July 2005, whatever the
    // working date.
    QTest::newRow("free range keeps the boxes") << 4 << wed << QDate(2005, 7, 1) << QDate(2005, 7, 9);
    // All time gives two invalid dates, and -1 gives the working date as both bounds.
    QTest::newRow("all time") << 5 << wed << QDate() << QDate();
    QTest::newRow("no item") << -1 << wed << wed << wed;
}

void TestPeriodMath::forIndex()
{
    QFETCH(int, index);
    QFETCH(QDate, work);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    // The last two arguments are the free-range bounds, used only by index 4 in these rows.
    const Range r = PeriodMath::forIndex(index, work, QDate(2005, 7, 1), QDate(2005, 7, 9));
    QCOMPARE(r.from, from);
    QCOMPARE(r.to, to);
}

void TestPeriodMath::boundMoved_data()
{
    QTest::addColumn<bool>("startMoves");
    QTest::addColumn<int>("index");
    QTest::addColumn<QDate>("shownFrom");
    QTest::addColumn<QDate>("shownTo");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<int>("newIndex");
    const QDate f(2006, 3, 13), t(2006, 3, 19);
    // In each row the moved bound appears in from or to as both the input and its expected value;
    // the other bound is derived, so a week ending Wednesday 22 March starts Thursday 16 March,
    // and a month starting 31 January ends 2 March.
    QTest::newRow("day: start to 20 March") << true << 0 << f << t << QDate(2006, 3, 20) << QDate(2006, 3, 20) << 0;
    QTest::newRow("week: end to Wednesday 22 March") << false << 1 << f << t << QDate(2006, 3, 16) << QDate(2006, 3, 22) << 1;
    QTest::newRow("month: start 31 January") << true << 2 << f << t << QDate(2006, 1, 31) << QDate(2006, 3, 2) << 2;
    QTest::newRow("month: end 10 March") << false << 2 << f << t << QDate(2006, 2, 8) << QDate(2006, 3, 10) << 2;
    // A year starting 1 March 2007 ends 28 February 2008, and one ending 1 March 2008 starts 2
    // March 2007.
    QTest::newRow("year: start 1 March 2007") << true << 3 << f << t << QDate(2007, 3, 1) << QDate(2008, 2, 28) << 3;
    QTest::newRow("year: end in a leap year") << false << 3 << f << t << QDate(2007, 3, 2) << QDate(2008, 3, 1) << 3;
    // For the free range the other bound stays unless the move crosses it, in which case both
    // become the new date.
    QTest::newRow("free: start past the end") << true << 4 << f << t << QDate(2006, 3, 25) << QDate(2006, 3, 25) << 4;
    QTest::newRow("free: start before the end") << true << 4 << f << t << QDate(2006, 3, 1) << t << 4;
    QTest::newRow("free: end before the start") << false << 4 << f << t << QDate(2006, 3, 1) << QDate(2006, 3, 1) << 4;
    // Moving the start of all time switches the index to 4, the free range, and keeps the shown
    // end.
    QTest::newRow("all time: start turns free") << true << 5 << f << t << QDate(2006, 3, 14) << t << 4;
}

void TestPeriodMath::boundMoved()
{
    QFETCH(bool, startMoves);
    QFETCH(int, index);
    QFETCH(QDate, shownFrom);
    QFETCH(QDate, shownTo);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(int, newIndex);
    // got starts at -1, a value no row expects, so a call that never sets the new index fails the
    // check.
    int got = -1;
    // A moved start is paired with the shown end and a moved end with the shown start, the moved
    // bound taken from the expected column.
    const Range r = startMoves ? startMoved(index, from, shownTo, &got) : endMoved(index, shownFrom, to, &got);
    QCOMPARE(r.from, from);
    QCOMPARE(r.to, to);
    QCOMPARE(got, newIndex);
}

QTEST_GUILESS_MAIN(TestPeriodMath)
#include "tst_periodmath.moc"
